/*
 * Builds a PNG file in memory as a byte string, and separately turns bytes into base64 text.
 * greyAlphaPng checks the sizes, lays the pixels out as raw rows, deflates them with zlib and
 * passes the result to appendChunk, which frames each part in the order a PNG needs: signature,
 * IHDR, IDAT, IEND. No state is kept between calls.
 */
#include "io/png_image.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A chunk: length, type, data and the CRC of type and data.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    // The length above counts the data alone, so the empty IEND writes 0 although four type bytes
    // follow. Type and data are joined here because the CRC runs over both.
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
    appendBigEndian(png,
                    static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string greyAlphaPng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& grey,
                         const std::vector<std::uint8_t>& alpha) {
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (width == 0 || height == 0 || grey.size() != pixels || alpha.size() != pixels) {
        throw std::invalid_argument("the image's pixels do not match its size");
    }
    // Each row: filter type 0 (none), then grey and alpha per pixel.
    std::string raw;
    // Two bytes per pixel and one filter byte per row: 3 x 2 pixels take 14 bytes.
    raw.reserve(pixels * 2 + height);
    for (std::uint32_t row = 0; row < height; ++row) {
        raw += '\0';
        for (std::uint32_t column = 0; column < width; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * width + column;
            raw += static_cast<char>(grey[i]);
            raw += static_cast<char>(alpha[i]);
        }
    }
    // compressBound gives the worst case, so the buffer is large enough; compress2 then overwrites
    // packedSize with the length really used, to which packed is cut below.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("the image could not be compressed");
    }
    packed.resize(packedSize);

    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // The explicit 5 keeps the zero bytes, at the first of which a plain literal would end.
    header += std::string("\x08\x04\x00\x00\x00", 5);  // 8 bits, grey and alpha, deflate, no filters, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

std::string base64(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The cast to unsigned stops bytes from 0x80 up from being sign-extended over the rest of
        // the group where char is signed.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (left > 1) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        if (left > 2) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        // Missing bytes count as zero bits and their digits become padding: the single byte 77
        // gives digits 19 and 16, so "TQ==".
        text += left > 1 ? digits[(group >> 6) & 63] : '=';
        text += left > 2 ? digits[group & 63] : '=';
    }
    return text;
}
