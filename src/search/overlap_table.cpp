#include "search/overlap_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <mutex>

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

// Offsets and items of lists: list i is item[start[i] .. start[i + 1]).
struct Lists {
    std::vector<std::uint64_t> start;
    std::vector<std::uint32_t> item;
};

// The sparse counts, from the points each location covers (pointsOf) and the
// locations covering each point: a's row counts, for each point of a, every
// location covering it. Rows are made on `threads` threads in contiguous
// slices and joined in row order, so they are the same on any thread count.
// False when stopRequested said yes (the table is then left without them).
bool fillSparseCounts(OverlapTable& table, const Lists& pointsOf, std::size_t pointCount, unsigned threads,
                      const std::function<bool()>& stopRequested) {
    const std::size_t m = table.locations.size();
    Lists coveringOf;  // per point, the locations covering it, in increasing order
    coveringOf.start.assign(pointCount + 1, 0);
    for (const std::uint32_t p : pointsOf.item) ++coveringOf.start[p + 1];
    for (std::size_t p = 0; p < pointCount; ++p) coveringOf.start[p + 1] += coveringOf.start[p];
    coveringOf.item.resize(pointsOf.item.size());
    {
        std::vector<std::uint64_t> next(coveringOf.start.begin(), coveringOf.start.end() - 1);
        for (std::uint32_t a = 0; a < m; ++a) {
            for (std::uint64_t k = pointsOf.start[a]; k < pointsOf.start[a + 1]; ++k)
                coveringOf.item[next[pointsOf.item[k]]++] = a;
        }
    }
    struct Slice {
        std::vector<std::uint64_t> rowLength;
        std::vector<std::uint32_t> neighbour;
        std::vector<std::uint32_t> count;
    };
    std::map<std::size_t, Slice> slices;  // by first row
    std::mutex slicesMutex;
    std::atomic<bool> stopped{false};
    parallelSlices(m, threads, [&](std::size_t begin, std::size_t end) {
        Slice slice;
        std::vector<std::uint32_t> counter(m, 0);
        std::vector<std::uint32_t> touched;
        for (std::size_t a = begin; a < end; ++a) {
            if (stopped.load(std::memory_order_relaxed)) return;
            if (stopRequested && stopRequested()) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            touched.clear();
            for (std::uint64_t k = pointsOf.start[a]; k < pointsOf.start[a + 1]; ++k) {
                const std::uint32_t p = pointsOf.item[k];
                for (std::uint64_t j = coveringOf.start[p]; j < coveringOf.start[p + 1]; ++j) {
                    const std::uint32_t b = coveringOf.item[j];
                    if (counter[b]++ == 0) touched.push_back(b);
                }
            }
            std::sort(touched.begin(), touched.end());
            for (const std::uint32_t b : touched) {
                slice.neighbour.push_back(b);
                slice.count.push_back(counter[b]);
                counter[b] = 0;
            }
            slice.rowLength.push_back(touched.size());
        }
        const std::lock_guard<std::mutex> lock(slicesMutex);
        slices.emplace(begin, std::move(slice));
    });
    if (stopped.load()) return false;
    std::uint64_t total = 0;
    for (const auto& [first, slice] : slices) total += slice.neighbour.size();
    table.sparseStart.reserve(m + 1);
    table.sparseStart.push_back(0);
    table.sparseNeighbour.reserve(total);
    table.sparseCount.reserve(total);
    for (auto& [first, slice] : slices) {
        for (const std::uint64_t length : slice.rowLength)
            table.sparseStart.push_back(table.sparseStart.back() + length);
        table.sparseNeighbour.insert(table.sparseNeighbour.end(), slice.neighbour.begin(), slice.neighbour.end());
        table.sparseCount.insert(table.sparseCount.end(), slice.count.begin(), slice.count.end());
        slice = Slice{};
    }
    return true;
}

}  // namespace

std::uint32_t bitsetOverlapCount(const OverlapTable& table, std::uint32_t a, std::uint32_t b) {
    const std::size_t words = table.wordsPerSet;
    return andPopcount(&table.coverageBits[a * words], &table.coverageBits[b * words], words);
}

OverlapTable buildOverlapTable(const CoverageMap& coverage, const PointList& locations, std::uint64_t tableBudgetBytes,
                               unsigned threads, const std::function<bool()>& stopRequested, BeyondTableBudget beyond) {
    OverlapTable table;
    table.locationIds.reserve(locations.size());
    for (const Point& location : locations) {
        const auto [it, added] =
            table.locationIds.emplace(packedPoint(location), static_cast<std::uint32_t>(table.locations.size()));
        if (added) table.locations.push_back(location);
    }

    // Dense ids for the covered points, then one bitset per location.
    std::unordered_map<std::uint64_t, std::uint32_t> coveredIds;
    std::vector<const PointSet*> sets(table.locations.size(), nullptr);
    std::uint32_t largestSet = 0;
    for (std::size_t id = 0; id < table.locations.size(); ++id) {
        const auto found = coverage.find(table.locations[id]);
        if (found == coverage.end()) continue;
        sets[id] = &found->second;
        largestSet = std::max(largestSet, static_cast<std::uint32_t>(found->second.size()));
        for (const Point& covered : found->second) {
            coveredIds.emplace(packedPoint(covered), static_cast<std::uint32_t>(coveredIds.size()));
        }
    }
    table.wordsPerSet = (coveredIds.size() + 63) / 64;
    const std::uint64_t m = table.locations.size();
    // The narrowest counts that hold every count: a smaller table keeps more
    // of itself in the caches during the search.
    const int width = largestSet <= 0xFF ? 1 : largestSet <= 0xFFFF ? 2 : 4;
    const std::uint64_t tableBytes = m * m * static_cast<std::uint64_t>(width);
    const bool sparse = tableBytes > tableBudgetBytes && beyond == BeyondTableBudget::sparseCounts;

    table.coverageBits.assign(table.locations.size() * table.wordsPerSet, 0);
    Lists pointsOf;  // the sparse counts' input: per location, its covered points' ids
    if (sparse) pointsOf.start.assign(1, 0);
    for (std::size_t id = 0; id < table.locations.size(); ++id) {
        if (sets[id] != nullptr) {
            std::uint64_t* row = &table.coverageBits[id * table.wordsPerSet];
            for (const Point& covered : *sets[id]) {
                const std::uint32_t bit = coveredIds.at(packedPoint(covered));
                row[bit / 64] |= std::uint64_t{1} << (bit % 64);
                if (sparse) pointsOf.item.push_back(bit);
            }
        }
        if (sparse) pointsOf.start.push_back(pointsOf.item.size());
    }

    if (sparse) {
        fillSparseCounts(table, pointsOf, coveredIds.size(), threads, stopRequested);
        return table;
    }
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
    if (stopped.load()) {
        table.counts8 = {};
        table.counts16 = {};
        table.counts32 = {};
    }
    return table;
}

std::uint32_t locationId(const OverlapTable& table, const Point& location) {
    return table.locationIds.at(packedPoint(location));
}
