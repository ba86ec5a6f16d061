/*
 * Orders each source's adjacency list by qem distance and turns the front of each list into that
 * source's coverage set. One template serves both the call that sorts as it goes and the call that
 * takes a const graph sorted beforehand. Work is split by source: a slice changes only the lists
 * and sets of its own sources, so the slices need no locks. The result map is filled outside the
 * slices.
 */
#include "prep/coverage.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/parallel.h"

std::uint64_t coverageNeighbourhoodSize(std::uint64_t sourcePointCount, std::int32_t generatorCount) {
    // The subtraction is unsigned. With 10 points and 3 generators it gives 7, and 7 / 3 rounds
    // down to 2. With 2 points and 3 generators it wraps, the quotient is about 6.1e18, and
    // fillCoverageMap then takes whole lists.
    const std::uint64_t difference =
        sourcePointCount - static_cast<std::uint64_t>(static_cast<std::int64_t>(generatorCount));
    return static_cast<std::uint64_t>(
        std::floor(static_cast<double>(difference) / static_cast<double>(generatorCount)));
}

namespace {

// The sort key of one entry and where it stood. std::sort decides every move
// from comparisons of keys alone, so sorting these small records by qem
// permutes a list exactly as sorting its whole entries would.
struct SortKey {
    double qem;
    std::uint32_t at;
};

struct ListScratch {
    std::vector<SortKey> keys;
    std::vector<std::uint32_t> targets;
    std::vector<double> linear;
};

void sortList(AdjacencyMap& adjacency, std::uint32_t source, ListScratch& scratch) {
    const std::uint64_t begin = adjacency.listStart[source];
    const std::uint64_t length = listLength(adjacency, source);
    scratch.keys.clear();
    for (std::uint64_t k = 0; k < length; ++k) {
        scratch.keys.push_back(SortKey{adjacency.entryQem[begin + k], static_cast<std::uint32_t>(k)});
    }
    std::sort(scratch.keys.begin(), scratch.keys.end(),
              [](const SortKey& a, const SortKey& b) { return a.qem < b.qem; });
    scratch.targets.resize(length);
    scratch.linear.resize(length);
    // Targets and linear distances are copied out first, because the write-back below would
    // otherwise overwrite values that a later position still has to read. The qem values need no
    // copy, since the keys hold them.
    for (std::uint64_t k = 0; k < length; ++k) {
        scratch.targets[k] = adjacency.entryTarget[begin + k];
        scratch.linear[k] = adjacency.entryLinear[begin + k];
    }
    for (std::uint64_t k = 0; k < length; ++k) {
        // The three entry arrays must move together. For qem values 5, 2, 4 the sorted keys carry
        // at = 1, 2, 0, so the first place receives the target and linear distance that stood
        // second.
        const std::uint32_t from = scratch.keys[k].at;
        adjacency.entryQem[begin + k] = scratch.keys[k].qem;
        adjacency.entryTarget[begin + k] = scratch.targets[from];
        adjacency.entryLinear[begin + k] = scratch.linear[from];
    }
}

// Fills the coverage sets, sorting each list first when sortFirst.
template <typename Adjacency>
CoverageMap fillCoverageMap(Adjacency& adjacency, std::int32_t generatorCount, unsigned threads, bool sortFirst) {
    CoverageMap coverage;
    const std::size_t sources = sourceCount(adjacency);
    if (sources == 0) return coverage;
    const std::uint64_t neighbourhoodSize = coverageNeighbourhoodSize(sources, generatorCount);
    std::vector<PointSet> sets(sources);
    parallelSlices(sources, threads, [&](std::size_t begin, std::size_t end) {
        ListScratch scratch;
        for (std::size_t s = begin; s < end; ++s) {
            const auto source = static_cast<std::uint32_t>(s);
            // For a const adjacency this branch is discarded at compile time; sortList takes a
            // non-const reference and would not compile there.
            if constexpr (!std::is_const_v<Adjacency>) {
                if (sortFirst) sortList(adjacency, source, scratch);
            }
            // A list can be shorter than the neighbourhood. A target listed twice uses up two of
            // the taken entries but enters the set once, so a set may hold fewer points than
            // taken.
            const std::uint64_t taken = std::min<std::uint64_t>(neighbourhoodSize, listLength(adjacency, source));
            const std::uint64_t first = adjacency.listStart[s];
            for (std::uint64_t k = 0; k < taken; ++k) {
                sets[s].insert(adjacency.targets[adjacency.entryTarget[first + k]]);
            }
        }
    });
    // Inserting into the map is not thread-safe, so it happens here on the calling thread, and the
    // sets are moved rather than copied.
    for (const auto& [point, source] : adjacency.sourceIds) coverage[point] = std::move(sets[source]);
    return coverage;
}

}  // namespace

CoverageMap buildCoverageMap(AdjacencyMap& adjacency, std::int32_t generatorCount, unsigned threads) {
    return fillCoverageMap(adjacency, generatorCount, threads, true);
}

void sortAdjacencyLists(AdjacencyMap& adjacency, unsigned threads) {
    parallelSlices(sourceCount(adjacency), threads, [&](std::size_t begin, std::size_t end) {
        ListScratch scratch;
        for (std::size_t s = begin; s < end; ++s) sortList(adjacency, static_cast<std::uint32_t>(s), scratch);
    });
}

CoverageMap buildCoverageSets(const AdjacencyMap& sortedAdjacency, std::int32_t generatorCount, unsigned threads) {
    return fillCoverageMap(sortedAdjacency, generatorCount, threads, false);
}
