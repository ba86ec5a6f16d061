// The swap-move tabu search: valid placements better than their start,
// and the same trajectory whether counts come from the stored table, in any
// width, or from the bitsets.
#include "optimise/tabu_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "optimise/placement_problem.h"
#include "search/overlap_table.h"

namespace {

// Candidates on a 12 x 12 grid, each covering the points of a square around
// it: neighbours overlap much, distant candidates not at all. coverScale
// multiplies the covered points (each grid point stands for coverScale x
// coverScale of them), which pushes the counts past 255 and into wider tables.
CoverageMap gridCoverage(std::int32_t coverScale, PointList& candidates) {
    CoverageMap coverage;
    for (std::int32_t y = 0; y < 12; ++y) {
        for (std::int32_t x = 0; x < 12; ++x) {
            const Point c{x, y};
            candidates.push_back(c);
            PointSet& set = coverage[c];
            for (std::int32_t dy = -2; dy <= 2; ++dy) {
                for (std::int32_t dx = -2; dx <= 2; ++dx) {
                    for (std::int32_t s = 0; s < coverScale * coverScale; ++s) {
                        set.insert({(x + dx) * coverScale + s % coverScale, (y + dy) * coverScale + s / coverScale});
                    }
                }
            }
        }
    }
    return coverage;
}

PlacementProblem problemOver(const OverlapTable& table, std::uint32_t sensors, const std::vector<std::uint32_t>& kept) {
    PlacementProblem problem;
    problem.table = &table;
    problem.candidateCount = static_cast<std::uint32_t>(table.locations.size());
    problem.sensors = sensors;
    problem.kept = kept;
    problem.isKept.assign(problem.candidateCount, false);
    for (const std::uint32_t k : kept) problem.isKept[k] = true;
    return problem;
}

}  // namespace

TEST(tabu_search, SameTrajectoryFromTableOrBitsetsAndNeverWorseThanTheStart) {
    const struct {
        std::int32_t coverScale;  // 1: 8-bit counts, 4: 16-bit counts
        std::uint32_t sensors;
        std::vector<std::uint32_t> kept;
    } cases[] = {{1, 6, {}}, {1, 9, {0, 143}}, {4, 8, {70}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.coverScale) + ", " + std::to_string(c.sensors) + " sensors");
        PointList candidates;
        const CoverageMap coverage = gridCoverage(c.coverScale, candidates);
        const OverlapTable stored = buildOverlapTable(coverage, candidates);
        const OverlapTable bitsetsOnly = buildOverlapTable(coverage, candidates, 0);
        ASSERT_EQ(stored.counts8.empty(), c.coverScale != 1);
        ASSERT_TRUE(bitsetsOnly.counts8.empty() && bitsetsOnly.counts16.empty() && bitsetsOnly.counts32.empty());
        const PlacementProblem fromTable = problemOver(stored, c.sensors, c.kept);
        const PlacementProblem fromBitsets = problemOver(bitsetsOnly, c.sensors, c.kept);

        // A crowded start: the kept, then the lowest other indices (one corner).
        std::vector<std::uint32_t> start = c.kept;
        for (std::uint32_t v = 0; start.size() < c.sensors; ++v) {
            if (std::find(start.begin(), start.end(), v) == start.end()) start.push_back(v);
        }
        const PlacementScore startScore = scoreOf(fromTable, start);
        for (const std::uint64_t seed : {1u, 7u}) {
            WorkLimit limit = startWorkLimit(600.0);
            const TabuBudget budget{3000, 1000};
            const TabuOutcome lowered = lowerMaximum(fromTable, start, 0, budget, seed, limit, {});
            const TabuOutcome loweredAgain = lowerMaximum(fromBitsets, start, 0, budget, seed, limit, {});
            EXPECT_EQ(lowered.best, loweredAgain.best);
            EXPECT_EQ(lowered.iterations, loweredAgain.iterations);
            EXPECT_LT(lowered.bestScore.maximum, startScore.maximum);
            EXPECT_EQ(lowered.bestScore, scoreOf(fromTable, lowered.best));

            std::vector<std::uint32_t> sorted = lowered.best;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
            for (const std::uint32_t k : c.kept) EXPECT_NE(std::find(sorted.begin(), sorted.end(), k), sorted.end());
        }
    }
}
