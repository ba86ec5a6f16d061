/*
 * Answers how many covered points two locations share, by giving locations and covered points
 * dense ids and holding each coverage set as a row of bits. Building goes in a fixed order:
 * location ids, point ids, bit rows, then the optional square table of counts, which is computed
 * from the finished rows. When that table is too large or its filling is stopped, the bit rows
 * alone still answer every query. Threads share the work only while the table is filled, and by
 * then the rows are only read.
 */
#include "search/overlap_table.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "model/parallel.h"

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The popcount instruction, where the processor has it; the portable loop otherwise.
__attribute__((target("popcnt"))) std::uint32_t andPopcountHardware(const std::uint64_t* a, const std::uint64_t* b,
                                                                    std::size_t words) {
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < words; ++w) total += static_cast<std::uint64_t>(__builtin_popcountll(a[w] & b[w]));
    return static_cast<std::uint32_t>(total);
}
// Looked up once at start-up. It guards the hardware version, whose instruction would fault on a
// processor that lacks it.
const bool hasHardwarePopcount = __builtin_cpu_supports("popcnt");
#endif

std::uint32_t andPopcount(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasHardwarePopcount) return andPopcountHardware(a, b, words);
#endif
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < words; ++w) total += static_cast<std::uint64_t>(std::popcount(a[w] & b[w]));
    return static_cast<std::uint32_t>(total);
}

}  // namespace

std::uint32_t bitsetOverlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b) {
    const std::size_t words = table.wordsPerSet;
    return andPopcount(&table.coverageBits[a * words], &table.coverageBits[b * words], words);
}

OverlapTable buildOverlapTable(const CoverageMap& coverage, const PointList& locations, std::uint64_t tableBudgetBytes,
                               unsigned threads, const std::function<bool()>& stopRequested) {
    OverlapTable table;
    table.locationIds.reserve(locations.size());
    for (const Point& location : locations) {
        const auto [it, added] =
            table.locationIds.emplace(packedPoint(location), static_cast<std::uint32_t>(table.locations.size()));
        // An id is the index of its location, because the size is taken before the push; a
        // repeated location adds nothing. A, B, A gives A id 0 and B id 1.
        if (added) table.locations.push_back(location);
    }

    // Dense ids for the covered points, then one bitset per location.
    std::unordered_map<std::uint64_t, std::uint32_t> coveredIds;
    // These point into coverage, which must not change while they are in use; nullptr marks a
    // location without a set, whose row stays all zero.
    std::vector<const PointSet*> sets(table.locations.size(), nullptr);
    std::uint32_t largestSet = 0;
    for (std::size_t id = 0; id < table.locations.size(); ++id) {
        const auto found = coverage.find(table.locations[id]);
        if (found == coverage.end()) continue;
        sets[id] = &found->second;
        largestSet = std::max(largestSet, static_cast<std::uint32_t>(found->second.size()));
        for (const Point& covered : found->second) {
            // The size is read before the insertion, so new points are numbered 0, 1, 2 and so on
            // without gaps, and a point already seen keeps its first id.
            coveredIds.emplace(packedPoint(covered), static_cast<std::uint32_t>(coveredIds.size()));
        }
    }
    // Rounds up to whole words: 128 points need 2 words, 130 points need 3.
    table.wordsPerSet = (coveredIds.size() + 63) / 64;
    table.coverageBits.assign(table.locations.size() * table.wordsPerSet, 0);
    for (std::size_t id = 0; id < table.locations.size(); ++id) {
        if (sets[id] == nullptr) continue;
        std::uint64_t* row = &table.coverageBits[id * table.wordsPerSet];
        for (const Point& covered : *sets[id]) {
            const std::uint32_t bit = coveredIds.at(packedPoint(covered));
            // Point id 70 lands in word 1 at bit 6. The constant is 64 bits wide because shifting
            // a plain int that far would be undefined.
            row[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    const std::uint64_t m = table.locations.size();
    // The narrowest counts that hold every count: a smaller table keeps more
    // of itself in the caches during the search.
    const int width = largestSet <= 0xFF ? 1 : largestSet <= 0xFFFF ? 2 : 4;
    // No count can exceed the largest set, so the width chosen from it loses nothing in the casts
    // below. With a largest set of 300 and 1000 locations the width is 2 and the table takes
    // 2,000,000 bytes.
    const std::uint64_t tableBytes = m * m * static_cast<std::uint64_t>(width);
    if (tableBytes > tableBudgetBytes) return table;
    if (width == 1) {
        table.counts8.resize(m * m);
    } else if (width == 2) {
        table.counts16.resize(m * m);
    } else {
        table.counts32.resize(m * m);
    }
    // Row a fills the counts of a with every b >= a, mirrored; rows a and
    // m - 1 - a make one work item, so that items take about the same time
    // and contiguous slices of them share the work evenly.
    auto fillRow = [&](std::uint32_t a) {
        for (std::uint32_t b = a; b < m; ++b) {
            // Each pair is computed by the row of its smaller id alone, so both mirrored cells
            // have a single writer and the threads need no lock.
            const std::uint32_t count = bitsetOverlapCount(table, a, b);
            if (width == 1) {
                table.counts8[a * m + b] = table.counts8[b * m + a] = static_cast<std::uint8_t>(count);
            } else if (width == 2) {
                table.counts16[a * m + b] = table.counts16[b * m + a] = static_cast<std::uint16_t>(count);
            } else {
                table.counts32[a * m + b] = table.counts32[b * m + a] = count;
            }
        }
    };
    std::atomic<bool> stopped{false};
    // Rounding up gives an odd middle row its own item. For m = 5, item 0 fills rows 0 and 4 (5 +
    // 1 counts), item 1 rows 1 and 3 (4 + 2), and item 2 row 2 alone, which the inequality test
    // keeps from being filled twice.
    parallelSlices((m + 1) / 2, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            if (stopped.load(std::memory_order_relaxed)) return;
            if (stopRequested && stopRequested()) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            fillRow(static_cast<std::uint32_t>(item));
            if (m - 1 - item != item) fillRow(static_cast<std::uint32_t>(m - 1 - item));
        }
    });
    // A partly filled table must go, since overlapCount trusts whichever table is not empty and
    // would read the unfilled zeros as counts.
    if (stopped.load()) {
        table.counts8 = {};
        table.counts16 = {};
        table.counts32 = {};
    }
    return table;
}

// Throws std::out_of_range for a location that was not in the list the table was built from.
std::uint32_t locationId(const OverlapTable& table, const Point& location) {
    return table.locationIds.at(packedPoint(location));
}
