#include "io/line_source.h"

#include <cstring>
#include <filesystem>
#include <system_error>

void FileCloser::operator()(std::FILE* file) const { std::fclose(file); }

bool openLineSource(LineSource& source, const std::string& path, std::size_t blockSize) {
    source = LineSource{};
    source.file.reset(std::fopen(path.c_str(), "rb"));
    if (!source.file) return false;
    // Reads are a block at a time into our own buffer; a stdio buffer would
    // only add a copy.
    std::setvbuf(source.file.get(), nullptr, _IONBF, 0);
    source.blockSize = blockSize == 0 ? 1 : blockSize;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) source.fileSize = size;
    }
    return true;
}

namespace {

// Moves the pending bytes to the front of the buffer and appends one block
// from the file, growing the buffer when a line is longer than it.
void readBlock(LineSource& source) {
    const std::size_t pending = source.end - source.begin;
    if (source.begin > 0 && pending > 0) {
        std::memmove(source.buffer.data(), source.buffer.data() + source.begin, pending);
    }
    source.begin = 0;
    source.end = pending;
    if (source.buffer.size() < pending + source.blockSize) {
        source.buffer.resize(pending + source.blockSize);
    }
    const std::size_t got =
        std::fread(source.buffer.data() + pending, 1, source.blockSize, source.file.get());
    source.end += got;
    // fread gives less than asked only at the end of the file or on a read
    // error; either way nothing more is read.
    if (got < source.blockSize) source.exhausted = true;
}

}  // namespace

bool nextLine(LineSource& source, std::string_view& line) {
    for (;;) {
        const char* const first = source.buffer.data() + source.begin;
        const std::size_t pending = source.end - source.begin;
        if (source.scanned < pending) {
            const void* const feed =
                std::memchr(first + source.scanned, '\n', pending - source.scanned);
            if (feed != nullptr) {
                const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - first);
                line = std::string_view(first, length);
                source.begin += length + 1;
                source.handedOut += length + 1;
                source.scanned = 0;
                return true;
            }
            source.scanned = pending;
        }
        if (source.exhausted || !source.file) {
            if (pending == 0) return false;
            line = std::string_view(first, pending);
            source.begin = source.end;
            source.handedOut += pending;
            source.scanned = 0;
            return true;
        }
        readBlock(source);
    }
}
