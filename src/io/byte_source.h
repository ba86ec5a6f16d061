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

// A file descriptor that is closed with its owner.
struct OwnedDescriptor {
    int fd = -1;
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor) : fd(descriptor) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor();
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
// decompressed a block at a time, never to disk nor whole into memory. Every
// read of the file is checked: only a read that returns nothing is its end.
struct ByteSource {
    OwnedDescriptor file;
    Compression compression = Compression::None;
    std::vector<unsigned char> compressed;  // read from the file, not yet decompressed
    std::size_t compressedBegin = 0;
    std::size_t compressedEnd = 0;
    bool fileEnded = false;
    bool streamEnded = true;  // at the end of a gzip member or zstd frame
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip;
    std::unique_ptr<ZstdStream, ZstdStreamDeleter> zstd;
    std::uint64_t fileSize = 0;   // the size of a regular file when opened, else 0
    std::uint64_t bytesRead = 0;  // taken from the file so far (compressed bytes for compressed data)
};

// Thrown when compressed data are damaged or end too early, or when a read
// of the file fails; what says which. systemError is the read's errno (0 for
// damaged data).
struct DamagedInput {
    std::string what;
    int systemError = 0;
};

// Opens the file at path and looks at its first bytes. False when it cannot
// be opened; throws DamagedInput when its first read fails.
bool openByteSource(ByteSource& source, const std::string& path);

// The same on a descriptor already open for reading (a duplicate of it is
// taken, so the caller keeps its own): reading starts where it stands.
bool openByteSourceOn(ByteSource& source, int descriptor);

// Up to size bytes of the (decompressed) content; fewer only at its end, 0
// once it is exhausted. Throws DamagedInput for compressed data that are not
// valid or end in the middle of a gzip member or zstd frame, and for a read
// of the file that fails (a failed read is never taken as the end).
std::size_t readBytes(ByteSource& source, char* into, std::size_t size);

const char* compressionName(Compression compression);
