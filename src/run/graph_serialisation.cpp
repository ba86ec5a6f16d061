#include "run/graph_serialisation.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "prep/adjacency.h"

namespace {

constexpr std::string_view magic = "trelk loaded graph 1\n";

template <typename T>
void put(std::string& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T>
void putVector(std::string& out, const std::vector<T>& values) {
    put(out, static_cast<std::uint64_t>(values.size()));
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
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
        if (size > bytes.size() - at) throw std::invalid_argument("the serialised graph is cut short");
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
    template <typename T>
    std::vector<T> getVector() {
        const auto size = get<std::uint64_t>();
        if (size > (bytes.size() - at) / sizeof(T)) throw std::invalid_argument("the serialised graph is cut short");
        std::vector<T> values(size);
        std::memcpy(values.data(), take(size * sizeof(T)), size * sizeof(T));
        return values;
    }
    template <typename T>
    SegmentedColumn<T> getColumn() {
        const auto count = get<std::uint64_t>();
        if (count > (bytes.size() - at) / sizeof(T)) throw std::invalid_argument("the serialised graph is cut short");
        SegmentedColumn<T> column = columnOfSize<T>(count);
        for (std::uint64_t k = 0; k < count; k += SegmentedColumn<T>::segmentSize) {
            const std::uint64_t length = std::min<std::uint64_t>(SegmentedColumn<T>::segmentSize, count - k);
            std::memcpy(&column[k], take(length * sizeof(T)), length * sizeof(T));
        }
        return column;
    }
};

}  // namespace

std::string serialiseLoadedGraph(const LoadedGraph& graph) {
    const AdjacencyMap& index = graph.adjacency;
    std::string out(magic);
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
    return out;
}

LoadedGraph deserialiseLoadedGraph(std::string_view bytes) {
    if (bytes.substr(0, magic.size()) != magic) throw std::invalid_argument("not a serialised trelk graph");
    Reader in{bytes, magic.size()};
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
    const std::uint64_t entries = entryCount(index);
    if (in.at != bytes.size() || index.listStart.size() != index.sources.size() + 1 ||
        index.listStart.back() != entries || index.entryTarget.count != entries ||
        index.entryLinear.count != entries || index.meanQem.size() != index.sources.size() ||
        graph.rankedPoints.size() != index.sources.size()) {
        throw std::invalid_argument("the serialised graph is inconsistent");
    }
    for (std::size_t s = 0; s < index.sources.size(); ++s) {
        if (index.listStart[s] > index.listStart[s + 1]) throw std::invalid_argument("the serialised graph is inconsistent");
    }
    for (std::uint64_t k = 0; k < entries; ++k) {
        if (index.entryTarget[k] >= index.targets.size()) throw std::invalid_argument("the serialised graph is inconsistent");
    }
    // The same reservation and insertion order as when the index was
    // finished give the map the same iteration order.
    const std::uint64_t estimate = estimateAverageEntriesPerPoint(entries);
    if (estimate != std::numeric_limits<std::uint64_t>::max()) index.sourceIds.reserve(estimate);
    for (std::size_t s = 0; s < index.sources.size(); ++s) {
        index.sourceIds.emplace(index.sources[s], static_cast<std::uint32_t>(s));
    }
    return graph;
}
