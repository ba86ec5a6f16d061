#include "run/graph_serialisation.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "prep/adjacency.h"

namespace {

// The first line names the format and its version; a byte-order mark, the
// index and a CRC-32 of everything before it follow.
constexpr std::string_view magicPrefix = "trelk loaded graph ";
constexpr std::uint32_t formatVersion = 2;
constexpr std::uint32_t byteOrderMark = 0x01020304;

std::string magicLine() { return std::string(magicPrefix) + std::to_string(formatVersion) + "\n"; }

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("the serialised graph " + why); }

std::uint32_t checksum(std::string_view bytes) {
    uLong crc = crc32_z(0, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    return static_cast<std::uint32_t>(crc);
}

template <typename T>
void put(std::string& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T>
void putVector(std::string& out, const std::vector<T>& values) {
    put(out, static_cast<std::uint64_t>(values.size()));
    if (!values.empty()) out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

template <typename T>
void putColumn(std::string& out, const SegmentedColumn<T>& column) {
    put(out, column.count);
    for (std::uint64_t at = 0; at < column.count; at += SegmentedColumn<T>::segmentSize) {
        const std::uint64_t length = std::min<std::uint64_t>(SegmentedColumn<T>::segmentSize, column.count - at);
        out.append(reinterpret_cast<const char*>(&column[at]), length * sizeof(T));
    }
}

struct Reader {
    std::string_view bytes;
    std::size_t at = 0;

    const char* take(std::uint64_t size) {
        if (size > bytes.size() - at) refuse("is cut short");
        const char* start = bytes.data() + at;
        at += size;
        return start;
    }
    template <typename T>
    T get() {
        T value;
        std::memcpy(&value, take(sizeof(T)), sizeof(T));
        return value;
    }
    // A count of values of type T, which the bytes left must hold.
    template <typename T>
    std::uint64_t getCount() {
        const auto count = get<std::uint64_t>();
        if (count > (bytes.size() - at) / sizeof(T)) refuse("is cut short");
        return count;
    }
    template <typename T>
    std::vector<T> getVector() {
        const std::uint64_t size = getCount<T>();
        std::vector<T> values(size);
        // An empty vector may have no storage at all: nothing to copy then.
        if (size > 0) std::memcpy(values.data(), take(size * sizeof(T)), size * sizeof(T));
        return values;
    }
    template <typename T>
    SegmentedColumn<T> getColumn() {
        const std::uint64_t count = getCount<T>();
        SegmentedColumn<T> column = columnOfSize<T>(count);
        for (std::uint64_t k = 0; k < count; k += SegmentedColumn<T>::segmentSize) {
            const std::uint64_t length = std::min<std::uint64_t>(SegmentedColumn<T>::segmentSize, count - k);
            std::memcpy(&column[k], take(length * sizeof(T)), length * sizeof(T));
        }
        return column;
    }
};

// The first line: the format's name and version. Refuses anything else by name.
void checkMagicLine(std::string_view bytes) {
    if (!bytes.starts_with(magicPrefix)) refuse("is not one: it does not start as one");
    const std::size_t end = bytes.find('\n', magicPrefix.size());
    const std::string_view version =
        bytes.substr(magicPrefix.size(), end == std::string_view::npos ? 0 : end - magicPrefix.size());
    if (version != std::to_string(formatVersion)) {
        refuse("has format version \"" + std::string(version.substr(0, 20)) + "\"; this version reads format " +
               std::to_string(formatVersion) + " only (serialise the graph again with this version)");
    }
}

// What a graph finished by the load stage holds, checked on the bytes read,
// so that no other graph and nothing out of bounds can come from them: the
// source points distinct, every list non-empty, within the columns and in
// ascending qem order (qem above 0, no NaN), every target index within the
// targets, which are distinct and each used, the means and the ranking those
// of the lists, and the rows those of the index.
void checkIndex(const LoadedGraph& graph) {
    const AdjacencyMap& index = graph.adjacency;
    const std::uint64_t entries = entryCount(index);
    const std::size_t sources = index.sources.size();
    if (sources > std::numeric_limits<std::uint32_t>::max() ||
        index.targets.size() > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1) {
        refuse("holds more points than an index can");
    }
    if (index.listStart.size() != sources + 1 || index.listStart.front() != 0 || index.listStart.back() != entries ||
        index.entryTarget.count != entries || index.entryLinear.count != entries || index.meanQem.size() != sources ||
        graph.rankedPoints.size() != sources) {
        refuse("is inconsistent: its parts differ in size");
    }
    if (graph.rows != entries) refuse("is inconsistent: its row count is not that of its index");
    for (std::size_t s = 0; s < sources; ++s) {
        if (index.listStart[s] >= index.listStart[s + 1]) refuse("is inconsistent: a source point has no list");
    }
    std::vector<bool> targetUsed(index.targets.size(), false);
    for (std::size_t s = 0; s < sources; ++s) {
        double previous = 0.0;
        for (std::uint64_t k = index.listStart[s]; k < index.listStart[s + 1]; ++k) {
            const std::uint32_t target = index.entryTarget[k];
            if (target >= index.targets.size()) refuse("is inconsistent: a target lies outside the index");
            targetUsed[target] = true;
            const double qem = index.entryQem[k];
            // Also false for NaN: every list is sorted by a qem distance above 0.
            if (!(qem > 0.0 && qem >= previous)) refuse("is inconsistent: a list is not in ascending qem order");
            previous = qem;
            if (std::isnan(index.entryLinear[k])) refuse("is inconsistent: a linear distance is NaN");
        }
    }
    for (const bool used : targetUsed) {
        if (!used) refuse("is inconsistent: a target point has no row");
    }
    PointSet targets(index.targets.begin(), index.targets.end());
    if (targets.size() != index.targets.size()) refuse("is inconsistent: a target point is there twice");
    if (index.sourceIds.size() != sources) refuse("is inconsistent: a source point is there twice");
    for (std::size_t r = 0; r < sources; ++r) {
        const RankedPoint& ranked = graph.rankedPoints[r];
        const std::optional<std::uint32_t> source = findSource(index, ranked.point);
        if (!source) refuse("is inconsistent: a ranked point is not a source point of the graph");
        const double mean = index.meanQem[*source];
        // The mean of a list of distances above 0; the ranking copies it.
        if (!(mean > 0.0) || ranked.meanQemDistance != mean) refuse("is inconsistent: a ranked mean is not its list's");
        if (r > 0 && !(graph.rankedPoints[r - 1].meanQemDistance >= mean)) {
            refuse("is inconsistent: the ranking is not in descending order");
        }
    }
    // Each source point once, so with the distinct means above, each ranked once.
    PointSet ranked;
    for (const RankedPoint& point : graph.rankedPoints) {
        if (!ranked.insert(point.point).second) refuse("is inconsistent: a source point is ranked twice");
    }
}

}  // namespace

std::string serialiseLoadedGraph(const LoadedGraph& graph) {
    const AdjacencyMap& index = graph.adjacency;
    std::string out = magicLine();
    put(out, byteOrderMark);
    put(out, static_cast<std::uint64_t>(graph.path.size()));
    out += graph.path;
    put(out, graph.rows);
    putVector(out, index.sources);
    putVector(out, index.listStart);
    putVector(out, index.targets);
    putColumn(out, index.entryTarget);
    putColumn(out, index.entryQem);
    putColumn(out, index.entryLinear);
    putVector(out, index.meanQem);
    putVector(out, graph.rankedPoints);
    put(out, checksum(out));
    return out;
}

LoadedGraph deserialiseLoadedGraph(std::string_view bytes) {
    checkMagicLine(bytes);
    const std::size_t bodyStart = magicLine().size();
    if (bytes.size() < bodyStart + sizeof(byteOrderMark) + sizeof(std::uint32_t)) refuse("is cut short");
    std::uint32_t mark = 0;
    std::memcpy(&mark, bytes.data() + bodyStart, sizeof mark);
    if (mark != byteOrderMark) refuse("was written on a machine of another byte order");
    // Damage anywhere shows here, before anything is taken from the bytes.
    const std::string_view body = bytes.substr(0, bytes.size() - sizeof(std::uint32_t));
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes.data() + body.size(), sizeof stored);
    if (stored != checksum(body)) refuse("is damaged: its checksum does not match");

    Reader in{body, bodyStart + sizeof(byteOrderMark)};
    LoadedGraph graph;
    const auto pathSize = in.get<std::uint64_t>();
    graph.path.assign(in.take(pathSize), pathSize);
    graph.rows = in.get<std::uint64_t>();
    AdjacencyMap& index = graph.adjacency;
    index.sources = in.getVector<Point>();
    index.listStart = in.getVector<std::uint64_t>();
    index.targets = in.getVector<Point>();
    index.entryTarget = in.getColumn<std::uint32_t>();
    index.entryQem = in.getColumn<double>();
    index.entryLinear = in.getColumn<double>();
    index.meanQem = in.getVector<double>();
    graph.rankedPoints = in.getVector<RankedPoint>();
    if (in.at != body.size()) refuse("is inconsistent: bytes follow its last part");
    if (index.listStart.empty()) refuse("is inconsistent: its parts differ in size");
    // The same reservation and insertion order as when the index was
    // finished give the map the same iteration order.
    const std::uint64_t estimate = estimateAverageEntriesPerPoint(entryCount(index));
    if (estimate != std::numeric_limits<std::uint64_t>::max()) {
        index.sourceIds.reserve(estimate);
    }
    for (std::size_t s = 0; s < index.sources.size(); ++s) {
        index.sourceIds.emplace(index.sources[s], static_cast<std::uint32_t>(s));
    }
    checkIndex(graph);
    return graph;
}
