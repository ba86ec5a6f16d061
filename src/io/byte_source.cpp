#include "io/byte_source.h"

#include <zlib.h>
// For ZSTD_getFrameHeader and the decoder's default window limit.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

struct GzipStream {
    z_stream stream{};
};

struct ZstdStream {
    ZSTD_DStream* stream = nullptr;
    bool atFrameStart = true;
    unsigned char frameHead[ZSTD_FRAMEHEADERSIZE_MAX];  // the first bytes of the current frame
    std::size_t frameHeadSize = 0;
};

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

OwnedDescriptor::~OwnedDescriptor() {
    if (fd >= 0) ::close(fd);
}

void GzipStreamDeleter::operator()(GzipStream* gzip) const {
    inflateEnd(&gzip->stream);
    delete gzip;
}

void ZstdStreamDeleter::operator()(ZstdStream* zstd) const {
    ZSTD_freeDStream(zstd->stream);
    delete zstd;
}

namespace {

constexpr std::size_t compressedBlockSize = std::size_t{1} << 20;

// One read of the file, repeated when a signal interrupts it: the bytes it
// gave, 0 only at the end of the file. A failed read throws with the
// system's reason, so that it is never taken for the end.
std::size_t readFile(ByteSource& source, void* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(source.file.fd, into, size);
        if (got >= 0) {
            source.bytesRead += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) continue;
        const int reason = errno;
        std::string text = std::strerror(reason);
        if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
        }
        throw DamagedInput{"the file cannot be read: " + text + " (a read failed after " +
                               std::to_string(source.bytesRead) + " bytes)",
                           reason};
    }
}

// Fills size bytes unless the file ends first; the bytes read.
std::size_t readFileFully(ByteSource& source, unsigned char* into, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t got = readFile(source, into + total, size - total);
        if (got == 0) {
            source.fileEnded = true;
            break;
        }
        total += got;
    }
    return total;
}

// Appends what the file has to the compressed bytes not yet used.
void refill(ByteSource& source) {
    if (source.compressedBegin > 0) {
        const std::size_t pending = source.compressedEnd - source.compressedBegin;
        std::memmove(source.compressed.data(), source.compressed.data() + source.compressedBegin, pending);
        source.compressedBegin = 0;
        source.compressedEnd = pending;
    }
    if (source.compressed.size() < source.compressedEnd + compressedBlockSize) {
        source.compressed.resize(source.compressedEnd + compressedBlockSize);
    }
    // A short read is no end: only a read that gives nothing is.
    source.compressedEnd += readFileFully(source, source.compressed.data() + source.compressedEnd, compressedBlockSize);
}

bool compressedLeft(const ByteSource& source) { return source.compressedBegin < source.compressedEnd; }

[[noreturn]] void truncated(const ByteSource& source) {
    throw DamagedInput{std::string("the ") + compressionName(source.compression) + " data end in the middle of a " +
                       (source.compression == Compression::Gzip ? "member" : "frame") + " (the file is truncated)"};
}

// One decompression step per loop, with whatever input is left (none once
// the file has ended: the library may still hold output that did not fit
// the last call). The data end too early only when a step at the end of the
// file gives nothing and the stream is not complete.
std::size_t readGzip(ByteSource& source, char* into, std::size_t size) {
    z_stream& z = source.gzip->stream;
    std::size_t produced = 0;
    while (produced < size) {
        if (!compressedLeft(source) && !source.fileEnded) {
            refill(source);
            continue;
        }
        if (source.streamEnded) {
            if (!compressedLeft(source)) break;
            // Another member follows (gzip files may be concatenated).
            if (inflateReset(&z) != Z_OK) throw DamagedInput{"the gzip data cannot be decompressed"};
            source.streamEnded = false;
        }
        z.next_in = source.compressed.data() + source.compressedBegin;
        z.avail_in = static_cast<uInt>(source.compressedEnd - source.compressedBegin);
        z.next_out = reinterpret_cast<Bytef*>(into + produced);
        z.avail_out = static_cast<uInt>(size - produced);
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t before = produced;
        source.compressedBegin = source.compressedEnd - z.avail_in;
        produced = size - z.avail_out;
        if (status == Z_STREAM_END) {
            source.streamEnded = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            throw DamagedInput{std::string("the gzip data are damaged (") + (z.msg != nullptr ? z.msg : "zlib error") +
                               ")"};
        } else if (produced == before && !compressedLeft(source) && source.fileEnded) {
            truncated(source);
        }
    }
    return produced;
}

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    if (bytes >= (std::uint64_t{1} << 20)) return std::to_string((bytes + (1u << 19)) >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// A frame whose window is larger than the decoder allows: the data are not
// damaged, they need more memory than a reader should take.
[[noreturn]] void windowTooLarge(const ByteSource& source) {
    constexpr std::uint64_t allowed = std::uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT;
    ZSTD_frameHeader header{};
    std::string needs = "a larger window";
    if (ZSTD_getFrameHeader(&header, source.zstd->frameHead, source.zstd->frameHeadSize) == 0 &&
        header.windowSize > allowed) {
        needs = "a window of " + sizeText(header.windowSize);
    }
    throw DamagedInput{"the zstd data need " + needs + " of memory to decompress, more than the " + sizeText(allowed) +
                       " this reader allows; compress the file again without a long window "
                       "(for example without --long, or with --long=27 at most)"};
}

std::size_t readZstd(ByteSource& source, char* into, std::size_t size) {
    std::size_t produced = 0;
    while (produced < size) {
        if (!compressedLeft(source)) {
            if (!source.fileEnded) {
                refill(source);
                continue;
            }
            if (source.streamEnded) break;
        }
        if (source.zstd->atFrameStart) {
            // The start of each frame is kept, to say what its window needs
            // should the decoder refuse it.
            ZstdStream& zstd = *source.zstd;
            if (source.compressedEnd - source.compressedBegin < sizeof zstd.frameHead && !source.fileEnded) {
                refill(source);
                continue;
            }
            zstd.frameHeadSize = std::min(sizeof zstd.frameHead, source.compressedEnd - source.compressedBegin);
            std::memcpy(zstd.frameHead, source.compressed.data() + source.compressedBegin, zstd.frameHeadSize);
            zstd.atFrameStart = false;
        }
        ZSTD_inBuffer in{source.compressed.data(), source.compressedEnd, source.compressedBegin};
        ZSTD_outBuffer out{into, size, produced};
        const std::size_t status = ZSTD_decompressStream(source.zstd->stream, &out, &in);
        if (ZSTD_isError(status)) {
            if (ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge) windowTooLarge(source);
            throw DamagedInput{std::string("the zstd data are damaged (") + ZSTD_getErrorName(status) + ")"};
        }
        const std::size_t before = produced;
        source.compressedBegin = in.pos;
        produced = out.pos;
        source.streamEnded = status == 0;
        if (source.streamEnded) source.zstd->atFrameStart = true;
        if (!source.streamEnded && produced == before && !compressedLeft(source) && source.fileEnded) {
            truncated(source);
        }
    }
    return produced;
}

}  // namespace

const char* compressionName(Compression compression) {
    switch (compression) {
        case Compression::Gzip: return "gzip";
        case Compression::Zstd: return "zstd";
        case Compression::None: break;
    }
    return "plain";
}

namespace {

// Looks at the first bytes of the open file, which stay in the buffer either way.
bool startByteSource(ByteSource& source) {
    struct stat status {};
    if (::fstat(source.file.fd, &status) == 0 && S_ISREG(status.st_mode)) {
        source.fileSize = static_cast<std::uint64_t>(status.st_size);
    }
    source.compressed.resize(4);
    source.compressedEnd = readFileFully(source, source.compressed.data(), 4);
    const unsigned char* head = source.compressed.data();
    const std::size_t known = source.compressedEnd;
    if (known >= 2 && head[0] == 0x1f && head[1] == 0x8b) {
        source.compression = Compression::Gzip;
        source.gzip.reset(new GzipStream);
        if (inflateInit2(&source.gzip->stream, 15 + 16) != Z_OK) return false;
        source.streamEnded = false;
    } else if (known == 4 && ((head[0] == 0x28 && head[1] == 0xb5 && head[2] == 0x2f && head[3] == 0xfd) ||
                              ((head[0] & 0xf0) == 0x50 && head[1] == 0x2a && head[2] == 0x4d && head[3] == 0x18))) {
        // A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F,
        // little-endian) that zstd data may start with.
        source.compression = Compression::Zstd;
        source.zstd.reset(new ZstdStream);
        source.zstd->stream = ZSTD_createDStream();
        if (source.zstd->stream == nullptr) return false;
        ZSTD_initDStream(source.zstd->stream);
        source.streamEnded = false;
    }
    return true;
}

}  // namespace

bool openByteSource(ByteSource& source, const std::string& path) {
    source = ByteSource{};
    source.file = OwnedDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.file.fd < 0) return false;
    // A directory opens, but holds no file to read.
    struct stat status {};
    if (::fstat(source.file.fd, &status) == 0 && S_ISDIR(status.st_mode)) return false;
    return startByteSource(source);
}

bool openByteSourceOn(ByteSource& source, int descriptor) {
    source = ByteSource{};
    source.file = OwnedDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (source.file.fd < 0) return false;
    return startByteSource(source);
}

std::size_t readBytes(ByteSource& source, char* into, std::size_t size) {
    switch (source.compression) {
        case Compression::Gzip: return readGzip(source, into, size);
        case Compression::Zstd: return readZstd(source, into, size);
        case Compression::None: break;
    }
    std::size_t produced = 0;
    // The first bytes were read to tell the format.
    if (compressedLeft(source)) {
        produced = std::min(size, source.compressedEnd - source.compressedBegin);
        std::memcpy(into, source.compressed.data() + source.compressedBegin, produced);
        source.compressedBegin += produced;
    }
    if (produced < size && !source.fileEnded) {
        produced += readFileFully(source, reinterpret_cast<unsigned char*>(into) + produced, size - produced);
    }
    return produced;
}
