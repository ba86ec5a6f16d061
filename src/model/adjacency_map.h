// The adjacency index: each source point's list of neighbour entries, stored compactly.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/hashing.h"
#include "model/records.h"
#include "model/segmented_column.h"

// Each source point has one list of entries (target, qem, linear), first in
// the order of its graph rows and, once the coverage stage has run, in
// ascending qem order. The entries of all lists share three columns: list s
// holds the entries listStart[s] to listStart[s + 1] - 1. A target is stored
// as an index into targets (4 bytes instead of an 8-byte point), so an entry
// takes 20 bytes.
//
// sourceIds maps each source point to its index. It is filled with the same
// reservation and in the same order (first occurrence in the file) as a
// std::unordered_map<Point, NeighbourList, PointHasher> built row by row, so
// iterating it visits the source points in that map's order, which the
// ranking's treatment of equal means depends on.
struct AdjacencyMap {
    std::vector<Point> sources;            // by source index, in order of first occurrence
    std::vector<std::uint64_t> listStart;  // sources.size() + 1 offsets into the columns
    std::vector<Point> targets;            // by target index, in order of first occurrence
    SegmentedColumn<std::uint32_t> entryTarget;
    SegmentedColumn<double> entryQem;
    SegmentedColumn<double> entryLinear;
    std::vector<double> meanQem;  // per source: mean qem over its list in row order
    std::unordered_map<Point, std::uint32_t, PointHasher> sourceIds;
};

inline std::size_t sourceCount(const AdjacencyMap& adjacency) { return adjacency.sources.size(); }

inline std::uint64_t entryCount(const AdjacencyMap& adjacency) { return adjacency.entryQem.count; }

inline std::uint64_t listLength(const AdjacencyMap& adjacency, std::uint32_t source) {
    return adjacency.listStart[source + 1] - adjacency.listStart[source];
}

// The index of a source point, looked up without inserting; empty for a point
// that has no row of its own.
inline std::optional<std::uint32_t> findSource(const AdjacencyMap& adjacency, const Point& point) {
    const auto found = adjacency.sourceIds.find(point);
    if (found == adjacency.sourceIds.end()) return std::nullopt;
    return found->second;
}

// Entry k of a source's list, in the list's current order.
inline NeighbourEntry neighbourAt(const AdjacencyMap& adjacency, std::uint32_t source, std::uint64_t k) {
    const std::uint64_t at = adjacency.listStart[source] + k;
    return NeighbourEntry{adjacency.targets[adjacency.entryTarget[at]], adjacency.entryQem[at],
                          adjacency.entryLinear[at]};
}

// A copy of a source's list in its current order; empty for a point that is no source.
inline NeighbourList neighbourList(const AdjacencyMap& adjacency, const Point& point) {
    NeighbourList list;
    const std::optional<std::uint32_t> source = findSource(adjacency, point);
    if (!source) return list;
    const std::uint64_t length = listLength(adjacency, *source);
    list.reserve(length);
    for (std::uint64_t k = 0; k < length; ++k) list.push_back(neighbourAt(adjacency, *source, k));
    return list;
}

// Bytes the index holds, for the memory estimate of a run.
inline std::uint64_t adjacencyBytes(const AdjacencyMap& adjacency) {
    return columnBytes(adjacency.entryTarget) + columnBytes(adjacency.entryQem) + columnBytes(adjacency.entryLinear) +
           adjacency.sources.capacity() * sizeof(Point) + adjacency.listStart.capacity() * 8 +
           adjacency.targets.capacity() * sizeof(Point) + adjacency.meanQem.capacity() * 8 +
           adjacency.sourceIds.size() * 32 + adjacency.sourceIds.bucket_count() * 8;
}
