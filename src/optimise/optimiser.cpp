#include "optimise/optimiser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "model/parallel.h"
#include "optimise/clique_search.h"
#include "optimise/disjoint_search.h"
#include "optimise/placement_problem.h"
#include "optimise/sum_exact.h"
#include "optimise/sum_search.h"
#include "optimise/tabu_search.h"
#include "optimise/work_limit.h"
#include "search/overlap_table.h"

namespace {

constexpr std::uint64_t improveSeed = 0x7472656C6B31ull;
constexpr std::uint64_t sumSeed = 0x7472656C6B32ull;
constexpr std::uint64_t sumSeedOther = 0x7472656C6B33ull;
// Swaps of the tabu search's opening, which sets where the climb from below stops.
constexpr std::uint64_t openingSwaps = 2000;
// Swaps of the tabu search from each placement the proof phase finds.
constexpr std::uint64_t onwardSwaps = 20000;

std::unordered_set<std::uint64_t> packedSet(const PointList& points) {
    std::unordered_set<std::uint64_t> set;
    set.reserve(points.size());
    for (const Point& p : points) set.insert(packedPoint(p));
    return set;
}

bool distinct(const PointList& points) { return packedSet(points).size() == points.size(); }

void requireUsableInput(const OptimiserInput& input) {
    if (input.generatorCount < 2) throw std::invalid_argument("the optimiser needs at least 2 sensors");
    if (input.neighbourhoodSize == 0)
        throw std::invalid_argument("the optimiser needs a neighbourhood size of at least 1");
    const auto sensors = static_cast<std::size_t>(input.generatorCount);
    if (!distinct(input.candidates)) throw std::invalid_argument("the candidate locations repeat a point");
    if (input.candidates.size() < sensors) {
        throw std::invalid_argument("there are fewer candidate locations than sensors");
    }
    if (input.kept.size() > sensors) throw std::invalid_argument("there are more kept locations than sensors");
    if (!distinct(input.kept)) throw std::invalid_argument("the kept locations repeat a point");
    const std::unordered_set<std::uint64_t> candidates = packedSet(input.candidates);
    for (const Point& p : input.kept) {
        if (candidates.count(packedPoint(p)) == 0) throw std::invalid_argument("a kept location is not a candidate");
    }
}

// Starts from the kept candidates (or the first candidate) and adds, one at a
// time, the candidate with the smallest largest count to those chosen, then
// the smallest count sum, then the lowest index.
std::vector<std::uint32_t> greedyStart(const PlacementProblem& problem) {
    std::vector<std::uint32_t> members = problem.kept;
    std::vector<bool> chosen = problem.isKept;
    if (members.empty()) {
        members.push_back(0);
        chosen[0] = true;
    }
    // Each candidate's score against those chosen, grown along each new
    // member's row of counts.
    std::vector<PlacementScore> scores(problem.candidateCount);
    auto addRow = [&](std::uint32_t u) {
        withCountRows(*problem.table, [&](auto rowOf) {
            const auto countWith = rowOf(u);
            for (std::uint32_t v = 0; v < problem.candidateCount; ++v) {
                const std::uint32_t count = countWith(v);
                scores[v].maximum = std::max(scores[v].maximum, count);
                scores[v].sum += count;
            }
        });
    };
    for (const std::uint32_t u : members) addRow(u);
    while (members.size() < problem.sensors) {
        PlacementScore best{~std::uint32_t{0}, ~std::uint64_t{0}};
        std::uint32_t pick = 0;
        for (std::uint32_t v = 0; v < problem.candidateCount; ++v) {
            if (chosen[v]) continue;
            if (betterScore(scores[v], best)) {
                best = scores[v];
                pick = v;
            }
        }
        members.push_back(pick);
        chosen[pick] = true;
        if (members.size() < problem.sensors) addRow(pick);
    }
    return members;
}

// An exact search's budget: work up to proofReferenceCandidates candidates,
// beyond that shrinking as the power 2/3 of their number: the bitset words
// take longer each as the bitsets grow (on two threads, 2.2e9 a second at
// 900 candidates and 1.3e9 at 2,500, with 20 sensors), and the other phases
// take longer too.
std::uint64_t sizedWork(std::uint64_t work, const OptimiserBudgets& budgets, std::uint64_t candidates) {
    if (candidates <= budgets.proofReferenceCandidates) return work;
    const double ratio = static_cast<double>(budgets.proofReferenceCandidates) / static_cast<double>(candidates);
    return static_cast<std::uint64_t>(static_cast<double>(work) * std::cbrt(ratio * ratio));
}

// Runs two independent phases, each asking its own copy of the limit: side
// by side when there are two threads (the second on a new thread), else the
// first, then the second. Neither may look at the other's results, so both
// give the same either way.
// What the second throws on its thread is rethrown here once both have ended.
template <typename First, typename Second>
void sideBySide(unsigned threads, WorkLimit& limit, First& first, Second& second) {
    if (threads < 2) {
        first(limit);
        second(limit);
        return;
    }
    WorkLimit secondLimit = limit;
    std::exception_ptr secondFailure;
    std::thread other = startThread(1, 2, [&] {
        try {
            second(secondLimit);
        } catch (...) {
            secondFailure = std::current_exception();
        }
    });
    try {
        first(limit);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (secondFailure) std::rethrow_exception(secondFailure);
    mergeWorkLimit(limit, secondLimit);
}

// The first exception a branch runner threw, and the flag every phase's
// limit looks at: once it is set the phases end as at a stop request.
struct RunnerFailure {
    std::mutex lock;
    std::exception_ptr first;
    std::atomic<bool> failed{false};
};

// The runner as the exact searches call it: an exception it throws (on
// whichever thread the search runs) is kept in failure and stops the
// optimisation instead of leaving that thread; nothing the failed call
// reported counts, so its search ends undecided and claims no bound. After
// a failure the runner is not called again.
BranchRunner guardedRunner(const BranchRunner& runner, RunnerFailure& failure) {
    if (!runner) return nullptr;
    return [&runner, &failure](RootBranchTally& tally) {
        if (failure.failed.load()) return;
        try {
            runner(tally);
        } catch (...) {
            std::fill(tally.done.begin(), tally.done.end(), false);
            {
                const std::lock_guard<std::mutex> guard(failure.lock);
                if (!failure.first) failure.first = std::current_exception();
            }
            failure.failed.store(true);
        }
    };
}

// Kept first in their given order, then the others by candidate index.
std::vector<std::uint32_t> reportOrder(const PlacementProblem& problem, const std::vector<std::uint32_t>& members) {
    std::vector<std::uint32_t> ordered = problem.kept;
    std::vector<std::uint32_t> others;
    for (const std::uint32_t v : members) {
        if (!problem.isKept[v]) others.push_back(v);
    }
    std::sort(others.begin(), others.end());
    ordered.insert(ordered.end(), others.begin(), others.end());
    return ordered;
}

// The exact search at a threshold. At threshold 0 the disjoint search goes
// first, once per run (its own budget): it settles that threshold where the
// clique search's bounds cannot; the clique search runs when it does not.
struct ThresholdSearch {
    const PlacementProblem& problem;
    std::uint64_t disjointWork;
    bool disjointTried = false;

    CliqueOutcome operator()(std::uint32_t threshold, std::uint64_t workBudget, WorkLimit& limit,
                             const std::function<void(double)>& progress, const CliqueSearchOptions& options) {
        if (threshold == 0 && !disjointTried && disjointWork > 0) {
            disjointTried = true;
            const DisjointOutcome disjoint = disjointPlacement(problem, disjointWork, limit);
            if (disjoint.answer != CliqueAnswer::unknown) {
                CliqueOutcome outcome;
                outcome.answer = disjoint.answer;
                outcome.members = disjoint.members;
                outcome.nodes = disjoint.nodes;
                outcome.timedOut = disjoint.timedOut;
                return outcome;
            }
        }
        return placementWithin(problem, threshold, workBudget, limit, progress, options);
    }
};

struct Incumbent {
    std::vector<std::uint32_t> members;
    PlacementScore score;
    double secondsToBestMaximum = 0.0;
};

void offerPlacement(Incumbent& incumbent, const std::vector<std::uint32_t>& members, const PlacementScore& score,
                    double secondsAtMaximum) {
    if (!betterScore(score, incumbent.score)) return;
    if (score.maximum < incumbent.score.maximum) incumbent.secondsToBestMaximum = secondsAtMaximum;
    incumbent.members = members;
    incumbent.score = score;
}

}  // namespace

PointList optimiserCandidates(const RankedPoints& ranked, const AdjacencyMap& adjacency, bool boundaryGiven,
                              const PointList& boundaryPoints) {
    PointList candidates;
    if (!boundaryGiven) {
        candidates.reserve(ranked.size());
        for (const RankedPoint& r : ranked) candidates.push_back(r.point);
        return candidates;
    }
    std::unordered_set<std::uint64_t> seen;
    for (const Point& p : boundaryPoints) {
        if (!findSource(adjacency, p)) continue;
        if (seen.insert(packedPoint(p)).second) candidates.push_back(p);
    }
    return candidates;
}

bool isValidPlacement(const PointList& placement, std::int32_t generatorCount, const PointList& candidates,
                      const PointList& kept) {
    if (generatorCount < 0 || placement.size() != static_cast<std::size_t>(generatorCount)) return false;
    const std::unordered_set<std::uint64_t> members = packedSet(placement);
    if (members.size() != placement.size()) return false;
    const std::unordered_set<std::uint64_t> allowed = packedSet(candidates);
    for (const Point& p : placement) {
        if (allowed.count(packedPoint(p)) == 0) return false;
    }
    return std::all_of(kept.begin(), kept.end(), [&](const Point& p) { return members.count(packedPoint(p)) > 0; });
}

std::unique_ptr<OptimiserProblem> buildOptimiserProblem(const CoverageMap& coverage, const PointList& candidates,
                                                        const PointList& kept, std::int32_t generatorCount,
                                                        unsigned threads, const std::function<bool()>& stopRequested,
                                                        std::uint64_t tableBudgetBytes) {
    auto built = std::make_unique<OptimiserProblem>();
    built->table = buildOverlapTable(coverage, candidates, tableBudgetBytes, threads, stopRequested,
                                     BeyondTableBudget::sparseCounts);
    PlacementProblem& problem = built->problem;
    problem.table = &built->table;
    problem.candidateCount = static_cast<std::uint32_t>(candidates.size());
    problem.sensors = static_cast<std::uint32_t>(generatorCount);
    problem.isKept.assign(problem.candidateCount, false);
    for (const Point& p : kept) {
        const std::uint32_t id = locationId(built->table, p);
        problem.kept.push_back(id);
        problem.isKept[id] = true;
    }
    return built;
}

OptimiserResult optimisePlacement(const CoverageMap& coverage, const OptimiserInput& input) {
    requireUsableInput(input);
    WorkLimit limit = startWorkLimit(input.timeLimitSeconds, input.stopRequested);
    RunnerFailure runnerFailure;
    limit.failed = &runnerFailure.failed;
    const BranchRunner branchRunner = guardedRunner(input.branchRunner, runnerFailure);
    const unsigned threads = input.threads != 0 ? input.threads : std::max(1u, std::thread::hardware_concurrency());
    const OptimiserBudgets& budgets = input.budgets;
    auto report = [&](const char* phase, double fraction) {
        if (input.progress) input.progress(phase, 100.0 * std::clamp(fraction, 0.0, 1.0));
    };

    // The table of counts takes seconds at ten thousand candidates: it is
    // shared over the threads and gives up (leaving the counts to the
    // bitsets) once the time is up or a stop is requested.
    const auto tableStop = [&] {
        return (input.stopRequested != nullptr && input.stopRequested->load(std::memory_order_relaxed)) ||
               std::chrono::steady_clock::now() >= limit.deadline;
    };
    const std::unique_ptr<OptimiserProblem> built = buildOptimiserProblem(
        coverage, input.candidates, input.kept, input.generatorCount, threads, tableStop, input.countTableBudgetBytes);
    const OverlapTable& table = built->table;
    const PlacementProblem& problem = built->problem;

    Incumbent best;
    if (isValidPlacement(input.start, input.generatorCount, input.candidates, input.kept)) {
        for (const Point& p : input.start) best.members.push_back(locationId(table, p));
    } else {
        best.members = greedyStart(problem);
    }
    best.score = scoreOf(problem, best.members);
    best.secondsToBestMaximum = secondsSinceStart(limit);
    // Pairs of kept locations are in every placement.
    std::uint32_t lowerBound = scoreOf(problem, problem.kept).maximum;
    // Never called from two threads at once: the climb is the only search
    // that runs beside another phase, and that phase is the swap search.
    ThresholdSearch searchWithin{problem, budgets.disjointWork};

    // 1. The tabu search's opening swaps, then an early attempt at the
    // threshold just below their best (which may end the proof at once);
    // unless that settles it, the rest of the tabu search lowers the largest
    // count and, side by side, the bound climbs from below: the low
    // thresholds are cheap to settle (sparse graphs, often the cover bound
    // alone), and each one shown empty raises the bound. The climb does not
    // look at the tabu search's placements, so both give the same whether
    // they run on one thread or two; it stops at the first threshold it finds
    // a placement within or cannot settle within climbAttemptWork, or one
    // below the best so far, and it uses at most a quarter of the proof
    // budget.
    report("improving", 0.0);
    const std::uint64_t proofWork = sizedWork(budgets.proofWork, budgets, problem.candidateCount);
    const std::uint64_t evaluationsPerSwap = std::max<std::uint64_t>(
        1, std::uint64_t{problem.sensors - static_cast<std::uint32_t>(problem.kept.size())} * problem.candidateCount);
    const TabuBudget improveBudget{std::min(budgets.improveIterations, budgets.improveEvaluations / evaluationsPerSwap),
                                   budgets.improveStall};
    // The first swaps of the tabu search, run on their own. The tabu search
    // is deterministic, so they are also the first swaps of the full run.
    const TabuOutcome opening =
        lowerMaximum(problem, best.members, lowerBound,
                     TabuBudget{std::min(improveBudget.iterations, openingSwaps), improveBudget.stallIterations},
                     improveSeed, limit, {});
    // The threshold just below the opening's best, tried first on every
    // thread: when it holds no placement, the opening's best is proven and
    // the longer phases below are skipped; when the attempt runs out of its
    // budget, the proof phase resumes after the root branches it settled.
    std::uint64_t earlyWork = 0;
    std::uint32_t earlyThreshold = 0;
    std::size_t earlySettled = 0;
    bool earlyOpen = false;  // the attempt at earlyThreshold ended undecided
    CliqueSearchOptions searchOptions;
    searchOptions.threads = threads;
    searchOptions.branchRunner = branchRunner;
    const std::vector<std::uint32_t> tabuStart = best.members;
    offerPlacement(best, opening.best, opening.bestScore, opening.secondsAtBestMaximum);
    if (best.score.maximum > lowerBound && !limit.timedOut) {
        earlyThreshold = best.score.maximum - 1;
        const std::uint64_t earlyBudget = problem.candidateCount <= budgets.fewCandidates
                                              ? std::max(budgets.earlyProofWork, budgets.fewCandidatesEarlyProofWork)
                                              : budgets.earlyProofWork;
        const CliqueOutcome attempt =
            searchWithin(earlyThreshold, std::min(proofWork, earlyBudget), limit, {}, searchOptions);
        earlyWork = attempt.work;
        if (attempt.answer == CliqueAnswer::found) {
            offerPlacement(best, attempt.members, scoreOf(problem, attempt.members), secondsSinceStart(limit));
        } else if (attempt.answer == CliqueAnswer::none) {
            lowerBound = best.score.maximum;
        } else {
            earlyOpen = true;
            earlySettled = attempt.branchesSettled;
        }
    }

    TabuOutcome improved;
    auto improve = [&](WorkLimit& ownLimit) {
        improved = lowerMaximum(problem, tabuStart, lowerBound, improveBudget, improveSeed, ownLimit,
                                [&](double f) { report("improving", f); });
    };
    struct Climb {
        std::uint32_t lowerBound = 0;
        std::uint64_t work = 0;
        std::vector<std::uint32_t> found;
        double secondsAtFound = 0.0;
    } climb;
    climb.lowerBound = lowerBound;
    const std::uint32_t climbCeiling = best.score.maximum;
    auto climbFromBelow = [&](WorkLimit& ownLimit) {
        CliqueSearchOptions options;
        options.threads = 1;
        options.branchRunner = branchRunner;  // a cluster's workers, when there are any
        const std::uint64_t climbBudget = proofWork / 4;
        const std::uint64_t attemptBudget = std::max<std::uint64_t>(1, std::min(budgets.climbAttemptWork, climbBudget));
        while (climb.lowerBound + 1 < climbCeiling && climb.work < climbBudget && !timeIsUp(ownLimit)) {
            const CliqueOutcome attempt = searchWithin(
                climb.lowerBound, std::min(attemptBudget, climbBudget - climb.work), ownLimit, {}, options);
            climb.work += attempt.work;
            if (attempt.answer != CliqueAnswer::none) {
                if (attempt.answer == CliqueAnswer::found) {
                    climb.found = attempt.members;
                    climb.secondsAtFound = secondsSinceStart(ownLimit);
                }
                break;
            }
            ++climb.lowerBound;
        }
    };
    if (best.score.maximum > lowerBound) {
        // With a cluster the climb's branches run on its workers and its
        // thread mostly waits for them, so it runs beside the swap search
        // even when this machine has one thread to give.
        sideBySide(branchRunner ? std::max(threads, 2u) : threads, limit, improve, climbFromBelow);
        offerPlacement(best, improved.best, improved.bestScore, improved.secondsAtBestMaximum);
        if (!climb.found.empty())
            offerPlacement(best, climb.found, scoreOf(problem, climb.found), climb.secondsAtFound);
        lowerBound = climb.lowerBound;
    }

    // 2. Prove that nothing below the best largest count exists, or find it:
    // the threshold just below the best gets all the work left, on every
    // thread, going on after the early attempt's settled branches when it is
    // the same threshold.
    report("proving", 0.0);
    std::uint64_t workLeft = proofWork - std::min(proofWork, climb.work + earlyWork);
    while (best.score.maximum > lowerBound && workLeft > 0 && !limit.timedOut) {
        const std::uint32_t threshold = best.score.maximum - 1;
        const double usedBefore = static_cast<double>(proofWork - workLeft);
        const std::uint64_t budget = workLeft;
        CliqueSearchOptions options = searchOptions;
        if (earlyOpen && threshold == earlyThreshold) options.firstBranch = earlySettled;
        const CliqueOutcome attempt = searchWithin(
            threshold, budget, limit,
            [&](double f) {
                report("proving", (usedBefore + f * static_cast<double>(budget)) / static_cast<double>(proofWork));
            },
            options);
        workLeft -= std::min(workLeft, attempt.work);
        if (attempt.answer == CliqueAnswer::found) {
            offerPlacement(best, attempt.members, scoreOf(problem, attempt.members), secondsSinceStart(limit));
            // The swap search again, from the placement just found: it often
            // gets lower at once, which the exact search would pay for in
            // proof budget.
            const TabuOutcome onward =
                lowerMaximum(problem, best.members, lowerBound,
                             TabuBudget{std::min(improveBudget.iterations, onwardSwaps), improveBudget.stallIterations},
                             improveSeed, limit, {});
            offerPlacement(best, onward.best, onward.bestScore, onward.secondsAtBestMaximum);
        } else if (attempt.answer == CliqueAnswer::none) {
            lowerBound = best.score.maximum;
        } else {
            break;
        }
    }
    const bool proven = lowerBound >= best.score.maximum;
    const double secondsToProof = proven ? secondsSinceStart(limit) : -1.0;

    // 3. Lower the count sum at the best largest count: two annealing
    // searches from the same placement with different seeds (side by side on
    // two threads, one after the other on one; the first wins ties), then the
    // exact search, which settles small candidate sets and says so.
    report("reducing the mean", 0.0);
    const SumSearchBudget sumBudget{budgets.sumIterations, budgets.sumWork, budgets.sumStall};
    SumSearchOutcome reduced;
    SumSearchOutcome reducedOther;
    const std::vector<std::uint32_t> sumStart = best.members;
    auto reduceOther = [&](WorkLimit& ownLimit) {
        reducedOther = lowerCountSum(problem, sumStart, sumBudget, sumSeedOther, ownLimit, {});
    };
    auto reduceFirst = [&](WorkLimit& ownLimit) {
        reduced = lowerCountSum(problem, sumStart, sumBudget, sumSeed, ownLimit,
                                [&](double f) { report("reducing the mean", f); });
    };
    sideBySide(threads, limit, reduceFirst, reduceOther);
    const double secondsAfterSum = secondsSinceStart(limit);
    offerPlacement(best, reduced.best, reduced.bestScore, secondsAfterSum);
    offerPlacement(best, reducedOther.best, reducedOther.bestScore, secondsAfterSum);
    bool sumProven = false;
    // Every placement holds the kept locations' pairs.
    std::uint64_t sumLowerBound = scoreOf(problem, problem.kept).sum;
    if (!limit.timedOut) {
        const SumExactOutcome exact =
            smallestCountSum(problem, best.score.maximum, best.score.sum,
                             sizedWork(budgets.exactSumWork, budgets, problem.candidateCount), limit);
        if (exact.found) offerPlacement(best, exact.members, exact.score, secondsSinceStart(limit));
        sumProven = exact.finished && !limit.timedOut;
        sumLowerBound = std::max(sumLowerBound, exact.lowerBound);
    }
    sumLowerBound = sumProven ? best.score.sum : std::min(sumLowerBound, best.score.sum);
    report("reducing the mean", 1.0);

    OptimiserResult result;
    const double divisor = static_cast<double>(input.neighbourhoodSize);
    const std::vector<std::uint32_t> ordered = reportOrder(problem, best.members);
    for (const std::uint32_t v : ordered) result.placement.push_back(input.candidates[v]);
    result.maximumCount = best.score.maximum;
    result.countSum = best.score.sum;
    result.maximumOverlap = static_cast<double>(result.maximumCount) / divisor;
    double total = 0.0;
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = i + 1; j < ordered.size(); ++j) {
            total += static_cast<double>(pairCount(problem, ordered[i], ordered[j])) / divisor;
            ++pairs;
        }
    }
    result.meanOverlap = total / static_cast<double>(pairs);
    result.sumLowerBound = sumLowerBound;
    result.meanLowerBound = sumLowerBound == result.countSum
                                ? result.meanOverlap
                                : static_cast<double>(sumLowerBound) / divisor / static_cast<double>(pairs);
    result.lowerBoundCount = lowerBound;
    result.lowerBound = static_cast<double>(result.lowerBoundCount) / divisor;
    result.provenOptimal = proven;
    result.sumProvenOptimal = sumProven;
    result.stoppedBy = limit.interrupted ? "interrupted"
                       : limit.timedOut  ? "time limit"
                       : proven          ? "proof"
                                         : "work budget";
    result.seconds = secondsSinceStart(limit);
    result.secondsToBestMaximum = best.secondsToBestMaximum;
    result.secondsToProof = secondsToProof;
    result.branchRunnerFailure = runnerFailure.first;
    return result;
}
