// The search for a placement with pairwise disjoint sets: its answers against
// the clique search at threshold 0 (itself checked against exhaustive search),
// a loosened hole count caught, its witnesses, its cuts, and the bound it
// gives the optimiser where the clique search runs out of budget.
#include "optimise/disjoint_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "optimise/clique_search.h"
#include "optimise/optimiser.h"
#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"
#include "search/overlap_table.h"
#include "support/grid_rows.h"
#include "support/prepared_graph.h"

namespace {

// Near-disc sets, as on a terrain.
PreparedGraph gridGraph(std::int32_t width, std::int32_t height, std::int32_t sensors, std::uint64_t seed) {
    return prepareGraph(gridRows(width, height, seed, 1000), sensors);
}

// Random points with distances from a few values and some rows missing:
// sets of uneven sizes, unlike any terrain, where placements that leave the
// most contested point uncovered are common.
PreparedGraph randomGraph(std::size_t pointCount, std::int32_t sensors, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    PointList points;
    for (std::size_t k = 0; k < pointCount; ++k) points.push_back(Point{static_cast<std::int32_t>(k), 0});
    const double distances[] = {1.0, 2.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    DistanceRows rows;
    for (const Point& from : points) {
        for (const Point& to : points) {
            if (from != to && random() % 100 < 80) rows.push_back({from, to, distances[random() % 7], 1.0});
        }
    }
    return prepareGraph(rows, sensors);
}

struct Problem {
    OverlapTable table;
    PlacementProblem problem;
};

// Every source point a candidate, the first `kept` of them (in rank order) kept.
void buildProblem(Problem& built, const PreparedGraph& graph, const PointList& candidates, std::int32_t sensors,
                  std::size_t kept) {
    built.table = buildOverlapTable(graph.coverage, candidates);
    built.problem.table = &built.table;
    built.problem.candidateCount = static_cast<std::uint32_t>(candidates.size());
    built.problem.sensors = static_cast<std::uint32_t>(sensors);
    built.problem.isKept.assign(candidates.size(), false);
    for (std::size_t k = 0; k < kept; ++k) {
        const std::uint32_t id = locationId(built.table, candidates[k * 7 % candidates.size()]);
        if (built.problem.isKept[id]) continue;
        built.problem.kept.push_back(id);
        built.problem.isKept[id] = true;
    }
}

PointList everySource(const PreparedGraph& graph) {
    PointList candidates;
    for (const RankedPoint& r : graph.ranked) candidates.push_back(r.point);
    return candidates;
}

}  // namespace

// Grids from tight (no disjoint placement) to loose (many), and random sets,
// with kept candidates: the answer is the clique search's, every witness is
// a sound placement, and two deliberate faults each answer none wrongly on
// some case: a search that needs one point more than it may, and one that
// never leaves a point uncovered.
TEST(disjointSearch, AgreesWithTheCliqueSearchAtThresholdZeroAndBrokenSearchesAreCaught) {
    const struct {
        std::int32_t width, height, sensors;  // height 0: random sets over width points
        std::size_t kept;
    } cases[] = {{6, 6, 3, 0},  {6, 6, 4, 0},  {6, 6, 5, 1},  {7, 7, 4, 0},   {7, 7, 6, 2},    {8, 6, 4, 1},
                 {8, 8, 5, 0},  {8, 8, 7, 0},  {9, 7, 6, 2},  {10, 10, 8, 0}, {10, 10, 10, 1}, {12, 9, 9, 0},
                 {16, 0, 3, 0}, {20, 0, 3, 1}, {20, 0, 4, 0}, {24, 0, 4, 0},  {24, 0, 5, 1},   {28, 0, 5, 0},
                 {30, 0, 6, 0}, {30, 0, 4, 2}, {36, 0, 6, 0}, {40, 0, 5, 0}};
    int found = 0;
    int none = 0;
    int wrongWhenLoosened = 0;
    int wrongWhenNeverUncovered = 0;
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.sensors) +
                         " sensors, " + std::to_string(c.kept) + " kept, seed " + std::to_string(seed));
            const PreparedGraph graph = c.height > 0 ? gridGraph(c.width, c.height, c.sensors, seed)
                                                     : randomGraph(static_cast<std::size_t>(c.width), c.sensors, seed);
            Problem built;
            buildProblem(built, graph, everySource(graph), c.sensors, c.kept);
            const PlacementProblem& problem = built.problem;
            WorkLimit limit = startWorkLimit(600.0);
            const CliqueOutcome truth = placementWithin(problem, 0, std::uint64_t{1} << 40, limit);
            ASSERT_NE(truth.answer, CliqueAnswer::unknown);
            // Every case, also those whose sets are small against the holes allowed.
            DisjointSearchOptions everywhere;
            everywhere.anyHoleCount = true;
            const DisjointOutcome outcome = disjointPlacement(problem, std::uint64_t{1} << 40, limit, everywhere);
            ASSERT_NE(outcome.answer, CliqueAnswer::unknown);
            EXPECT_EQ(outcome.answer, truth.answer);
            if (outcome.answer == CliqueAnswer::found) {
                ++found;
                ASSERT_EQ(outcome.members.size(), problem.sensors);
                EXPECT_TRUE(std::equal(problem.kept.begin(), problem.kept.end(), outcome.members.begin()));
                std::vector<std::uint32_t> sorted = outcome.members;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
                EXPECT_EQ(scoreOf(problem, outcome.members).maximum, 0u);
            } else {
                ++none;
            }
            DisjointSearchOptions loosened = everywhere;
            loosened.holesDenied = 1;
            const DisjointOutcome broken = disjointPlacement(problem, std::uint64_t{1} << 40, limit, loosened);
            if (broken.answer != truth.answer) ++wrongWhenLoosened;
            DisjointSearchOptions coverAll = everywhere;
            coverAll.neverLeaveUncovered = true;
            const DisjointOutcome greedy = disjointPlacement(problem, std::uint64_t{1} << 40, limit, coverAll);
            if (greedy.answer != truth.answer) ++wrongWhenNeverUncovered;
        }
    }
    // The cases reach both answers, and the faults show.
    EXPECT_GT(found, 5);
    EXPECT_GT(none, 5);
    EXPECT_GT(wrongWhenLoosened, 0) << "a search needing one point too many went unnoticed";
    EXPECT_GT(wrongWhenNeverUncovered, 0) << "a search that never leaves a point uncovered went unnoticed";
}

// Out of work or time it answers unknown, never a guess; a candidate that
// covers nothing (which would meet no other) leaves the search undecided,
// and so do sets small against the points allowed bare.
TEST(disjointSearch, CutShortOrWithACandidateCoveringNothingItAnswersUnknown) {
    const PreparedGraph graph = gridGraph(10, 10, 9, 4);
    Problem built;
    buildProblem(built, graph, everySource(graph), 9, 0);
    WorkLimit limit = startWorkLimit(600.0);
    DisjointSearchOptions everywhere;  // 10 points a set and 10 allowed bare: searched only when told to
    everywhere.anyHoleCount = true;
    const DisjointOutcome full = disjointPlacement(built.problem, std::uint64_t{1} << 40, limit, everywhere);
    ASSERT_NE(full.answer, CliqueAnswer::unknown);
    ASSERT_GT(full.nodes, 1u);
    const DisjointOutcome cut = disjointPlacement(built.problem, full.work / 2, limit, everywhere);
    EXPECT_EQ(cut.answer, CliqueAnswer::unknown);
    EXPECT_TRUE(cut.members.empty());

    WorkLimit over = startWorkLimit(0.0);
    const DisjointOutcome late = disjointPlacement(built.problem, std::uint64_t{1} << 40, over, everywhere);
    EXPECT_EQ(late.answer, CliqueAnswer::unknown);
    EXPECT_TRUE(late.timedOut);

    PointList withStranger = everySource(graph);
    withStranger.push_back(Point{1000, 1000});  // not a source point: its set is empty
    Problem stranger;
    buildProblem(stranger, graph, withStranger, 9, 0);
    EXPECT_EQ(disjointPlacement(stranger.problem, std::uint64_t{1} << 40, limit).answer, CliqueAnswer::unknown);

    // 144 points and 12 sensors: sets of 11 points, 12 of them allowed bare.
    // Unknown at once by default, with no node searched; told to search
    // anyway, it agrees with the clique search.
    const PreparedGraph flat = gridGraph(12, 12, 12, 2);
    Problem small;
    buildProblem(small, flat, everySource(flat), 12, 0);
    const DisjointOutcome skipped = disjointPlacement(small.problem, std::uint64_t{1} << 40, limit);
    EXPECT_EQ(skipped.answer, CliqueAnswer::unknown);
    EXPECT_EQ(skipped.nodes, 0u);
    const CliqueOutcome truth = placementWithin(small.problem, 0, std::uint64_t{1} << 40, limit);
    ASSERT_NE(truth.answer, CliqueAnswer::unknown);
    const DisjointOutcome searched = disjointPlacement(small.problem, std::uint64_t{1} << 40, limit, everywhere);
    EXPECT_EQ(searched.answer, truth.answer);
}

// On a 40 x 40 grid with 20 sensors, the clique search cannot settle
// threshold 0 on a small proof budget; the disjoint search shows that no
// placement has a largest count of 0, which the optimiser reports as its
// bound, the same on one thread and two.
TEST(disjointSearch, RaisesTheOptimisersBoundWhereTheCliqueSearchRunsOut) {
    const std::int32_t sensors = 20;
    const PreparedGraph graph = gridGraph(40, 40, sensors, 9);
    OptimiserInput input;
    input.generatorCount = sensors;
    input.neighbourhoodSize = graph.neighbourhoodSize;
    input.candidates = everySource(graph);
    input.budgets.proofWork = 20000000;
    input.budgets.exactSumWork = 20000;
    input.budgets.sumIterations = 20000;
    input.timeLimitSeconds = 600.0;
    OptimiserInput without = input;
    without.budgets.disjointWork = 0;
    const OptimiserResult before = optimisePlacement(graph.coverage, without);
    EXPECT_EQ(before.lowerBoundCount, 0u);
    EXPECT_GT(before.maximumCount, 0u);
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        input.threads = threads;
        const OptimiserResult after = optimisePlacement(graph.coverage, input);
        EXPECT_GE(after.lowerBoundCount, 1u);
        EXPECT_LE(after.lowerBoundCount, after.maximumCount);
        EXPECT_DOUBLE_EQ(after.lowerBound,
                         static_cast<double>(after.lowerBoundCount) / static_cast<double>(input.neighbourhoodSize));
    }
}
