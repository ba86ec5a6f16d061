#include "prep/adjacency.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "model/parallel.h"
#include "prep/queue_memory.h"

std::uint64_t estimateAverageEntriesPerPoint(std::uint64_t rowCount) {
    const double root = std::round(std::sqrt(static_cast<double>(rowCount)));
    return static_cast<std::uint64_t>(root) - 1u;
}

std::uint64_t estimateAverageEntriesPerPoint(const DistanceRows& rows) {
    return estimateAverageEntriesPerPoint(rows.size());
}

double calculate_mean2(const NeighbourList& entries) {
    if (entries.empty()) return 0.0;
    double sum = 0.0;
    for (const NeighbourEntry& entry : entries) sum += entry.qemDistance;
    return sum / static_cast<double>(entries.size());
}

namespace {

// The process itself, and the blocks of text and rows in flight while reading.
constexpr std::uint64_t readingBytes = std::uint64_t{64} << 20;
// The blocks a reader may still allocate beyond what the process holds.
constexpr std::uint64_t pendingBlockBytes = std::uint64_t{8} << 20;

// What finishing the index adds to what the builder holds.
std::uint64_t finishingBytes(const AdjacencyBuilder& builder) {
    const std::uint64_t sources = builder.index.sources.size();
    // Regrouping builds one column anew, the widest one.
    std::uint64_t bytes = builder.runs.size() != sources ? entryCount(builder.index) * sizeof(double) : 0;
    // listStart and meanQem, and a node and a bucket of the map of source points.
    return bytes + sources * (8 + 8 + 32 + 8);
}

}  // namespace

void appendRows(AdjacencyBuilder& builder, const DistanceRow* rows, std::size_t count) {
    AdjacencyMap& index = builder.index;
    for (std::size_t r = 0; r < count; ++r) {
        const DistanceRow& row = rows[r];
        // Rows from one source usually come together: one lookup per run.
        if (builder.runs.empty() || !(row.from == builder.runSource)) {
            bool added = false;
            const std::uint32_t source = indexOfPoint(builder.sourceTable, row.from, added);
            if (added) index.sources.push_back(row.from);
            builder.runs.emplace_back(source, entryCount(index));
            builder.runSource = row.from;
        }
        bool added = false;
        const std::uint32_t target = indexOfPoint(builder.targetTable, row.to, added);
        if (added) index.targets.push_back(row.to);
        appendValue(index.entryTarget, target);
        appendValue(index.entryQem, row.qemDistance);
        appendValue(index.entryLinear, row.linearDistance);
    }
    if (builder.memoryLimitBytes > 0) {
        std::uint64_t needed = estimateIndexBytes(builder);
        if (!builder.memoryLimitIsTheMachines) {
            // What the process holds already counts its reading buffers and
            // the process itself; only the blocks still to come are added.
            needed -= readingBytes;
            const std::uint64_t held = processMemoryBytes(builder.memoryLimitIsAddressSpace);
            if (held > 0) needed = std::max(needed, held + finishingBytes(builder) + pendingBlockBytes);
        }
        if (needed > builder.memoryLimitBytes) {
            throw IndexTooLarge{entryCount(index), needed, builder.memoryLimitBytes, builder.memoryLimitIsTheMachines};
        }
    }
}

std::uint64_t estimateIndexBytes(const AdjacencyBuilder& builder) {
    const AdjacencyMap& index = builder.index;
    return readingBytes + columnBytes(index.entryTarget) + columnBytes(index.entryQem) +
           columnBytes(index.entryLinear) + index.sources.capacity() * sizeof(Point) +
           index.targets.capacity() * sizeof(Point) + builder.runs.capacity() * sizeof(builder.runs[0]) +
           builder.sourceTable.keys.size() * 12 + builder.targetTable.keys.size() * 12 + finishingBytes(builder);
}

namespace {

// Moves each run of entries to its source's place, one column at a time, so
// that only one extra column is held at any moment.
template <typename T>
void regroupColumn(SegmentedColumn<T>& column, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& runs,
                   const std::vector<std::uint64_t>& listStart) {
    SegmentedColumn<T> grouped = columnOfSize<T>(column.count);
    std::vector<std::uint64_t> next(listStart.begin(), listStart.end() - 1);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::uint64_t begin = runs[r].second;
        const std::uint64_t end = r + 1 < runs.size() ? runs[r + 1].second : column.count;
        std::uint64_t& to = next[runs[r].first];
        for (std::uint64_t k = begin; k < end; ++k) grouped[to++] = column[k];
    }
    column = std::move(grouped);
}

}  // namespace

AdjacencyMap finishAdjacencyMap(AdjacencyBuilder& builder, unsigned threads) {
    AdjacencyMap index = std::move(builder.index);
    const std::size_t sources = index.sources.size();
    const std::uint64_t entries = entryCount(index);
    index.listStart.assign(sources + 1, 0);
    if (builder.runs.size() == sources) {
        // One run per source, met in index order: the columns are already grouped.
        for (std::size_t s = 0; s < sources; ++s) index.listStart[s] = builder.runs[s].second;
    } else {
        std::vector<std::uint64_t> lengths(sources, 0);
        for (std::size_t r = 0; r < builder.runs.size(); ++r) {
            const std::uint64_t end = r + 1 < builder.runs.size() ? builder.runs[r + 1].second : entries;
            lengths[builder.runs[r].first] += end - builder.runs[r].second;
        }
        for (std::size_t s = 0; s < sources; ++s) index.listStart[s + 1] = index.listStart[s] + lengths[s];
        regroupColumn(index.entryTarget, builder.runs, index.listStart);
        regroupColumn(index.entryQem, builder.runs, index.listStart);
        regroupColumn(index.entryLinear, builder.runs, index.listStart);
    }
    index.listStart[sources] = entries;
    builder = AdjacencyBuilder{};

    // Each mean adds its list's values one at a time in row order from 0.0.
    index.meanQem.assign(sources, 0.0);
    parallelSlices(sources, threads, [&index](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) {
            double sum = 0.0;
            for (std::uint64_t k = index.listStart[s]; k < index.listStart[s + 1]; ++k) sum += index.entryQem[k];
            index.meanQem[s] = sum / static_cast<double>(index.listStart[s + 1] - index.listStart[s]);
        }
    });

    // The map of source points gets the reservation and the insertion order
    // (first occurrence) of a map filled row by row, and so its iteration order.
    const std::uint64_t estimate = estimateAverageEntriesPerPoint(entries);
    if (estimate != std::numeric_limits<std::uint64_t>::max()) index.sourceIds.reserve(estimate);
    for (std::size_t s = 0; s < sources; ++s) index.sourceIds.emplace(index.sources[s], static_cast<std::uint32_t>(s));
    return index;
}

AdjacencyMap buildAdjacencyMap(const DistanceRows& rows, unsigned threads) {
    AdjacencyBuilder builder;
    appendRows(builder, rows.data(), rows.size());
    return finishAdjacencyMap(builder, threads);
}

AdjacencyMap readAdjacencyMap(const std::string& path, unsigned threads, IgnoredTextNotes* notes,
                              std::size_t blockSize) {
    AdjacencyBuilder builder;
    readGraphRows(path, ReadOptions{blockSize, threads, notes},
                  [&builder](const DistanceRow* rows, std::size_t count) { appendRows(builder, rows, count); });
    return finishAdjacencyMap(builder, threads);
}

RankedPoints rankPoints(const AdjacencyMap& adjacency) {
    RankedPoints ranked;
    for (const auto& [point, source] : adjacency.sourceIds) {
        ranked.push_back(RankedPoint{point, adjacency.meanQem[source]});
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const RankedPoint& a, const RankedPoint& b) { return a.meanQemDistance > b.meanQemDistance; });
    return ranked;
}
