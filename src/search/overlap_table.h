// Integer overlap counts between candidate sensor locations, from dense bitsets.
#pragma once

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
struct OverlapTable {
    std::vector<Point> locations;
    std::unordered_map<std::uint64_t, std::uint32_t> locationIds;  // packed point -> id
    std::size_t wordsPerSet = 0;
    LargeVector<std::uint64_t> coverageBits;  // locations.size() rows of wordsPerSet words
    LargeVector<std::uint8_t> counts8;        // full table when every count fits 8 bits
    LargeVector<std::uint16_t> counts16;      // full table when every count fits 16 bits (and not 8)
    LargeVector<std::uint32_t> counts32;      // full table otherwise
};

// Builds the table for the given locations (duplicates allowed), reading each
// location's set from coverage without inserting; a location that is not a
// key covers nothing. The square table of counts is filled on `threads`
// threads; when stopRequested (asked once per row, from every thread) says
// yes, the table is left without it, and every count is then read from the
// bitsets: slower, but the same.
OverlapTable buildOverlapTable(const CoverageMap& coverage, const PointList& locations,
                               std::uint64_t tableBudgetBytes = overlapTableBudgetBytes, unsigned threads = 1,
                               const std::function<bool()>& stopRequested = {});

std::uint32_t locationId(const OverlapTable& table, const Point& location);

// Number of points the coverage sets of the two locations have in common,
// counted from their bitsets.
std::uint32_t bitsetOverlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b);

// Number of points the coverage sets of the two locations have in common.
// Inline: the search asks for it twice the number of sensors per conflict.
inline std::uint32_t overlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b) {
    const std::size_t m = table.locations.size();
    if (!table.counts8.empty()) return table.counts8[a * m + b];
    if (!table.counts16.empty()) return table.counts16[a * m + b];
    if (!table.counts32.empty()) return table.counts32[a * m + b];
    return bitsetOverlapCount(table, a, b);
}

// Calls read(rowOf), where rowOf(a) gives a function of b returning the count
// of locations a and b: read along a's row of the stored table, of the width
// the table has, so that a loop over b compiles for that width; or counted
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
