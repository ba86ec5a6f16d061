#include "search/overlap_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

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

// Offsets and items of lists: list i is item[start[i] .. start[i + 1]).
struct Lists {
    std::vector<std::uint64_t> start;
    std::vector<std::uint32_t> item;
};

// The locations in the order of their Morton codes (x and y bits
// interleaved, from the smallest of each): locations near each other on the
// site come close together, ties by id.
std::vector<std::uint32_t> spatialOrder(const PointList& locations) {
    std::int64_t minX = 0;
    std::int64_t minY = 0;
    if (!locations.empty()) {
        minX = locations[0].x;
        minY = locations[0].y;
    }
    for (const Point& p : locations) {
        minX = std::min<std::int64_t>(minX, p.x);
        minY = std::min<std::int64_t>(minY, p.y);
    }
    auto spread = [](std::uint64_t v) {  // the low 32 bits of v to the even bits
        v &= 0xFFFFFFFFull;
        v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
        v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
        v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
        v = (v | (v << 2)) & 0x3333333333333333ull;
        v = (v | (v << 1)) & 0x5555555555555555ull;
        return v;
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(locations.size());
    for (std::size_t a = 0; a < locations.size(); ++a) {
        const auto x = static_cast<std::uint64_t>(locations[a].x - minX);
        const auto y = static_cast<std::uint64_t>(locations[a].y - minY);
        keyed[a] = {spread(x) | (spread(y) << 1), static_cast<std::uint32_t>(a)};
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint32_t> order(locations.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
    return order;
}

// The sparse counts, from the points each location covers (pointsOf) and the
// locations covering each point: row a counts, for each point of a, every
// location b >= a covering it; the rows below the diagonal are then their
// mirror. The rows are made in spatial order, so that one row's lists of
// covering locations are still in the caches for the next (neighbouring
// locations cover nearly the same points), shared among `threads` threads in
// contiguous slices of that order (each slice a part of the site holding
// locations of every rank, so the slices take about the same time); each row
// is kept where it was made and the table is joined in row order, so it is
// the same on any thread count and in any order of making.
void fillSparseCounts(OverlapTable& table, Lists pointsOf, std::size_t pointCount, unsigned threads) {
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
    struct UpperRows {  // rows made by one thread, one after another
        std::vector<std::uint32_t> neighbour;
        std::vector<std::uint32_t> count;
    };
    const std::vector<std::uint32_t> order = spatialOrder(table.locations);
    const unsigned sliceCount = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, m)));
    std::vector<UpperRows> slices(sliceCount);
    std::vector<std::uint32_t> sliceOf(m, 0);
    std::vector<std::uint64_t> upperStart(m, 0);  // where row a's upper part starts in its slice
    std::vector<std::uint64_t> upperLength(m, 0);
    parallelSlices(sliceCount, sliceCount, [&](std::size_t sliceBegin, std::size_t sliceEnd) {
        for (std::size_t sliceIndex = sliceBegin; sliceIndex < sliceEnd; ++sliceIndex) {
            UpperRows& rows = slices[sliceIndex];
            std::vector<std::uint32_t> counter(m, 0);
            std::vector<std::uint32_t> touched;
            auto makeRow = [&](std::uint32_t a) {
                touched.clear();
                for (std::uint64_t k = pointsOf.start[a]; k < pointsOf.start[a + 1]; ++k) {
                    const std::uint32_t p = pointsOf.item[k];
                    const std::uint32_t* first = coveringOf.item.data() + coveringOf.start[p];
                    const std::uint32_t* last = coveringOf.item.data() + coveringOf.start[p + 1];
                    for (const std::uint32_t* b = std::lower_bound(first, last, a); b != last; ++b) {
                        if (counter[*b]++ == 0) touched.push_back(*b);
                    }
                }
                std::sort(touched.begin(), touched.end());
                sliceOf[a] = static_cast<std::uint32_t>(sliceIndex);
                upperStart[a] = rows.neighbour.size();
                upperLength[a] = touched.size();
                for (const std::uint32_t b : touched) {
                    rows.neighbour.push_back(b);
                    rows.count.push_back(counter[b]);
                    counter[b] = 0;
                }
            };
            for (std::size_t k = m * sliceIndex / sliceCount; k < m * (sliceIndex + 1) / sliceCount; ++k) {
                makeRow(order[k]);
            }
        }
    });
    // Only the rows are needed from here: the lists go before the table grows.
    pointsOf = Lists{};
    coveringOf = Lists{};
    // Row a: its mirrored part (every b < a whose upper part holds a, in
    // increasing b), then its own upper part.
    std::vector<std::uint64_t> lowerLength(m, 0);
    for (std::size_t b = 0; b < m; ++b) {
        const UpperRows& rows = slices[sliceOf[b]];
        for (std::uint64_t k = upperStart[b]; k < upperStart[b] + upperLength[b]; ++k) {
            if (rows.neighbour[k] != b) ++lowerLength[rows.neighbour[k]];
        }
    }
    table.sparseStart.assign(m + 1, 0);
    for (std::size_t a = 0; a < m; ++a)
        table.sparseStart[a + 1] = table.sparseStart[a] + lowerLength[a] + upperLength[a];
    table.sparseNeighbour.resize(table.sparseStart[m]);
    table.sparseCount.resize(table.sparseStart[m]);
    std::vector<std::uint64_t> nextLower(table.sparseStart.begin(), table.sparseStart.end() - 1);
    for (std::size_t b = 0; b < m; ++b) {
        const UpperRows& rows = slices[sliceOf[b]];
        std::uint64_t own = table.sparseStart[b] + lowerLength[b];
        for (std::uint64_t k = upperStart[b]; k < upperStart[b] + upperLength[b]; ++k) {
            const std::uint32_t c = rows.neighbour[k];
            table.sparseNeighbour[own] = c;
            table.sparseCount[own] = rows.count[k];
            ++own;
            if (c == b) continue;
            table.sparseNeighbour[nextLower[c]] = static_cast<std::uint32_t>(b);
            table.sparseCount[nextLower[c]] = rows.count[k];
            ++nextLower[c];
        }
    }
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
        fillSparseCounts(table, std::move(pointsOf), coveredIds.size(), threads);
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

// Throws std::out_of_range for a location that was not in the list the table was built from.
std::uint32_t locationId(const OverlapTable& table, const Point& location) {
    return table.locationIds.at(packedPoint(location));
}
