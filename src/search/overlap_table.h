// Integer overlap counts between candidate sensor locations, from dense bitsets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/containers.h"
#include "model/huge_pages.h"
#include "prep/queue_memory.h"

// Every location that can hold a sensor gets a dense id; its coverage set is a
// bitset over the covered points. The count of common points of two locations
// is the popcount of the AND of their bitsets. When the square table of all
// counts fits the memory budget it is computed once, and a count is a lookup.
// Otherwise, when asked, the counts are kept sparse: per location, only the
// locations whose sets meet its own (on a terrain, its near neighbours), with
// their counts; every other count is 0.
struct OverlapTable {
    std::vector<Point> locations;
    std::unordered_map<std::uint64_t, std::uint32_t> locationIds;  // packed point -> id
    std::size_t wordsPerSet = 0;
    LargeVector<std::uint64_t> coverageBits;  // locations.size() rows of wordsPerSet words
    LargeVector<std::uint8_t> counts8;        // full table when every count fits 8 bits
    LargeVector<std::uint16_t> counts16;      // full table when every count fits 16 bits (and not 8)
    LargeVector<std::uint32_t> counts32;      // full table otherwise
    // Sparse counts: location a's nonzero counts (its own set's size among
    // them, when not empty) are those with sparseNeighbour[k], k in
    // [sparseStart[a], sparseStart[a + 1]), in increasing neighbour order.
    LargeVector<std::uint64_t> sparseStart;  // locations.size() + 1 offsets, or empty
    LargeVector<std::uint32_t> sparseNeighbour;
    LargeVector<std::uint32_t> sparseCount;
};

// What buildOverlapTable keeps when the square table exceeds its budget:
// nothing more (every count is then read from the bitsets), or the sparse
// counts (memory in the number of pairs whose sets meet).
enum class BeyondTableBudget { bitsets, sparseCounts };

// Builds the table for the given locations (duplicates allowed), reading each
// location's set from coverage without inserting; a location that is not a
// key covers nothing. The square table of counts is filled on `threads`
// threads; when stopRequested (asked once per row, from every thread) says
// yes, the table is left without it, and every count is then read from the
// bitsets: slower, but the same. Beyond the budget, `beyond` says whether the
// sparse counts are built instead, on `threads` threads too (the same
// whatever the thread count); they are always built to the end, without
// asking stopRequested: at the sizes they are for, counting from the bitsets
// would take far longer than finishing them.
OverlapTable buildOverlapTable(const CoverageMap& coverage, const PointList& locations,
                               std::uint64_t tableBudgetBytes = overlapTableBudgetBytes, unsigned threads = 1,
                               const std::function<bool()>& stopRequested = {},
                               BeyondTableBudget beyond = BeyondTableBudget::bitsets);

std::uint32_t locationId(const OverlapTable& table, const Point& location);

// Number of points the coverage sets of the two locations have in common,
// counted from their bitsets.
std::uint32_t bitsetOverlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b);

// The count of locations a and b from the sparse counts: a binary search in a's row.
inline std::uint32_t sparseOverlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t* neighbours = table.sparseNeighbour.data();
    const std::uint32_t* first = neighbours + table.sparseStart[a];
    const std::uint32_t* last = neighbours + table.sparseStart[a + 1];
    const std::uint32_t* found = std::lower_bound(first, last, b);
    return found != last && *found == b ? table.sparseCount[static_cast<std::size_t>(found - neighbours)] : 0;
}

// Number of points the coverage sets of the two locations have in common.
// Inline: the search asks for it twice the number of sensors per conflict.
inline std::uint32_t overlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b) {
    const std::size_t m = table.locations.size();
    if (!table.counts8.empty()) return table.counts8[a * m + b];
    if (!table.counts16.empty()) return table.counts16[a * m + b];
    if (!table.counts32.empty()) return table.counts32[a * m + b];
    if (!table.sparseStart.empty()) return sparseOverlapCount(table, a, b);
    return bitsetOverlapCount(table, a, b);
}

// Calls read(rowOf), where rowOf(a) gives a function of b returning the count
// of locations a and b: read along a's row of the stored table, of the width
// the table has, so that a loop over b compiles for that width; with sparse
// counts, a's row is first spread into a dense row of its own (each rowOf
// call makes one, so that two rows can be read side by side); or counted
// from the bitsets when no table is stored. Counts are symmetric, so a pass
// over every b for a fixed a stays in one row.
template <typename Read>
void withCountRows(const OverlapTable& table, Read read) {
    const std::size_t m = table.locations.size();
    auto rowsOf = [m](const auto* counts) {
        return [counts, m](std::uint32_t a) {
            const auto* row = counts + a * m;
            return [row](std::uint32_t b) -> std::uint32_t { return row[b]; };
        };
    };
    if (!table.counts8.empty()) {
        read(rowsOf(table.counts8.data()));
    } else if (!table.counts16.empty()) {
        read(rowsOf(table.counts16.data()));
    } else if (!table.counts32.empty()) {
        read(rowsOf(table.counts32.data()));
    } else if (!table.sparseStart.empty()) {
        read([&table, m](std::uint32_t a) {
            std::vector<std::uint32_t> dense(m, 0);
            for (std::uint64_t k = table.sparseStart[a]; k < table.sparseStart[a + 1]; ++k)
                dense[table.sparseNeighbour[k]] = table.sparseCount[k];
            return [dense = std::move(dense)](std::uint32_t b) -> std::uint32_t { return dense[b]; };
        });
    } else {
        read([&table](std::uint32_t a) {
            return [&table, a](std::uint32_t b) { return bitsetOverlapCount(table, a, b); };
        });
    }
}

// Asks the processor to fetch the counts between location a and each of the
// given locations, ahead of a later overlapCount(table, a, ids[k]).
inline void prefetchOverlapCounts(const OverlapTable& table, std::uint32_t a, const std::uint32_t* ids,
                                  std::size_t count) {
    const std::size_t m = table.locations.size();
    if (!table.counts8.empty()) {
        for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(&table.counts8[a * m + ids[k]]);
    } else if (!table.counts16.empty()) {
        for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(&table.counts16[a * m + ids[k]]);
    } else if (!table.counts32.empty()) {
        for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(&table.counts32[a * m + ids[k]]);
    }
}
