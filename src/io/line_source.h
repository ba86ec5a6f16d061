// Hands out the lines of a file one by one, reading it in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t defaultReadBlockSize = std::size_t{1} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const;
};

// An open file and the bytes read from it that have not been handed out yet.
struct LineSource {
    std::unique_ptr<std::FILE, FileCloser> file;
    std::size_t blockSize = defaultReadBlockSize;
    std::vector<char> buffer;
    std::size_t begin = 0;    // first byte not handed out
    std::size_t end = 0;      // one past the last byte read
    std::size_t scanned = 0;  // bytes from begin already known to hold no line feed
    bool exhausted = false;   // the file has nothing more to give (end or read error)
    std::uint64_t handedOut = 0;  // bytes of the lines handed out, line feeds included
    std::uint64_t fileSize = 0;   // the size of a regular file when opened, else 0
};

// Opens the file at path for reading. False when it cannot be opened. A
// blockSize of 0 counts as 1.
bool openLineSource(LineSource& source, const std::string& path,
                    std::size_t blockSize = defaultReadBlockSize);

// The next line, without its line feed; every other byte (a carriage return, a
// NUL) stays in it. The last line needs no line feed; after a final line feed
// there is no further line. False when no line is left. The view stays valid
// until the next call.
bool nextLine(LineSource& source, std::string_view& line);
