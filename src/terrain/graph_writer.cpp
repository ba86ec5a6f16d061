#include "terrain/graph_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <charconv>
#include <string>

#include "model/error.h"

struct GraphByteWriter::State {
    std::ostream* out = nullptr;
    GraphCompression compression = GraphCompression::none;
    z_stream gzip{};
    ZSTD_CStream* zstd = nullptr;
    std::string buffer;  // compressed bytes on their way to out

    ~State() {
        if (compression == GraphCompression::gzip) deflateEnd(&gzip);
        if (zstd != nullptr) ZSTD_freeCStream(zstd);
    }
};

GraphByteWriter::GraphByteWriter() = default;
GraphByteWriter::~GraphByteWriter() = default;
GraphByteWriter::GraphByteWriter(GraphByteWriter&&) noexcept = default;
GraphByteWriter& GraphByteWriter::operator=(GraphByteWriter&&) noexcept = default;

namespace {

bool endsWith(const std::string& text, const char* ending) {
    const std::string tail(ending);
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (c != tail[i]) return false;
    }
    return true;
}

void appendInteger(std::string& out, std::int32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Level 3 for both: the text compresses four- to sixfold, and the writing
// thread keeps up with the searches on the other cores.
constexpr int compressionLevel = 3;
constexpr std::size_t outputChunk = 1 << 16;

void gzipPass(GraphByteWriter::State& state, const char* data, std::size_t size, int flush) {
    state.gzip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    state.gzip.avail_in = static_cast<uInt>(size);
    state.buffer.resize(outputChunk);
    for (;;) {
        state.gzip.next_out = reinterpret_cast<Bytef*>(state.buffer.data());
        state.gzip.avail_out = static_cast<uInt>(outputChunk);
        const int status = deflate(&state.gzip, flush);
        if (status == Z_STREAM_ERROR) throw TrelkError(ErrorKind::failed, "gzip compression failed");
        state.out->write(state.buffer.data(), static_cast<std::streamsize>(outputChunk - state.gzip.avail_out));
        if (flush == Z_FINISH ? status == Z_STREAM_END : state.gzip.avail_out != 0) break;
    }
}

void zstdPass(GraphByteWriter::State& state, const char* data, std::size_t size, bool end) {
    ZSTD_inBuffer input{data, size, 0};
    state.buffer.resize(outputChunk);
    for (;;) {
        ZSTD_outBuffer output{state.buffer.data(), outputChunk, 0};
        const std::size_t left = ZSTD_compressStream2(state.zstd, &output, &input, end ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) {
            throw TrelkError(ErrorKind::failed, std::string("zstd compression failed: ") + ZSTD_getErrorName(left));
        }
        state.out->write(state.buffer.data(), static_cast<std::streamsize>(output.pos));
        if (end ? left == 0 : input.pos == input.size) break;
    }
}

}  // namespace

std::optional<GraphCompression> graphCompressionFor(const std::string& path) {
    if (endsWith(path, ".csv")) return GraphCompression::none;
    if (endsWith(path, ".csv.gz")) return GraphCompression::gzip;
    if (endsWith(path, ".csv.zst")) return GraphCompression::zstd;
    return std::nullopt;
}

void appendDistance(std::string& out, double value) {
    char digits[64];
    const auto result = value >= 0.1 || value == 0.0
                            ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3)
                            : std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    out.append(digits, result.ptr);
}

std::string formatSourceRows(const TerrainGraph& graph, std::uint32_t source, const std::vector<TerrainRow>& rows) {
    std::string text;
    text.reserve(rows.size() * 48);
    std::string prefix;
    const Point from = graph.points.locations[source];
    appendInteger(prefix, from.x);
    prefix += ',';
    appendInteger(prefix, from.y);
    prefix += ',';
    for (const TerrainRow& row : rows) {
        const Point to = graph.points.locations[row.target];
        text += prefix;
        appendInteger(text, to.x);
        text += ',';
        appendInteger(text, to.y);
        text += ',';
        appendDistance(text, row.seconds);
        text += ',';
        appendDistance(text, row.metres);
        text += '\n';
    }
    return text;
}

std::string projectionFileText(const TerrainGraph& graph) { return graph.crsWkt + "\n"; }

std::string candidateFileText(const std::vector<Point>& locations) {
    std::string text = boundaryHeader;
    for (const Point& p : locations) {
        appendInteger(text, p.x);
        text += ',';
        appendInteger(text, p.y);
        text += '\n';
    }
    return text;
}

GraphByteWriter startGraphWriter(std::ostream& out, GraphCompression compression) {
    GraphByteWriter writer;
    writer.state = std::make_unique<GraphByteWriter::State>();
    GraphByteWriter::State& state = *writer.state;
    state.out = &out;
    if (compression == GraphCompression::gzip) {
        // Window bits 15 + 16: a gzip header and trailer around the deflate data.
        if (deflateInit2(&state.gzip, compressionLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw TrelkError(ErrorKind::failed, "gzip compression could not start");
        }
    } else if (compression == GraphCompression::zstd) {
        state.zstd = ZSTD_createCStream();
        if (state.zstd == nullptr ||
            ZSTD_isError(ZSTD_CCtx_setParameter(state.zstd, ZSTD_c_compressionLevel, compressionLevel))) {
            throw TrelkError(ErrorKind::failed, "zstd compression could not start");
        }
    }
    state.compression = compression;
    return writer;
}

void writeGraphBytes(GraphByteWriter& writer, std::string_view bytes) {
    GraphByteWriter::State& state = *writer.state;
    switch (state.compression) {
        case GraphCompression::none: state.out->write(bytes.data(), static_cast<std::streamsize>(bytes.size())); break;
        case GraphCompression::gzip: gzipPass(state, bytes.data(), bytes.size(), Z_NO_FLUSH); break;
        case GraphCompression::zstd: zstdPass(state, bytes.data(), bytes.size(), false); break;
    }
}

void finishGraphWriter(GraphByteWriter& writer) {
    GraphByteWriter::State& state = *writer.state;
    if (state.compression == GraphCompression::gzip) gzipPass(state, nullptr, 0, Z_FINISH);
    if (state.compression == GraphCompression::zstd) zstdPass(state, nullptr, 0, true);
}
