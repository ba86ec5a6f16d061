// The bytes of an input file, decompressed on the fly when it is gzip or zstd data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::size_t defaultReadBlockSize = std::size_t{1} << 20;

enum class Compression { None, Gzip, Zstd };

struct FileCloser {
    void operator()(std::FILE* file) const;
};

struct GzipStream;
struct ZstdStream;
struct GzipStreamDeleter {
    void operator()(GzipStream* stream) const;
};
struct ZstdStreamDeleter {
    void operator()(ZstdStream* stream) const;
};

// An open file. Its compression is told by its first bytes, not by its name:
// 1f 8b starts gzip data, 28 b5 2f fd a zstd frame, 5? 2a 4d 18 a skippable
// frame of zstd data. Compressed data are
// decompressed a block at a time, never to disk nor whole into memory.
struct ByteSource {
    std::unique_ptr<std::FILE, FileCloser> file;
    Compression compression = Compression::None;
    std::vector<unsigned char> compressed;   // read from the file, not yet decompressed
    std::size_t compressedBegin = 0;
    std::size_t compressedEnd = 0;
    bool fileEnded = false;
    bool streamEnded = true;                 // at the end of a gzip member or zstd frame
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip;
    std::unique_ptr<ZstdStream, ZstdStreamDeleter> zstd;
    std::uint64_t fileSize = 0;              // the size of a regular file when opened, else 0
};

// Thrown when compressed data are damaged or end too early; what says which.
struct DamagedInput {
    std::string what;
};

// Opens the file at path and looks at its first bytes. False when it cannot be opened.
bool openByteSource(ByteSource& source, const std::string& path);

// Up to size bytes of the (decompressed) content; fewer only at its end, 0
// once it is exhausted. Throws DamagedInput for compressed data that are not
// valid or end in the middle of a gzip member or zstd frame.
std::size_t readBytes(ByteSource& source, char* into, std::size_t size);

const char* compressionName(Compression compression);
