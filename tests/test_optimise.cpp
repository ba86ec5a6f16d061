// The placement optimiser against exhaustive search on small graphs: its
// placement, figures and bound; the exact search's bounds, sound and (when
// broken on purpose) caught; the same answer on one and two threads; budget
// and clock cuts and stop requests; candidates and input checks.
#include "optimise/optimiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "optimise/clique_search.h"
#include "optimise/placement_problem.h"
#include "optimise/sum_search.h"
#include "optimise/work_limit.h"
#include "prep/adjacency.h"
#include "prep/coverage.h"
#include "search/overlap_table.h"
#include "support/grid_rows.h"
#include "support/prepared_graph.h"

namespace {

using Graph = PreparedGraph;

Graph prepare(const DistanceRows& rows, std::int32_t sensors) { return prepareGraph(rows, sensors); }

// Counted straight from the coverage sets, independently of the optimiser's table.
std::uint32_t commonPoints(const Graph& graph, const Point& a, const Point& b) {
    const auto setA = graph.coverage.find(a);
    const auto setB = graph.coverage.find(b);
    if (setA == graph.coverage.end() || setB == graph.coverage.end()) return 0;
    std::uint32_t count = 0;
    for (const Point& p : setA->second) count += static_cast<std::uint32_t>(setB->second.count(p));
    return count;
}

struct Score {
    std::uint32_t maximum = 0;
    std::uint64_t sum = 0;
};

bool better(const Score& a, const Score& b) { return a.maximum != b.maximum ? a.maximum < b.maximum : a.sum < b.sum; }

Score scoreOf(const Graph& graph, const PointList& placement) {
    Score score;
    for (std::size_t i = 0; i < placement.size(); ++i) {
        for (std::size_t j = i + 1; j < placement.size(); ++j) {
            const std::uint32_t count = commonPoints(graph, placement[i], placement[j]);
            score.maximum = std::max(score.maximum, count);
            score.sum += count;
        }
    }
    return score;
}

// The best and the worst score over every placement of `sensors` distinct
// candidates that holds the kept ones, and a placement with the worst.
struct Exhaustive {
    Score best{~0u, ~std::uint64_t{0}};
    Score worst;
    PointList worstPlacement;
    std::vector<std::uint64_t> smallestSumAt;  // per largest count: the smallest sum of a placement with it
    // The smallest sum of the placements whose largest count is at most threshold.
    std::uint64_t smallestSumWithin(std::uint32_t threshold) const {
        std::uint64_t smallest = ~std::uint64_t{0};
        for (std::size_t t = 0; t < smallestSumAt.size() && t <= threshold; ++t)
            smallest = std::min(smallest, smallestSumAt[t]);
        return smallest;
    }
};

Exhaustive exhaustive(const Graph& graph, const PointList& candidates, const PointList& kept, std::size_t sensors) {
    const std::size_t n = candidates.size();
    std::vector<std::uint32_t> counts(n * n);
    std::vector<bool> isKept(n, false);
    for (std::size_t a = 0; a < n; ++a) {
        isKept[a] = std::find(kept.begin(), kept.end(), candidates[a]) != kept.end();
        for (std::size_t b = 0; b < n; ++b) counts[a * n + b] = commonPoints(graph, candidates[a], candidates[b]);
    }
    Exhaustive result;
    std::vector<bool> pick(n, false);
    std::fill(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(sensors), true);
    std::vector<std::size_t> members;
    do {
        members.clear();
        for (std::size_t k = 0; k < n; ++k) {
            if (pick[k]) members.push_back(k);
        }
        std::size_t keptIn = 0;
        for (const std::size_t m : members) keptIn += isKept[m] ? 1 : 0;
        if (keptIn != kept.size()) continue;
        Score score;
        for (std::size_t i = 0; i < sensors; ++i) {
            for (std::size_t j = i + 1; j < sensors; ++j) {
                score.maximum = std::max(score.maximum, counts[members[i] * n + members[j]]);
                score.sum += counts[members[i] * n + members[j]];
            }
        }
        if (better(score, result.best)) result.best = score;
        if (result.smallestSumAt.size() <= score.maximum) result.smallestSumAt.resize(score.maximum + 1, ~0ull);
        result.smallestSumAt[score.maximum] = std::min(result.smallestSumAt[score.maximum], score.sum);
        if (result.worstPlacement.empty() || better(result.worst, score)) {
            result.worst = score;
            result.worstPlacement.clear();
            for (const std::size_t m : members) result.worstPlacement.push_back(candidates[m]);
        }
    } while (std::prev_permutation(pick.begin(), pick.end()));
    return result;
}

std::string text(const PointList& points) {
    std::string s;
    for (const Point& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// A complete-ish directed graph on random points of a small window, with
// distances from a few values (so that sorts meet ties) and some self rows.
DistanceRows randomRows(std::mt19937_64& random, std::size_t pointCount, PointList& points) {
    const auto width = static_cast<std::int32_t>(3 + pointCount / 3);
    while (points.size() < pointCount) {
        const Point p{static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(width)) - 2,
                      static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(width))};
        if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
    }
    const double distances[] = {1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 5.0};
    DistanceRows rows;
    for (const Point& from : points) {
        for (const Point& to : points) {
            if (from == to) {
                if (random() % 5 == 0) rows.push_back({from, to, 0.5, 0.0});
            } else if (random() % 100 < 85) {
                rows.push_back({from, to, distances[random() % 7], 1.0});
            }
        }
        rows.push_back({from, points[(&from - points.data() + 1) % points.size()], 6.0, 1.0});
    }
    return rows;
}

void expectSameFigures(const Graph& graph, const OptimiserResult& result, const PointList& candidates,
                       const PointList& kept, std::size_t sensors) {
    ASSERT_EQ(result.placement.size(), sensors);
    EXPECT_TRUE(isValidPlacement(result.placement, static_cast<std::int32_t>(sensors), candidates, kept));
    // Kept first in their order, then the others in candidate order.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), result.placement.begin()));
    std::vector<std::ptrdiff_t> ranks;
    for (auto it = result.placement.begin() + static_cast<std::ptrdiff_t>(kept.size()); it != result.placement.end();
         ++it) {
        ranks.push_back(std::find(candidates.begin(), candidates.end(), *it) - candidates.begin());
    }
    EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));

    const Score score = scoreOf(graph, result.placement);
    const double k = static_cast<double>(graph.neighbourhoodSize);
    EXPECT_EQ(result.maximumCount, score.maximum);
    EXPECT_EQ(result.countSum, score.sum);
    EXPECT_EQ(result.maximumOverlap, static_cast<double>(score.maximum) / k);
    double total = 0.0;
    double pairs = 0.0;
    for (std::size_t i = 0; i < sensors; ++i) {
        for (std::size_t j = i + 1; j < sensors; ++j) {
            total += static_cast<double>(commonPoints(graph, result.placement[i], result.placement[j])) / k;
            pairs += 1.0;
        }
    }
    EXPECT_EQ(result.meanOverlap, total / pairs);
    EXPECT_LE(result.lowerBoundCount, result.maximumCount);
    EXPECT_EQ(result.lowerBound, static_cast<double>(result.lowerBoundCount) / k);
    EXPECT_EQ(result.provenOptimal, result.lowerBoundCount == result.maximumCount);
    EXPECT_LE(result.sumLowerBound, result.countSum);
    if (result.sumProvenOptimal) {
        EXPECT_EQ(result.sumLowerBound, result.countSum);
    }
    if (result.sumLowerBound == result.countSum) {
        EXPECT_EQ(result.meanLowerBound, result.meanOverlap);
    } else {
        EXPECT_EQ(result.meanLowerBound, static_cast<double>(result.sumLowerBound) / k / pairs);
    }
}

}  // namespace

TEST(optimise, FindsAndProvesTheExhaustiveOptimumOnSmallGraphs) {
    const struct {
        std::size_t points;
        std::int32_t sensors;
        std::size_t kept;
        bool boundary;
    } cases[] = {
        {8, 2, 0, false},  {10, 4, 0, false}, {14, 3, 0, false}, {20, 4, 0, false}, {16, 3, 1, false},
        {20, 4, 2, false}, {12, 4, 4, false}, {18, 3, 0, true},  {20, 4, 1, true},  {24, 4, 0, true},
        {22, 2, 2, true},  {40, 5, 0, false}, {36, 6, 1, true},
    };
    int sumsCutShort = 0;
    int sumBoundsAboveKept = 0;
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.sensors) + " sensors, " +
                         std::to_string(c.kept) + " kept, boundary " + std::to_string(c.boundary) + ", seed " +
                         std::to_string(seed));
            std::mt19937_64 random(seed);
            PointList points;
            const DistanceRows rows = randomRows(random, c.points, points);
            const Graph graph = prepare(rows, c.sensors);
            PointList boundary;
            if (c.boundary) {
                // About two thirds of the points, a repeat and two points outside the graph.
                for (const Point& p : points) {
                    if (random() % 3 != 0) boundary.push_back(p);
                }
                boundary.push_back(boundary.front());
                boundary.insert(boundary.begin() + 1, Point{-50, 7});
                boundary.push_back(Point{99, 99});
            }
            const PointList candidates = optimiserCandidates(graph.ranked, graph.adjacency, c.boundary, boundary);
            const auto sensors = static_cast<std::size_t>(c.sensors);
            ASSERT_GE(candidates.size(), sensors);
            PointList kept = candidates;
            std::shuffle(kept.begin(), kept.end(), random);
            kept.resize(c.kept);

            const Exhaustive truth = exhaustive(graph, candidates, kept, sensors);
            // Short swap searches (the defaults only run longer), and none at
            // all: then the exact phases alone must get from the worst
            // placement to the optimum.
            OptimiserBudgets shortSwaps;
            shortSwaps.improveIterations = 3000;
            shortSwaps.improveStall = 1000;
            shortSwaps.sumIterations = 1000;
            shortSwaps.sumStall = 500;
            auto inputWith = [&](const OptimiserBudgets& budgets) {
                OptimiserInput input;
                input.generatorCount = c.sensors;
                input.neighbourhoodSize = graph.neighbourhoodSize;
                input.candidates = candidates;
                input.kept = kept;
                input.start = truth.worstPlacement;
                input.budgets = budgets;
                return input;
            };
            OptimiserBudgets exactOnly;
            exactOnly.improveIterations = 0;
            exactOnly.sumIterations = 0;
            for (const OptimiserBudgets& budgets : {shortSwaps, exactOnly}) {
                SCOPED_TRACE(budgets.improveIterations == 0 ? "exact phases only" : "short swap searches");
                const OptimiserInput input = inputWith(budgets);
                const OptimiserResult result = optimisePlacement(graph.coverage, input);
                expectSameFigures(graph, result, candidates, kept, sensors);
                EXPECT_EQ(result.maximumCount, truth.best.maximum);
                EXPECT_EQ(result.countSum, truth.best.sum);
                EXPECT_EQ(result.lowerBoundCount, truth.best.maximum);
                EXPECT_TRUE(result.provenOptimal);
                EXPECT_TRUE(result.sumProvenOptimal);
                EXPECT_EQ(result.sumLowerBound, truth.best.sum);
                EXPECT_EQ(result.stoppedBy, "proof");
                EXPECT_EQ(text(optimisePlacement(graph.coverage, input).placement), text(result.placement));
            }
            // The count-sum phase cut short: what it reports of the sum is a
            // bound no placement within the largest count found beats.
            for (const std::uint64_t work : {30, 300, 3000}) {
                SCOPED_TRACE("exact count-sum search of " + std::to_string(work) + " units");
                OptimiserInput input = inputWith(exactOnly);
                input.budgets.exactSumWork = work;
                const OptimiserResult result = optimisePlacement(graph.coverage, input);
                expectSameFigures(graph, result, candidates, kept, sensors);
                EXPECT_LE(result.sumLowerBound, truth.smallestSumWithin(result.maximumCount));
                if (!result.sumProvenOptimal) {
                    ++sumsCutShort;
                    if (result.sumLowerBound > scoreOf(graph, kept).sum) ++sumBoundsAboveKept;
                }
            }
        }
    }
    // Some cuts leave the sum unproven with a bound that says more than the
    // kept pairs do, so the comparison has teeth.
    EXPECT_GT(sumsCutShort, 20);
    EXPECT_GT(sumBoundsAboveKept, 10);
}

// Every point's nearest neighbours lie among six hub points, so that any two
// coverage sets share points and no placement is free of overlap.
TEST(optimise, CutShortItKeepsAValidStartAndClaimsNoProof) {
    std::mt19937_64 random(7);
    PointList points;
    for (std::int32_t k = 0; k < 24; ++k) points.push_back(Point{k % 6, k / 6});
    DistanceRows rows;
    for (const Point& from : points) {
        for (const Point& to : points) {
            if (from == to) continue;
            const bool hub = to.y == 0;
            rows.push_back({from, to, hub ? 1.0 + static_cast<double>(random() % 2) : 10.0, 1.0});
        }
    }
    const std::int32_t sensors = 4;
    const Graph graph = prepare(rows, sensors);
    const PointList candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
    const Exhaustive truth = exhaustive(graph, candidates, {}, sensors);
    ASSERT_GT(truth.best.maximum, 0u);

    OptimiserBudgets noWork;
    noWork.improveIterations = 0;
    noWork.proofWork = 0;
    noWork.sumIterations = 0;
    noWork.exactSumWork = 0;
    OptimiserBudgets fewNodes;
    fewNodes.improveIterations = 2;
    fewNodes.proofWork = 1;
    fewNodes.sumIterations = 2;
    fewNodes.exactSumWork = 1;
    const struct {
        const char* name;
        OptimiserBudgets budgets;
        double seconds;
        const char* stoppedBy;
    } cases[] = {
        {"no work at all", noWork, 60.0, "work budget"},
        {"one proof node", fewNodes, 60.0, "work budget"},
        {"no time", OptimiserBudgets{}, 0.0, "time limit"},
        {"defaults", OptimiserBudgets{}, 60.0, "proof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptimiserInput input;
        input.generatorCount = sensors;
        input.neighbourhoodSize = graph.neighbourhoodSize;
        input.candidates = candidates;
        input.start = truth.worstPlacement;
        input.budgets = c.budgets;
        input.timeLimitSeconds = c.seconds;
        std::vector<std::string> phases;
        std::vector<double> percents;
        input.progress = [&](const char* phase, double percent) {
            if (phases.empty() || phases.back() != phase) phases.push_back(phase);
            percents.push_back(percent);
        };
        const OptimiserResult result = optimisePlacement(graph.coverage, input);
        expectSameFigures(graph, result, candidates, {}, sensors);
        EXPECT_EQ(phases, (std::vector<std::string>{"improving", "proving", "reducing the mean"}));
        for (const double percent : percents) {
            EXPECT_GE(percent, 0.0);
            EXPECT_LE(percent, 100.0);
        }
        EXPECT_EQ(result.stoppedBy, c.stoppedBy);
        EXPECT_LE(result.lowerBoundCount, truth.best.maximum);
        EXPECT_LE(result.sumLowerBound, truth.smallestSumWithin(result.maximumCount));
        EXPECT_FALSE(better(truth.worst, scoreOf(graph, result.placement)));
        if (std::string(c.stoppedBy) != "proof") {
            EXPECT_FALSE(result.provenOptimal);
            EXPECT_FALSE(result.sumProvenOptimal);  // the exact count-sum search was cut short or never ran
        } else {
            EXPECT_EQ(result.maximumCount, truth.best.maximum);
            EXPECT_EQ(result.countSum, truth.best.sum);
            EXPECT_TRUE(result.sumProvenOptimal);
        }
    }
}

// Every threshold from 0 to the largest count of a small graph: the exact
// search finds a placement within it exactly when exhaustive search does, with
// the colouring bound alone, with the cover bound tried first, after a short
// search, on two threads, and when cut short by its budget and resumed after
// the root branches it settled. Each bound made one vertex too optimistic,
// and a resumption one branch too late (deliberate faults), must be caught by
// the same comparison on some case.
TEST(optimise, ExactSearchBoundsAgreeWithExhaustiveSearchAndABrokenBoundIsCaught) {
    struct Variant {
        const char* name;
        CliqueSearchOptions options;
        bool sound;
        int wrongAnswers = 0;
        // When set: first a search with only this share of the words the
        // colouring bound alone takes, then, when it ends undecided, one
        // resumed after its settled branches (plus skip).
        double cutAt = 0.0;
        std::size_t skip = 0;
        int resumedAfterSettled = 0;
    };
    std::vector<Variant> variants;
    {
        CliqueSearchOptions colouringOnly;
        colouringOnly.coverBound = false;
        CliqueSearchOptions coverFirst;
        coverFirst.shortSearchFirst = false;
        CliqueSearchOptions defaults;
        CliqueSearchOptions twoThreads;
        twoThreads.threads = 2;
        twoThreads.shortSearchFirst = false;
        CliqueSearchOptions brokenColouring = colouringOnly;
        brokenColouring.colouringOverclaim = 1;
        CliqueSearchOptions brokenCover = coverFirst;
        brokenCover.coverOverclaim = 1;
        CliqueSearchOptions coversEverywhere = coverFirst;
        coversEverywhere.nodeCoverDepth = 100;
        coversEverywhere.nodeCoverMinimum = 3;
        coversEverywhere.nodeCoverBranches = 1;
        CliqueSearchOptions coversEverywhereOnTwoThreads = coversEverywhere;
        coversEverywhereOnTwoThreads.threads = 2;
        CliqueSearchOptions noNodeCovers = coverFirst;
        noNodeCovers.nodeCoverDepth = 0;
        CliqueSearchOptions brokenNodeCovers = coversEverywhere;
        brokenNodeCovers.nodeCoverOverclaim = 1;
        variants = {{"colouring bound only", colouringOnly, true},
                    {"cover bound first", coverFirst, true},
                    {"short search, then cover bound", defaults, true},
                    {"two threads", twoThreads, true},
                    {"colouring bound one too high", brokenColouring, false},
                    {"cover bound one too high", brokenCover, false},
                    {"covers at every node", coversEverywhere, true},
                    {"covers at every node on two threads", coversEverywhereOnTwoThreads, true},
                    {"cover bound at the root only", noNodeCovers, true},
                    {"node covers one too high", brokenNodeCovers, false}};
        CliqueSearchOptions colouringOnTwoThreads = colouringOnly;
        colouringOnTwoThreads.threads = 2;
        for (const double cut : {0.5, 0.8, 0.95}) {
            variants.push_back({"cut short and resumed", colouringOnly, true, 0, cut, 0});
            variants.push_back({"cut short and resumed on two threads", colouringOnTwoThreads, true, 0, cut, 0});
            variants.push_back({"resumed one branch too late", colouringOnly, false, 0, cut, 1});
        }
        // On graphs this small the covers at every node finish within any of
        // these cuts: the resumption after the root's cover is tested without them.
        variants.push_back({"cut short and resumed, cover bound first", noNodeCovers, true, 0, 0.9, 0});
    }
    const struct {
        std::size_t points;
        std::int32_t sensors;
        std::size_t kept;
    } cases[] = {{12, 3, 0}, {16, 4, 0}, {20, 5, 0}, {22, 4, 1}, {26, 6, 0}, {30, 5, 2}, {24, 7, 0}, {28, 6, 1}};
    int thresholdsTried = 0;
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            std::mt19937_64 random(seed * 31 + c.points);
            PointList points;
            const Graph graph = prepare(randomRows(random, c.points, points), c.sensors);
            const PointList candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
            PointList kept = candidates;
            std::shuffle(kept.begin(), kept.end(), random);
            kept.resize(c.kept);
            const auto sensors = static_cast<std::size_t>(c.sensors);
            const Exhaustive truth = exhaustive(graph, candidates, kept, sensors);

            const OverlapTable table = buildOverlapTable(graph.coverage, candidates);
            PlacementProblem problem;
            problem.table = &table;
            problem.candidateCount = static_cast<std::uint32_t>(candidates.size());
            problem.sensors = static_cast<std::uint32_t>(sensors);
            problem.isKept.assign(candidates.size(), false);
            for (const Point& p : kept) {
                problem.kept.push_back(locationId(table, p));
                problem.isKept[problem.kept.back()] = true;
            }
            for (std::uint32_t threshold = 0; threshold <= truth.worst.maximum; ++threshold) {
                ++thresholdsTried;
                const bool exists = threshold >= truth.best.maximum;
                std::uint64_t fullWork = 0;  // of the first variant, the colouring bound alone
                for (Variant& variant : variants) {
                    SCOPED_TRACE(std::string(variant.name) + ", " + std::to_string(c.points) + " points, " +
                                 std::to_string(sensors) + " sensors, seed " + std::to_string(seed) + ", threshold " +
                                 std::to_string(threshold));
                    WorkLimit limit = startWorkLimit(600.0);
                    CliqueOutcome outcome;
                    if (variant.cutAt > 0) {
                        const auto cut = static_cast<std::uint64_t>(variant.cutAt * static_cast<double>(fullWork));
                        outcome = placementWithin(problem, threshold, std::max<std::uint64_t>(cut, 1), limit, {},
                                                  variant.options);
                    }
                    if (outcome.answer == CliqueAnswer::unknown) {
                        CliqueSearchOptions options = variant.options;
                        if (variant.cutAt > 0) {
                            options.firstBranch = outcome.branchesSettled + variant.skip;
                            if (outcome.branchesSettled > 0) ++variant.resumedAfterSettled;
                        }
                        outcome = placementWithin(problem, threshold, std::uint64_t{1} << 40, limit, {}, options);
                    }
                    ASSERT_NE(outcome.answer, CliqueAnswer::unknown);
                    if (fullWork == 0) fullWork = outcome.work;
                    const bool found = outcome.answer == CliqueAnswer::found;
                    if (found != exists) ++variant.wrongAnswers;
                    if (variant.sound) {
                        EXPECT_EQ(found, exists);
                    }
                    if (found) {
                        // A sound witness whatever the bounds: the kept first, N distinct, all within.
                        ASSERT_EQ(outcome.members.size(), sensors);
                        EXPECT_TRUE(std::equal(problem.kept.begin(), problem.kept.end(), outcome.members.begin()));
                        std::vector<std::uint32_t> sorted = outcome.members;
                        std::sort(sorted.begin(), sorted.end());
                        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
                        EXPECT_LE(scoreOf(problem, outcome.members).maximum, threshold);
                    }
                }
            }
        }
    }
    EXPECT_GT(thresholdsTried, 100);
    for (const Variant& variant : variants) {
        if (variant.cutAt > 0 && variant.skip == 0) {
            EXPECT_GT(variant.resumedAfterSettled, 0) << variant.name << ": no cut left settled branches to skip";
        }
        if (variant.sound) {
            EXPECT_EQ(variant.wrongAnswers, 0) << variant.name;
        } else {
            EXPECT_GT(variant.wrongAnswers, 0) << variant.name << ": the broken bound went unnoticed";
        }
    }
}

namespace {

// A graph whose proofs take some work: a 9 x 9 grid, every point keeping all
// others at their squared distances, with light noise so that sorts meet few
// ties.
Graph gridGraph(std::int32_t sensors) { return prepare(gridRows(9, 9, 5, 100), sensors); }

OptimiserInput gridInput(const Graph& graph, std::int32_t sensors) {
    OptimiserInput input;
    input.generatorCount = sensors;
    input.neighbourhoodSize = graph.neighbourhoodSize;
    input.candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
    return input;
}

}  // namespace

// The answer, the bound and what stopped the run depend on the input and the
// budgets only: one thread and two give the same, also when a budget cuts the
// proof or the tabu search short.
TEST(optimise, OneAndTwoThreadsGiveTheSameResult) {
    const struct {
        std::int32_t sensors;
        std::uint64_t proofWork;
        std::uint64_t improveIterations;
    } cases[] = {
        {6, OptimiserBudgets{}.proofWork, 2000},
        {8, OptimiserBudgets{}.proofWork, 0},
        {8, 200000, 0},
        {10, 3000000, 500},
        {12, 20000000, 0},
        {12, 1000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensors) + " sensors, proof work " + std::to_string(c.proofWork));
        const Graph graph = gridGraph(c.sensors);
        OptimiserInput input = gridInput(graph, c.sensors);
        input.budgets.proofWork = c.proofWork;
        input.budgets.improveIterations = c.improveIterations;
        input.timeLimitSeconds = 600.0;
        input.threads = 1;
        const OptimiserResult one = optimisePlacement(graph.coverage, input);
        input.threads = 2;
        const OptimiserResult two = optimisePlacement(graph.coverage, input);
        expectSameFigures(graph, one, input.candidates, {}, static_cast<std::size_t>(c.sensors));
        EXPECT_EQ(text(one.placement), text(two.placement));
        EXPECT_EQ(one.maximumCount, two.maximumCount);
        EXPECT_EQ(one.countSum, two.countSum);
        EXPECT_EQ(one.lowerBoundCount, two.lowerBoundCount);
        EXPECT_EQ(one.provenOptimal, two.provenOptimal);
        EXPECT_EQ(one.stoppedBy, two.stoppedBy);
        EXPECT_NE(one.stoppedBy, "time limit");
    }
}

// The sparse counts (used where the square table exceeds its budget) give
// the same answer as the square table, on one thread and two, also with kept
// locations and when budgets cut the phases short.
TEST(optimise, SparseCountsGiveTheSameResultAsTheSquareTable) {
    const struct {
        std::int32_t sensors;
        std::uint64_t proofWork;
        std::uint64_t improveIterations;
        bool keep;
    } cases[] = {
        {6, OptimiserBudgets{}.proofWork, 2000, false},
        {8, 200000, 0, false},
        {10, 3000000, 500, true},
        {12, 1000, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensors) + " sensors, proof work " + std::to_string(c.proofWork));
        const Graph graph = gridGraph(c.sensors);
        OptimiserInput input = gridInput(graph, c.sensors);
        input.budgets.proofWork = c.proofWork;
        input.budgets.improveIterations = c.improveIterations;
        input.timeLimitSeconds = 600.0;
        if (c.keep) input.kept = {input.candidates[3], input.candidates[40]};
        input.threads = 1;
        const OptimiserResult square = optimisePlacement(graph.coverage, input);
        expectSameFigures(graph, square, input.candidates, input.kept, static_cast<std::size_t>(c.sensors));
        input.countTableBudgetBytes = 0;
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, sparse counts");
            input.threads = threads;
            const OptimiserResult sparse = optimisePlacement(graph.coverage, input);
            EXPECT_EQ(text(sparse.placement), text(square.placement));
            EXPECT_EQ(sparse.maximumCount, square.maximumCount);
            EXPECT_EQ(sparse.countSum, square.countSum);
            EXPECT_EQ(sparse.meanOverlap, square.meanOverlap);
            EXPECT_EQ(sparse.lowerBoundCount, square.lowerBoundCount);
            EXPECT_EQ(sparse.provenOptimal, square.provenOptimal);
            EXPECT_EQ(sparse.sumProvenOptimal, square.sumProvenOptimal);
            EXPECT_EQ(sparse.stoppedBy, square.stoppedBy);
        }
        EXPECT_NE(square.stoppedBy, "time limit");
    }
}

// A stop request ends the run wherever it is, keeping the best placement so
// far with its figures and a sound bound: set before the start, or from
// another thread while the tabu search or the proof would run for hours.
TEST(optimise, AStopRequestEndsTheRunWithTheBestPlacementSoFar) {
    // Random points rather than the grid, whose best count is 0.
    const std::int32_t sensors = 8;
    std::mt19937_64 random(7);
    PointList points;
    const Graph graph = prepare(randomRows(random, 60, points), sensors);
    OptimiserInput base = gridInput(graph, sensors);
    base.timeLimitSeconds = 600.0;
    base.threads = 2;
    // The best count a full run proves, to check the bounds against.
    const OptimiserResult full = optimisePlacement(graph.coverage, base);
    ASSERT_TRUE(full.provenOptimal);
    // A best count of 0 would end the swap search at once (nothing is below
    // it), and the endless case below would not be endless.
    ASSERT_GT(full.maximumCount, 0u);

    const std::uint64_t endless = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* name;
        bool before;
        bool endlessTabu;
    } cases[] = {{"requested before the start", true, false},
                 {"during an endless tabu search", false, true},
                 {"during the proof", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptimiserInput input = base;
        if (c.endlessTabu) {
            input.budgets.improveIterations = endless;
            input.budgets.improveStall = endless;
            // Else the early attempt below the opening's best proves it and
            // the swap search is skipped.
            input.budgets.earlyProofWork = 0;
            input.budgets.fewCandidatesEarlyProofWork = 0;
            input.budgets.disjointWork = 0;
        }
        std::atomic<bool> stop{c.before};
        input.stopRequested = &stop;
        std::atomic<bool> proving{false};
        if (!c.endlessTabu && !c.before) {
            // Only the proof can take long: every climb and attempt runs on
            // an unbounded budget, and the swap search is skipped.
            input.budgets.improveIterations = 0;
            input.budgets.proofWork = endless;
            input.progress = [&](const char* phase, double) {
                if (std::string(phase) == "proving") proving = true;
            };
        }
        std::thread requester([&] {
            if (c.before) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        const OptimiserResult result = optimisePlacement(graph.coverage, input);
        requester.join();
        expectSameFigures(graph, result, input.candidates, {}, static_cast<std::size_t>(sensors));
        EXPECT_LE(result.lowerBoundCount, full.maximumCount);
        if (result.stoppedBy == "proof") {
            // The proof beat the request (a fast machine): then it must be right.
            EXPECT_FALSE(c.endlessTabu || c.before);
            EXPECT_EQ(result.maximumCount, full.maximumCount);
        } else {
            EXPECT_EQ(result.stoppedBy, "interrupted");
            EXPECT_FALSE(result.provenOptimal && result.lowerBoundCount < full.maximumCount);
        }
        // Ends within about a second of the request; generous for a loaded machine.
        EXPECT_LT(result.seconds, 30.0);
    }
}

TEST(optimise, CandidatesAreRankedPointsOrBoundarySourcePointsOnce) {
    const Point a{0, 0}, b{5, 0}, c{1, 1}, outside{9, 9};
    const DistanceRows rows = {{a, b, 1.0, 1.0}, {a, c, 2.0, 1.0}, {b, c, 1.0, 1.0},
                               {b, a, 7.0, 1.0}, {c, a, 1.0, 1.0}, {c, b, 1.0, 1.0}};
    const Graph graph = prepare(rows, 1);
    // Means: a 1.5, b 4, c 1, so the ranking is b, a, c.
    EXPECT_EQ(text(optimiserCandidates(graph.ranked, graph.adjacency, false, {c, outside})), text({b, a, c}));
    EXPECT_EQ(text(optimiserCandidates(graph.ranked, graph.adjacency, true, {c, outside, a, c, b})), text({c, a, b}));
    EXPECT_EQ(text(optimiserCandidates(graph.ranked, graph.adjacency, true, {})), "");

    const PointList candidates = {a, b, c};
    const struct {
        PointList placement;
        PointList kept;
        bool valid;
    } placements[] = {
        {{a, b}, {}, true},   {{b, a}, {a}, true},    {{a, a}, {}, false}, {{a, outside}, {}, false},
        {{a, c}, {b}, false}, {{a, b, c}, {}, false}, {{a}, {}, false},
    };
    for (const auto& p : placements) {
        EXPECT_EQ(isValidPlacement(p.placement, 2, candidates, p.kept), p.valid)
            << text(p.placement) << " kept " << text(p.kept);
    }
}

TEST(optimise, RefusesInputItCannotWorkWith) {
    const Point a{0, 0}, b{1, 0}, c{2, 0}, d{3, 0}, outside{9, 9};
    const CoverageMap coverage = {{a, {b}}, {b, {a}}, {c, {d}}, {d, {c}}};
    const struct {
        const char* name;
        std::int32_t sensors;
        std::uint64_t k;
        PointList candidates;
        PointList kept;
    } cases[] = {
        {"one sensor", 1, 1, {a, b, c, d}, {}},
        {"no neighbourhood", 2, 0, {a, b, c, d}, {}},
        {"fewer candidates than sensors", 3, 1, {a, b}, {}},
        {"repeated candidate", 2, 1, {a, b, a}, {}},
        {"more kept than sensors", 2, 1, {a, b, c, d}, {a, b, c}},
        {"repeated kept", 2, 1, {a, b, c, d}, {a, a}},
        {"kept not a candidate", 2, 1, {a, b, c, d}, {outside}},
    };
    for (const auto& bad : cases) {
        OptimiserInput input;
        input.generatorCount = bad.sensors;
        input.neighbourhoodSize = bad.k;
        input.candidates = bad.candidates;
        input.kept = bad.kept;
        EXPECT_THROW(optimisePlacement(coverage, input), std::invalid_argument) << bad.name;
    }
}

namespace {

// Every placement that holds the kept candidates, with its score.
std::vector<std::pair<std::vector<std::uint32_t>, PlacementScore>> everyPlacement(const PlacementProblem& problem) {
    const std::uint32_t n = problem.candidateCount;
    std::vector<std::pair<std::vector<std::uint32_t>, PlacementScore>> all;
    std::vector<bool> pick(n, false);
    std::fill(pick.begin(), pick.begin() + problem.sensors, true);
    do {
        std::vector<std::uint32_t> members;
        std::size_t keptIn = 0;
        for (std::uint32_t v = 0; v < n; ++v) {
            if (!pick[v]) continue;
            members.push_back(v);
            keptIn += problem.isKept[v] ? 1 : 0;
        }
        if (keptIn != problem.kept.size()) continue;
        const PlacementScore score = scoreOf(problem, members);
        all.emplace_back(std::move(members), score);
    } while (std::prev_permutation(pick.begin(), pick.end()));
    return all;
}

std::uint64_t smallestSumAtMost(const std::vector<std::pair<std::vector<std::uint32_t>, PlacementScore>>& all,
                                std::uint32_t threshold) {
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [members, score] : all) {
        if (score.maximum <= threshold) smallest = std::min(smallest, score.sum);
    }
    return smallest;
}

}  // namespace

// The count sum search alone, on count tables filled at random (0 or 1 for a
// few pairs, 3 to 6 for most, large for some, so that small sums and small
// largest counts compete), from a random
// placement and from a tight one (the largest sum at a largest count below
// that of the placements with the smallest sum): its placement is valid, its score is the placement's own (counted
// from the table's bytes), never worse than the start's in largest count or
// sum, and the same for the same seed. With its default budgets it reaches the
// smallest sum within the start's largest count; cut to nothing or to a few
// moves it still returns a valid placement no worse than the start.
TEST(optimise, CountSumSearchKeepsTheLargestCountAndReachesTheSmallestSum) {
    const struct {
        std::uint32_t candidates;
        std::uint32_t sensors;
        std::uint32_t kept;
    } cases[] = {{12, 3, 0}, {14, 4, 1}, {16, 5, 0}, {18, 4, 2}, {16, 6, 0}, {20, 5, 1}};
    const OptimiserBudgets defaults;
    const struct {
        const char* name;
        SumSearchBudget budget;
        bool reachesSmallest;
    } budgets[] = {
        {"default budgets", {defaults.sumIterations, defaults.sumWork, defaults.sumStall}, true},
        {"no moves", {0, defaults.sumWork, defaults.sumStall}, false},
        {"a few moves", {5, defaults.sumWork, defaults.sumStall}, false},
        {"little work", {defaults.sumIterations, 300, defaults.sumStall}, false},
    };
    int improvedStarts = 0;
    int bindingThresholds = 0;
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            std::mt19937_64 random(seed * 17 + c.candidates);
            const std::uint32_t n = c.candidates;
            OverlapTable table;
            table.counts8.resize(static_cast<std::size_t>(n) * n);
            for (std::uint32_t a = 0; a < n; ++a) {
                table.locations.push_back(Point{static_cast<std::int32_t>(a), 0});
                table.counts8[a * n + a] = 40;
                for (std::uint32_t b = a + 1; b < n; ++b) {
                    const std::uint64_t kind = random() % 10;
                    const auto count = static_cast<std::uint8_t>(kind < 3   ? random() % 2
                                                                 : kind < 8 ? 3 + random() % 4
                                                                            : 9 + random() % 8);
                    table.counts8[a * n + b] = table.counts8[b * n + a] = count;
                }
            }
            PlacementProblem problem;
            problem.table = &table;
            problem.candidateCount = n;
            problem.sensors = c.sensors;
            problem.isKept.assign(n, false);
            std::vector<std::uint32_t> order(n);
            for (std::uint32_t v = 0; v < n; ++v) order[v] = v;
            std::shuffle(order.begin(), order.end(), random);
            for (std::uint32_t k = 0; k < c.kept; ++k) {
                problem.kept.push_back(order[k]);
                problem.isKept[order[k]] = true;
            }
            const auto all = everyPlacement(problem);
            const std::vector<std::uint32_t> randomStart(order.begin(), order.begin() + c.sensors);
            // The tight start: the largest sum at the largest count below
            // that of every placement with the smallest sum, when there is one.
            const std::uint64_t smallestOverall = smallestSumAtMost(all, ~0u);
            std::uint32_t unconstrained = ~0u;
            for (const auto& [members, score] : all) {
                if (score.sum == smallestOverall) unconstrained = std::min(unconstrained, score.maximum);
            }
            std::vector<std::uint32_t> tightStart = all.front().first;
            PlacementScore tightScore = all.front().second;
            auto tighter = [&](const PlacementScore& score) {
                const bool below = score.maximum < unconstrained;
                const bool tightBelow = tightScore.maximum < unconstrained;
                if (below != tightBelow) return below;
                if (score.maximum != tightScore.maximum) {
                    return below ? score.maximum > tightScore.maximum : score.maximum < tightScore.maximum;
                }
                return score.sum > tightScore.sum;
            };
            for (const auto& [members, score] : all) {
                if (tighter(score)) {
                    tightStart = members;
                    tightScore = score;
                }
            }
            if (smallestSumAtMost(all, tightScore.maximum) > smallestOverall) ++bindingThresholds;
            for (const auto& start : {randomStart, tightStart}) {
                const PlacementScore startScore = scoreOf(problem, start);
                const std::uint64_t smallest = smallestSumAtMost(all, startScore.maximum);
                for (const auto& b : budgets) {
                    SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(n) + " candidates, " +
                                 std::to_string(c.sensors) + " sensors, " + std::to_string(c.kept) + " kept, seed " +
                                 std::to_string(seed) + (&start == &tightStart ? ", tight start" : ", random start"));
                    WorkLimit limit = startWorkLimit(600.0);
                    const SumSearchOutcome outcome = lowerCountSum(problem, start, b.budget, seed, limit, {});
                    ASSERT_EQ(outcome.best.size(), c.sensors);
                    std::vector<std::uint32_t> sorted = outcome.best;
                    std::sort(sorted.begin(), sorted.end());
                    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
                    EXPECT_LT(sorted.back(), n);
                    for (const std::uint32_t k : problem.kept) {
                        EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), k));
                    }
                    std::uint32_t largest = 0;
                    std::uint64_t sum = 0;
                    for (std::size_t i = 0; i < sorted.size(); ++i) {
                        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
                            largest = std::max<std::uint32_t>(largest, table.counts8[sorted[i] * n + sorted[j]]);
                            sum += table.counts8[sorted[i] * n + sorted[j]];
                        }
                    }
                    EXPECT_EQ(outcome.bestScore.maximum, largest);
                    EXPECT_EQ(outcome.bestScore.sum, sum);
                    EXPECT_LE(largest, startScore.maximum);
                    EXPECT_LE(sum, startScore.sum);
                    EXPECT_FALSE(outcome.timedOut);
                    if (b.reachesSmallest) {
                        EXPECT_EQ(sum, smallest);
                        if (sum < startScore.sum) ++improvedStarts;
                    } else if (b.budget.moves == 0) {
                        EXPECT_EQ(outcome.best, start);
                    }
                    WorkLimit again = startWorkLimit(600.0);
                    EXPECT_EQ(lowerCountSum(problem, start, b.budget, seed, again, {}).best, outcome.best);
                }
            }
        }
    }
    // Most starts leave room to improve, and the tight starts' thresholds
    // keep the search from the smallest sums, so the comparisons have teeth.
    EXPECT_GT(improvedStarts, 20);
    EXPECT_GT(bindingThresholds, 5);
}

// The whole optimiser on random graphs where the largest count stays above
// zero, so that the count sum phase has work to do: one thread and two give
// the same placement, and the phase never gives a larger sum or largest count
// than the same run without it.
TEST(optimise, CountSumPhaseGivesTheSameOnOneAndTwoThreadsAndNeverWorse) {
    const struct {
        std::size_t points;
        std::int32_t sensors;
    } cases[] = {{40, 5}, {60, 8}, {80, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.sensors) + " sensors");
        std::mt19937_64 random(c.points);
        PointList points;
        const Graph graph = prepare(randomRows(random, c.points, points), c.sensors);
        OptimiserInput input;
        input.generatorCount = c.sensors;
        input.neighbourhoodSize = graph.neighbourhoodSize;
        input.candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
        input.budgets.proofWork = 2000000;
        input.budgets.exactSumWork = 0;  // the annealing alone
        input.timeLimitSeconds = 600.0;
        OptimiserInput without = input;
        without.budgets.sumIterations = 0;
        const OptimiserResult before = optimisePlacement(graph.coverage, without);
        input.threads = 1;
        const OptimiserResult one = optimisePlacement(graph.coverage, input);
        input.threads = 2;
        const OptimiserResult two = optimisePlacement(graph.coverage, input);
        ASSERT_GT(before.maximumCount, 0u);
        expectSameFigures(graph, one, input.candidates, {}, static_cast<std::size_t>(c.sensors));
        EXPECT_EQ(text(one.placement), text(two.placement));
        EXPECT_EQ(one.countSum, two.countSum);
        EXPECT_EQ(one.maximumCount, before.maximumCount);
        EXPECT_LE(one.countSum, before.countSum);
        EXPECT_NE(one.stoppedBy, "time limit");
    }
}
