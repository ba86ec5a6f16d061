// The exact search's root branches run by a branch runner, as a cluster's
// workers run them: fed back in any completion order and chunking, with
// budget cuts and resumed searches, the answer, its members, the work and the
// settled branches are the one-thread search's; the optimiser with a runner
// gives the result it gives without, and stops with its best placement when
// the runner throws; reports that cannot be a chunk's are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "optimise/clique_search.h"
#include "optimise/optimiser.h"
#include "optimise/root_branches.h"
#include "optimise/work_limit.h"
#include "prep/adjacency.h"
#include "prep/coverage.h"
#include "run/array_graph.h"
#include "run/placement_record.h"
#include "run/worker_problem.h"
#include "support/grid_rows.h"
#include "support/prepared_graph.h"

namespace {

using Graph = PreparedGraph;

// A side x side grid with light noise (few ties), so that proofs take many branches.
Graph gridGraph(std::int32_t side, std::int32_t sensors, std::uint64_t seed) {
    return prepareGraph(gridRows(side, side, seed, 100), sensors);
}

// A complete-ish directed graph on random points of a small window, with
// distances from a few values, as the optimiser's tests use.
DistanceRows randomRows(std::size_t pointCount, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto width = static_cast<std::int32_t>(3 + pointCount / 3);
    PointList points;
    while (points.size() < pointCount) {
        const Point p{static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(width)),
                      static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(width))};
        if (std::find(points.begin(), points.end(), p) == points.end()) points.push_back(p);
    }
    const double distances[] = {1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 5.0};
    DistanceRows rows;
    for (const Point& from : points) {
        for (const Point& to : points) {
            if (from != to && random() % 100 < 85) rows.push_back({from, to, distances[random() % 7], 1.0});
        }
    }
    return rows;
}

Graph randomGraph(std::size_t pointCount, std::int32_t sensors, std::uint64_t seed) {
    return prepareGraph(randomRows(pointCount, seed), sensors);
}

// Runs the chunks a tally hands out on a problem built apart (as a worker
// builds its own), a few at a time, and reports them in an order the random
// generator picks; a chunk after the first branch that found or was aborted
// is dropped unrun, as a runner cancels what is no longer needed.
BranchRunner shuffledRunner(const PlacementProblem& worker, std::mt19937_64& random, int& chunksRun) {
    return [&worker, &random, &chunksRun](RootBranchTally& tally) {
        WorkLimit limit = startWorkLimit(600.0);
        const auto root = prepareRoot(worker, tally.threshold, limit);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(rootBranchCount(*root), tally.branchCount);
        std::vector<BranchChunk> running;
        while (true) {
            const std::size_t wanted = 1 + random() % 4;
            while (running.size() < wanted) {
                const BranchChunk chunk = nextBranchChunk(tally, 1 + random() % 3);
                if (chunk.count == 0) break;
                running.push_back(chunk);
            }
            if (running.empty()) return;
            const std::size_t pick = random() % running.size();
            const BranchChunk chunk = running[pick];
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(pick));
            if (chunk.first > tally.stopIndex) continue;
            reportBranchChunk(tally, chunk, searchRootBranches(*root, chunk, limit));
            ++chunksRun;
        }
    };
}

void expectSameOutcome(const CliqueOutcome& one, const CliqueOutcome& run) {
    EXPECT_EQ(static_cast<int>(one.answer), static_cast<int>(run.answer));
    EXPECT_EQ(one.members, run.members);
    EXPECT_EQ(one.work, run.work);
    EXPECT_EQ(one.branchesSettled, run.branchesSettled);
    EXPECT_EQ(one.timedOut, run.timedOut);
    // The branch a budget cuts may run further elsewhere; decided answers count the same nodes.
    if (one.answer != CliqueAnswer::unknown) {
        EXPECT_EQ(one.nodes, run.nodes);
        EXPECT_EQ(one.branchingNodes, run.branchingNodes);
    }
}

}  // namespace

TEST(rootBranches, ARunnerInAnyOrderGivesTheOneThreadSearch) {
    const struct {
        std::int32_t side, sensors;
        std::size_t kept;
    } cases[] = {{7, 6, 0}, {8, 8, 0}, {8, 9, 1}, {9, 10, 0}, {9, 12, 2}};
    int found = 0, none = 0, cut = 0, resumed = 0, chunksRun = 0;
    for (const auto& c : cases) {
        for (std::uint64_t seed = 1; seed <= 2; ++seed) {
            const Graph graph = gridGraph(c.side, c.sensors, seed);
            const PointList candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
            std::mt19937_64 random(seed * 97 + static_cast<std::uint64_t>(c.sensors));
            PointList kept = candidates;
            std::shuffle(kept.begin(), kept.end(), random);
            kept.resize(c.kept);
            const auto here = buildOptimiserProblem(graph.coverage, candidates, kept, c.sensors, 1);
            const auto worker = buildOptimiserProblem(graph.coverage, candidates, kept, c.sensors, 2);
            const PlacementProblem& problem = here->problem;
            for (std::uint32_t threshold = 0; threshold < 40; ++threshold) {
                SCOPED_TRACE(std::to_string(c.side) + "x" + std::to_string(c.side) + ", " + std::to_string(c.sensors) +
                             " sensors, seed " + std::to_string(seed) + ", threshold " + std::to_string(threshold));
                CliqueSearchOptions single;
                single.shortSearchFirst = false;
                single.coverBound = false;  // every threshold reaches the branches
                CliqueSearchOptions run = single;
                run.branchRunner = shuffledRunner(worker->problem, random, chunksRun);
                WorkLimit limit = startWorkLimit(600.0);
                const CliqueOutcome full =
                    placementWithin(problem, threshold, std::uint64_t{1} << 40, limit, {}, single);
                ASSERT_NE(full.answer, CliqueAnswer::unknown);
                expectSameOutcome(full, placementWithin(problem, threshold, std::uint64_t{1} << 40, limit, {}, run));
                (full.answer == CliqueAnswer::found ? found : none) += 1;
                // Budgets that cut the search, then the search resumed after the settled branches.
                for (const double share : {0.2, 0.5, 0.85}) {
                    const auto budget =
                        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(share * static_cast<double>(full.work)));
                    const CliqueOutcome one = placementWithin(problem, threshold, budget, limit, {}, single);
                    expectSameOutcome(one, placementWithin(problem, threshold, budget, limit, {}, run));
                    if (one.answer != CliqueAnswer::unknown) continue;
                    ++cut;
                    CliqueSearchOptions singleResumed = single;
                    singleResumed.firstBranch = one.branchesSettled;
                    CliqueSearchOptions runResumed = run;
                    runResumed.firstBranch = one.branchesSettled;
                    resumed += one.branchesSettled > 0 ? 1 : 0;
                    const CliqueOutcome rest = placementWithin(problem, threshold, budget, limit, {}, singleResumed);
                    expectSameOutcome(rest, placementWithin(problem, threshold, budget, limit, {}, runResumed));
                }
                if (full.answer == CliqueAnswer::found && full.work < 1000) break;  // the higher ones are easy
            }
        }
    }
    // The cases reach every road: both answers, cuts, resumes after settled branches.
    EXPECT_GT(found, 5);
    EXPECT_GT(none, 5);
    EXPECT_GT(cut, 10);
    EXPECT_GT(resumed, 3);
    EXPECT_GT(chunksRun, 100);
}

// The optimiser with its deciding searches on a runner: the placement, the
// bound and what stopped it are those without, also when budgets cut the proof.
TEST(rootBranches, TheOptimiserWithARunnerGivesTheSameResult) {
    const struct {
        std::size_t points;
        std::int32_t sensors;
        std::uint64_t proofWork;
    } cases[] = {{150, 20, 20000000}, {200, 10, 20000000}, {120, 14, 2000000}, {150, 16, 4000000},
                 {150, 16, 400000},   {200, 10, 1500000},  {150, 20, 300000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.sensors) + " sensors, proof work " +
                     std::to_string(c.proofWork));
        const Graph graph = randomGraph(c.points, c.sensors, c.points);
        OptimiserInput input;
        input.generatorCount = c.sensors;
        input.neighbourhoodSize = graph.neighbourhoodSize;
        input.candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
        input.budgets.proofWork = c.proofWork;
        input.budgets.earlyProofWork = c.proofWork / 8;
        input.budgets.fewCandidatesEarlyProofWork = c.proofWork / 8;
        // The disjoint search would settle threshold 0 of these graphs on
        // this machine; without it that threshold's searches reach the runner.
        input.budgets.disjointWork = 0;
        // The count sum's phases do not touch the proof: short ones do.
        input.budgets.sumIterations = 20000;
        input.budgets.exactSumWork = 20000;
        input.timeLimitSeconds = 600.0;
        input.threads = 1;
        const OptimiserResult one = optimisePlacement(graph.coverage, input);
        const auto worker = buildOptimiserProblem(graph.coverage, input.candidates, input.kept, c.sensors, 1);
        std::mt19937_64 random(static_cast<std::uint64_t>(c.sensors));
        int chunksRun = 0;
        input.branchRunner = shuffledRunner(worker->problem, random, chunksRun);
        const OptimiserResult run = optimisePlacement(graph.coverage, input);
        EXPECT_EQ(one.placement, run.placement);
        EXPECT_EQ(one.maximumCount, run.maximumCount);
        EXPECT_EQ(one.countSum, run.countSum);
        EXPECT_EQ(one.lowerBoundCount, run.lowerBoundCount);
        EXPECT_EQ(one.provenOptimal, run.provenOptimal);
        EXPECT_EQ(one.stoppedBy, run.stoppedBy);
        EXPECT_NE(one.stoppedBy, "time limit");
        EXPECT_GT(chunksRun, 0) << "the deciding searches never reached the runner";
    }
}

// A runner that throws, at each of its calls in turn (the early attempt,
// the climb on a thread of its own, the proof phase), after reporting one chunk:
// the optimiser stops and returns its best placement, valid and unproven,
// with the exception for its caller; the runner is not called again, and
// nothing it reported raises the bound.
TEST(rootBranches, ARunnerThatThrowsStopsTheOptimiserWithItsBestPlacement) {
    const struct {
        std::size_t points;
        std::int32_t sensors;
        std::uint64_t proofWork;
        std::uint64_t climbAttemptWork;  // 0: the default; a small one sends the climb's searches to the runner
    } cases[] = {{150, 20, 20000000, 0}, {200, 10, 1500000, 0}, {150, 20, 300000, 0}, {400, 12, 20000000, 100000}};
    bool calledOffThisThread = false;
    for (const auto& c : cases) {
        const Graph graph = randomGraph(c.points, c.sensors, c.points);
        OptimiserInput input;
        input.generatorCount = c.sensors;
        input.neighbourhoodSize = graph.neighbourhoodSize;
        input.candidates = optimiserCandidates(graph.ranked, graph.adjacency, false, {});
        input.budgets.proofWork = c.proofWork;
        input.budgets.earlyProofWork = c.proofWork / 8;
        input.budgets.fewCandidatesEarlyProofWork = c.proofWork / 8;
        if (c.climbAttemptWork > 0) input.budgets.climbAttemptWork = c.climbAttemptWork;
        input.budgets.disjointWork = 0;  // as above: threshold 0's searches go to the runner too
        input.budgets.sumIterations = 20000;
        input.budgets.exactSumWork = 20000;
        input.timeLimitSeconds = 600.0;
        input.threads = 1;
        const auto worker = buildOptimiserProblem(graph.coverage, input.candidates, input.kept, c.sensors, 1);
        std::mt19937_64 random(static_cast<std::uint64_t>(c.sensors));
        int chunksRun = 0;
        const BranchRunner shuffled = shuffledRunner(worker->problem, random, chunksRun);
        int calls = 0;
        int failAt = 0;  // 0: never
        const std::thread::id thisThread = std::this_thread::get_id();
        input.branchRunner = [&](RootBranchTally& tally) {
            ++calls;
            if (std::this_thread::get_id() != thisThread) calledOffThisThread = true;
            if (calls != failAt) return shuffled(tally);
            const BranchChunk chunk = nextBranchChunk(tally, 1);
            WorkLimit limit = startWorkLimit(600.0);
            const auto root = prepareRoot(worker->problem, tally.threshold, limit);
            reportBranchChunk(tally, chunk, searchRootBranches(*root, chunk, limit));
            throw std::runtime_error("the cluster lost its workers");
        };
        const OptimiserResult whole = optimisePlacement(graph.coverage, input);
        ASSERT_FALSE(whole.branchRunnerFailure);
        const int wholeCalls = calls;
        ASSERT_GE(wholeCalls, 2);
        for (failAt = 1; failAt <= wholeCalls; ++failAt) {
            SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.sensors) +
                         " sensors, failing at call " + std::to_string(failAt) + " of " + std::to_string(wholeCalls));
            calls = 0;
            const OptimiserResult failed = optimisePlacement(graph.coverage, input);
            EXPECT_EQ(calls, failAt);
            ASSERT_TRUE(failed.branchRunnerFailure);
            try {
                std::rethrow_exception(failed.branchRunnerFailure);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "the cluster lost its workers");
            }
            EXPECT_FALSE(failed.provenOptimal);
            EXPECT_EQ(failed.stoppedBy, "interrupted");
            EXPECT_TRUE(isValidPlacement(failed.placement, c.sensors, input.candidates, input.kept));
            EXPECT_GE(failed.maximumCount, whole.maximumCount);
            EXPECT_LE(failed.lowerBoundCount, whole.lowerBoundCount);
            EXPECT_LT(failed.lowerBoundCount, failed.maximumCount);
        }
    }
    EXPECT_TRUE(calledOffThisThread) << "no case had the climb's searches on the runner, on its own thread";
}

TEST(rootBranches, ReportsThatCannotBeTheChunksAreRefused) {
    RootBranchTally tally = startRootBranchTally(3, 6, 1, 1000, 10, std::chrono::steady_clock::now(), nullptr);
    const BranchChunk chunk = nextBranchChunk(tally, 2);
    EXPECT_EQ(chunk.first, 1u);
    EXPECT_EQ(chunk.count, 2u);
    EXPECT_EQ(chunk.cap, 990u);
    RootBranchResult settled;
    settled.work = 100;
    RootBranchResult aborted = settled;
    aborted.aborted = true;
    // More results than branches; fewer without a reason to end.
    EXPECT_THROW(reportBranchChunk(tally, chunk, {settled, settled, settled}), std::invalid_argument);
    EXPECT_THROW(reportBranchChunk(tally, chunk, {settled}), std::invalid_argument);
    EXPECT_THROW(reportBranchChunk(tally, BranchChunk{0, 1, 5}, {settled}), std::invalid_argument);
    reportBranchChunk(tally, chunk, {settled, settled});
    EXPECT_THROW(reportBranchChunk(tally, chunk, {settled, settled}), std::invalid_argument);
    // The next cap counts the work reported; an aborted branch ends the hand-out after it.
    const BranchChunk next = nextBranchChunk(tally, 1);
    EXPECT_EQ(next.cap, 790u);
    reportBranchChunk(tally, next, {aborted});
    EXPECT_EQ(tally.stopIndex, 3u);
    EXPECT_EQ(nextBranchChunk(tally, 5).count, 0u);
    EXPECT_TRUE(tallyComplete(tally));
    EXPECT_TRUE(tallyShouldStop(tally));  // its deadline has passed
}

// The run's road: a worker's problem built from the graph and the request as
// runPlacement builds its own, its branches searched through
// searchWorkerBranches, gives the run without a runner; a worker asked about
// another problem's root says so.
TEST(rootBranches, AWorkersProblemGivesTheRunsAnswer) {
    const DistanceRows rows = randomRows(150, 150);
    std::vector<std::int64_t> x1, y1, x2, y2;
    std::vector<double> qem, linear;
    for (const DistanceRow& row : rows) {
        x1.push_back(row.from.x);
        y1.push_back(row.from.y);
        x2.push_back(row.to.x);
        y2.push_back(row.to.y);
        qem.push_back(row.qemDistance);
        linear.push_back(row.linearDistance);
    }
    RunContext loading{RunCallbacks{}};
    const LoadedGraph graph = loadGraphFromColumns(
        GraphColumns{rows.size(), x1.data(), y1.data(), x2.data(), y2.data(), qem.data(), linear.data()}, 1, loading);
    PlacementRequest request;
    request.generatorCount = 20;
    request.optimise = true;
    request.optimiseSeconds = 600.0;
    request.threads = 1;
    OptimiserBudgets budgets;
    budgets.proofWork = 20000000;
    budgets.earlyProofWork = 2500000;
    budgets.fewCandidatesEarlyProofWork = 2500000;
    budgets.disjointWork = 0;  // it would settle threshold 0 before the runner sees it
    budgets.sumIterations = 20000;
    budgets.exactSumWork = 20000;
    request.optimiserBudgets = budgets;
    RunContext here{RunCallbacks{}};
    const PlacementRecord alone = runPlacement(graph, request, here);

    RunContext building{RunCallbacks{}};
    const std::unique_ptr<WorkerProblem> worker = buildWorkerProblem(graph, request, building);
    std::mt19937_64 random(3);
    std::vector<std::uint32_t> thresholds;
    request.branchRunner = [&](RootBranchTally& tally) {
        thresholds.push_back(tally.threshold);
        std::vector<BranchChunk> running;
        while (true) {
            while (running.size() < 3) {
                const BranchChunk chunk = nextBranchChunk(tally, 1 + random() % 2);
                if (chunk.count == 0) break;
                running.push_back(chunk);
            }
            if (running.empty()) return;
            const std::size_t pick = random() % running.size();
            const BranchChunk chunk = running[pick];
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(pick));
            if (chunk.first > tally.stopIndex) continue;
            reportBranchChunk(tally, chunk,
                              searchWorkerBranches(*worker, tally.threshold, tally.branchCount, chunk, 600.0, nullptr));
        }
    };
    RunContext there{RunCallbacks{}};
    const PlacementRecord run = runPlacement(graph, request, there);
    ASSERT_FALSE(thresholds.empty());
    EXPECT_EQ(run.report.locations, alone.report.locations);
    EXPECT_EQ(run.report.maxOverlap, alone.report.maxOverlap);
    EXPECT_EQ(run.report.meanOverlap, alone.report.meanOverlap);
    ASSERT_TRUE(run.optimisation && alone.optimisation);
    EXPECT_EQ(run.optimisation->lowerBoundCount, alone.optimisation->lowerBoundCount);
    EXPECT_EQ(run.optimisation->provenOptimal, alone.optimisation->provenOptimal);
    EXPECT_EQ(run.optimisation->stoppedBy, alone.optimisation->stoppedBy);

    const BranchChunk first{0, 1, 1000};
    EXPECT_THROW(searchWorkerBranches(*worker, thresholds[0], 100000, first, 600.0, nullptr), TrelkError);
    // A stop request before the root is built ends the chunk as the clock would.
    PlacementRequest other = request;
    RunContext again{RunCallbacks{}};
    const std::unique_ptr<WorkerProblem> fresh = buildWorkerProblem(graph, other, again);
    const std::atomic<bool> stopped{true};
    const std::vector<RootBranchResult> cut =
        searchWorkerBranches(*fresh, thresholds[0], 100000, first, 600.0, &stopped);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0].aborted && cut[0].timedOut);
}
