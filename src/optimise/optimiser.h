// The opt-in placement optimiser: the best placement it can find for the search's objective, with a proven bound.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "model/containers.h"
#include "optimise/placement_problem.h"
#include "optimise/root_branches.h"
#include "search/overlap_table.h"

// Work budgets drive every phase, so that the same input gives the same
// placement on any machine; the time limit only caps them.
struct OptimiserBudgets {
    std::uint64_t improveIterations = 400000;  // swaps while lowering the largest count
    std::uint64_t improveStall = 30000;        // ... ending early after this many without a better placement
    // Swap evaluations (a member against a candidate, N x candidates per swap)
    // while lowering the largest count: fewer swaps at large candidate sets.
    std::uint64_t improveEvaluations = 2000000000;
    // Bitset words the exact searches may process (about 1e9 a second and
    // thread): a quarter at most climbs from below, climbAttemptWork at most
    // for each threshold, the rest goes to the threshold just below the best.
    // Beyond proofReferenceCandidates candidates the budget shrinks as the
    // power 2/3 of their number (at 2,500, to 0.51 of it; at 10,000, to 0.2),
    // so that a run gives up a proof within its default limit on two threads.
    std::uint64_t proofWork = 100000000000;
    std::uint64_t proofReferenceCandidates = 900;
    // 1e10: enough for threshold 2 at 2,500 points and N = 20 (6.7e9).
    std::uint64_t climbAttemptWork = 10000000000;
    // Tried first, on every thread: the threshold just below the largest
    // count of the swap search's opening, with at most this much of the
    // proof budget. When it holds no placement the proof is done and the
    // rest of the swap search and the climb are skipped; when the attempt
    // runs out, the proof phase goes on from the root branches it settled.
    // Kept small: where that threshold does hold a placement, the swap
    // search finds one sooner than the exact search does.
    std::uint64_t earlyProofWork = 1500000000;
    // With at most fewCandidates candidates (a boundary of a few hundred
    // points), the early attempt may take fewCandidatesEarlyProofWork
    // instead when that is more: there the exact search settles that
    // threshold sooner than the swap search and the climb would (400
    // boundary candidates with N = 40 take 8.3e9 words). Larger problems
    // keep the small attempt.
    std::uint64_t fewCandidates = 400;
    std::uint64_t fewCandidatesEarlyProofWork = 10000000000;
    // Work (sets updated and points scanned, about 2e9 a second) of the
    // search for a placement whose sets are pairwise disjoint
    // (disjoint_search.h), tried once, first, wherever threshold 0 is
    // searched, beside the proof budget: it shows at terrain sizes that no
    // such placement exists (22,500 candidates, N = 50: 1e10), where the
    // clique search cannot. 0: never tried.
    std::uint64_t disjointWork = 20000000000;
    // Each of the two annealing searches lowering the count sum at the best
    // largest count: moves proposed at most (0: none), work at most (a unit
    // per move and per candidate updated after an accepted one, about 5e8 a
    // second and thread), ending early after sumStall cooling cycles without
    // a smaller sum.
    std::uint64_t sumIterations = 200000000;
    std::uint64_t sumWork = 4000000000;
    std::uint64_t sumStall = 128;
    // Work (bitset words and counts read, about 3e8 a second) of the exact
    // count-sum search at the end (sum_exact.h), which when it finishes
    // proves the count sum smallest at the largest count; beyond
    // proofReferenceCandidates candidates it shrinks as proofWork does.
    std::uint64_t exactSumWork = 1500000000;
};

struct OptimiserInput {
    std::int32_t generatorCount = 0;      // N >= 2
    std::uint64_t neighbourhoodSize = 0;  // K >= 1, the search's divisor
    PointList candidates;                 // distinct candidate locations, in a fixed order
    PointList kept;                       // locations every placement must hold: distinct candidates, at most N
    PointList start;                      // a placement to start from, used only when valid
    double timeLimitSeconds = 60.0;       // wall-clock cap only
    OptimiserBudgets budgets;
    // Called now and then with the phase ("improving", "proving", "reducing
    // the mean", in this order) and the share of its budget used, 0 to 100;
    // may be empty.
    std::function<void(const char* phase, double percent)> progress;
    // Set (for example by a signal handler) to end the optimisation early; the
    // result then holds the best placement found so far. May be nullptr.
    const std::atomic<bool>* stopRequested = nullptr;
    // Threads the phases may use; 0: as many as the machine offers. The
    // answer never depends on it.
    unsigned threads = 1;
    // When set, the exact search's root branches at the deciding thresholds
    // (the early attempt and the proof phase) go to this runner, for example
    // a cluster's workers, instead of the local threads; its branches must
    // search the problem buildOptimiserProblem gives for this input. The
    // answer is the same. A runner that throws stops the optimisation: see
    // OptimiserResult::branchRunnerFailure.
    BranchRunner branchRunner;
    // The most bytes the square table of counts may take; beyond it the
    // counts are kept sparse (see buildOverlapTable). The answer is the same
    // either way; only time and memory differ.
    std::uint64_t countTableBudgetBytes = overlapTableBudgetBytes;
};

struct OptimiserResult {
    // N distinct candidates: the kept locations first, in their given order,
    // then the others in candidate order.
    PointList placement;
    std::uint32_t maximumCount = 0;     // largest count of common covered points over all pairs
    std::uint64_t countSum = 0;         // sum of the counts over all N(N-1)/2 pairs
    double maximumOverlap = 0.0;        // maximumCount / K
    double meanOverlap = 0.0;           // mean of count / K over the pairs (i < j) in placement order, summed from 0.0
    std::uint32_t lowerBoundCount = 0;  // proven: no valid placement has a smaller largest count
    double lowerBound = 0.0;            // lowerBoundCount / K
    bool provenOptimal = false;         // lowerBoundCount == maximumCount
    // The exact count-sum search finished: no placement within maximumCount
    // has a smaller count sum (it says nothing of smaller largest counts).
    bool sumProvenOptimal = false;
    // Proven: no placement within maximumCount has a smaller count sum (at
    // most countSum; equal to it when sumProvenOptimal). The exact count-sum
    // search's bound when it was cut short, else the kept pairs' sum.
    std::uint64_t sumLowerBound = 0;
    // The same as a mean overlap: sumLowerBound / K over the N(N-1)/2 pairs,
    // or meanOverlap itself when the two sums are equal.
    double meanLowerBound = 0.0;
    // "proof", "work budget", "time limit" (the cap cut a phase short) or
    // "interrupted" (a stop request ended it; the placement is the best so far)
    std::string stoppedBy;
    double seconds = 0.0;
    double secondsToBestMaximum = 0.0;  // when the reported largest count was first reached
    double secondsToProof = -1.0;       // when the bound met it; -1 when it never did
    // What the branch runner threw, when it did (null otherwise). The
    // optimisation then stopped as at a stop request ("interrupted", the
    // placement the best found so far), and the search the runner failed in
    // counted none of its branches, so it proved nothing. The caller decides
    // what to raise.
    std::exception_ptr branchRunnerFailure;
};

// The candidate locations: the ranked source points in rank order; with a
// boundary file, the boundary points that are source points (keys of the
// adjacency map), each once, in file order.
PointList optimiserCandidates(const RankedPoints& ranked, const AdjacencyMap& adjacency, bool boundaryGiven,
                              const PointList& boundaryPoints);

// N distinct candidates that include every kept location.
bool isValidPlacement(const PointList& placement, std::int32_t generatorCount, const PointList& candidates,
                      const PointList& kept);

// The count table and the problem over candidate indices that the optimiser
// works on.
struct OptimiserProblem {
    OverlapTable table;
    PlacementProblem problem;  // over table
};

// Builds them as optimisePlacement does for the same coverage, candidates,
// kept locations and count: for a worker that searches root branches of its
// proof. The kept locations must be candidates. stopRequested: as for
// buildOverlapTable (the counts are the same either way). Beyond
// tableBudgetBytes the counts are kept sparse.
std::unique_ptr<OptimiserProblem> buildOptimiserProblem(const CoverageMap& coverage, const PointList& candidates,
                                                        const PointList& kept, std::int32_t generatorCount,
                                                        unsigned threads,
                                                        const std::function<bool()>& stopRequested = {},
                                                        std::uint64_t tableBudgetBytes = overlapTableBudgetBytes);

// Minimises the largest pair count, then the count sum, over placements of N
// distinct candidates that hold the kept ones; a pair's count is the number
// of points both coverage sets hold (read from coverage without inserting; a
// location that is not a key covers nothing). Never worse than a valid start.
// Throws std::invalid_argument when N < 2, K = 0, there are fewer than N
// candidates or repeated ones, or the kept locations are repeated, more than N
// or not all candidates.
OptimiserResult optimisePlacement(const CoverageMap& coverage, const OptimiserInput& input);
