#include "optimise/tabu_search.h"

#include <algorithm>
#include <limits>

#include "optimise/split_mix.h"

namespace {

constexpr std::int32_t notMember = -1;

// The current placement with, for every candidate v, the excess and the count
// sum v has with the members other than itself. A swap updates them in one
// pass over the candidates; a new target recomputes them.
struct SwapState {
    const PlacementProblem* problem = nullptr;
    std::uint32_t target = 0;
    std::vector<std::uint32_t> members;
    std::vector<std::int32_t> position;  // index in members, or notMember
    std::vector<std::uint64_t> excessTo;
    std::vector<std::uint64_t> sumTo;
    std::uint64_t excess = 0;
    std::uint64_t sum = 0;
};

std::uint64_t excessOf(std::uint32_t count, std::uint32_t target) { return count > target ? count - target : 0; }

void setTarget(SwapState& state, std::uint32_t target) {
    const PlacementProblem& problem = *state.problem;
    state.target = target;
    std::fill(state.excessTo.begin(), state.excessTo.end(), 0);
    std::fill(state.sumTo.begin(), state.sumTo.end(), 0);
    for (const std::uint32_t u : state.members) {
        withCountRows(*problem.table, [&](auto rowOf) {
            const auto countWith = rowOf(u);
            for (std::uint32_t v = 0; v < problem.candidateCount; ++v) {
                if (v == u) continue;
                const std::uint32_t count = countWith(v);
                state.excessTo[v] += excessOf(count, target);
                state.sumTo[v] += count;
            }
        });
    }
    state.excess = 0;
    state.sum = 0;
    for (const std::uint32_t u : state.members) {
        state.excess += state.excessTo[u];
        state.sum += state.sumTo[u];
    }
    state.excess /= 2;
    state.sum /= 2;
}

SwapState makeState(const PlacementProblem& problem, const std::vector<std::uint32_t>& members, std::uint32_t target) {
    SwapState state;
    state.problem = &problem;
    state.members = members;
    state.position.assign(problem.candidateCount, notMember);
    for (std::size_t k = 0; k < members.size(); ++k) state.position[members[k]] = static_cast<std::int32_t>(k);
    state.excessTo.assign(problem.candidateCount, 0);
    state.sumTo.assign(problem.candidateCount, 0);
    setTarget(state, target);
    return state;
}

// Replaces members[slot] by v.
void applySwap(SwapState& state, std::size_t slot, std::uint32_t v) {
    const PlacementProblem& problem = *state.problem;
    const std::uint32_t u = state.members[slot];
    const std::uint32_t countUV = pairCount(problem, u, v);
    const std::uint64_t excessUV = excessOf(countUV, state.target);
    state.excess = state.excess - state.excessTo[u] + state.excessTo[v] - excessUV;
    state.sum = state.sum - state.sumTo[u] + state.sumTo[v] - countUV;
    withCountRows(*problem.table, [&](auto rowOf) {
        const auto countWithU = rowOf(u);
        const auto countWithV = rowOf(v);
        for (std::uint32_t w = 0; w < problem.candidateCount; ++w) {
            if (w == u || w == v) continue;
            const std::uint32_t countWV = countWithV(w);
            const std::uint32_t countWU = countWithU(w);
            state.excessTo[w] = state.excessTo[w] + excessOf(countWV, state.target) - excessOf(countWU, state.target);
            state.sumTo[w] = state.sumTo[w] + countWV - countWU;
        }
    });
    state.excessTo[v] -= excessUV;
    state.sumTo[v] -= countUV;
    state.excessTo[u] += excessUV;
    state.sumTo[u] += countUV;
    state.members[slot] = v;
    state.position[v] = static_cast<std::int32_t>(slot);
    state.position[u] = notMember;
}

std::uint32_t largestCount(const SwapState& state) { return scoreOf(*state.problem, state.members).maximum; }

struct Move {
    std::size_t slot = 0;
    std::uint32_t in = 0;
    std::uint64_t excess = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t sum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t ties = 0;
};

// Lexicographically smaller (excess, sum) wins; equal moves are kept with
// probability 1/ties, which picks each of them alike.
void offer(Move& best, std::size_t slot, std::uint32_t in, std::uint64_t excess, std::uint64_t sum,
           SplitMix64& random) {
    if (excess < best.excess || (excess == best.excess && sum < best.sum)) {
        best = Move{slot, in, excess, sum, 1};
    } else if (excess == best.excess && sum == best.sum) {
        ++best.ties;
        if (random.below(best.ties) == 0) {
            best.slot = slot;
            best.in = in;
        }
    }
}

// The swaps of the member at one slot against every non-member, offered in
// candidate order: a tabu swap only when it gives a new best (aspiration).
struct SlotScan {
    const SwapState& state;
    std::size_t slot;
    bool dropTabu;
    std::uint64_t baseExcess;  // the placement's excess without the member
    std::uint64_t baseSum;
    const std::vector<std::uint64_t>& addTabuUntil;
    std::uint64_t iteration;

    template <typename CountWith>
    void offerAll(CountWith countWith, Move& chosen, Move& aspired, SplitMix64& random) const {
        const std::uint32_t target = state.target;
        const auto n = static_cast<std::uint32_t>(state.position.size());
        for (std::uint32_t v = 0; v < n; ++v) {
            if (state.position[v] != notMember) continue;
            const std::uint32_t countUV = countWith(v);
            const std::uint64_t excess = baseExcess + state.excessTo[v] - excessOf(countUV, target);
            if (dropTabu || addTabuUntil[v] > iteration) {
                if (excess != 0) continue;
                // Every swap without excess lowers the largest count: a new best.
                offer(aspired, slot, v, excess, baseSum + state.sumTo[v] - countUV, random);
            } else {
                // A larger excess than the best so far changes nothing: skip the rest.
                if (excess > chosen.excess) continue;
                offer(chosen, slot, v, excess, baseSum + state.sumTo[v] - countUV, random);
            }
        }
    }
};

}  // namespace

TabuOutcome lowerMaximum(const PlacementProblem& problem, const std::vector<std::uint32_t>& start,
                         std::uint32_t floorMaximum, const TabuBudget& budget, std::uint64_t seed, WorkLimit& limit,
                         const TabuProgress& progress) {
    TabuOutcome outcome;
    outcome.best = start;
    outcome.bestScore = scoreOf(problem, start);
    outcome.secondsAtBestMaximum = secondsSinceStart(limit);
    const std::uint32_t n = problem.candidateCount;
    const std::size_t movable = start.size() - problem.kept.size();
    if (movable == 0 || n <= start.size()) return outcome;
    if (outcome.bestScore.maximum <= floorMaximum) return outcome;

    SplitMix64 random{seed};
    SwapState state = makeState(problem, start, outcome.bestScore.maximum - 1);
    std::vector<std::uint64_t> addTabuUntil(n, 0);   // a candidate that left may not return before
    std::vector<std::uint64_t> dropTabuUntil(n, 0);  // a candidate that came may not leave before
    std::uint64_t lastImprovement = 0;
    std::uint64_t bestExcessAtTarget = state.excess;
    std::uint64_t sinceTargetProgress = 0;
    // Swaps without progress (a smaller excess at the target) before the
    // placement is shaken.
    const std::uint64_t shakeAfter = 200 + 20 * static_cast<std::uint64_t>(start.size());

    for (std::uint64_t iteration = 1; iteration <= budget.iterations; ++iteration) {
        if (iteration - lastImprovement > budget.stallIterations) break;
        if (timeIsUp(limit)) {
            outcome.timedOut = true;
            break;
        }
        if (progress && iteration % 1024 == 0) {
            progress(static_cast<double>(iteration) / static_cast<double>(budget.iterations));
        }
        outcome.iterations = iteration;

        Move chosen;
        Move aspired;
        const bool conflictsOnly = state.excess > 0;
        for (std::size_t slot = 0; slot < state.members.size(); ++slot) {
            const std::uint32_t u = state.members[slot];
            if (problem.isKept[u]) continue;
            if (conflictsOnly && state.excessTo[u] == 0) continue;
            SlotScan scan{state,
                          slot,
                          dropTabuUntil[u] > iteration,
                          state.excess - state.excessTo[u],
                          state.sum - state.sumTo[u],
                          addTabuUntil,
                          iteration};
            withCountRows(*problem.table, [&](auto rowOf) { scan.offerAll(rowOf(u), chosen, aspired, random); });
        }
        if (aspired.ties > 0 &&
            (aspired.excess < chosen.excess || (aspired.excess == chosen.excess && aspired.sum < chosen.sum))) {
            chosen = aspired;
        }
        if (chosen.ties == 0) continue;  // every move is tabu; the tabu lists run out

        const std::uint32_t out = state.members[chosen.slot];
        applySwap(state, chosen.slot, chosen.in);
        const std::uint64_t conflictCount = std::min<std::uint64_t>(state.excess, movable);
        addTabuUntil[out] = iteration + 7 + random.below(10) + conflictCount;
        dropTabuUntil[chosen.in] = iteration + 2 + random.below(5);

        if (state.excess < bestExcessAtTarget) {
            bestExcessAtTarget = state.excess;
            sinceTargetProgress = 0;
        } else if (++sinceTargetProgress > shakeAfter) {
            // Shake: a few random swaps, then the search repairs the excess they bring.
            const std::size_t swaps = std::max<std::size_t>(1, movable / 4);
            for (std::size_t k = 0; k < swaps; ++k) {
                std::size_t slot = random.below(state.members.size());
                while (problem.isKept[state.members[slot]]) slot = (slot + 1) % state.members.size();
                std::uint32_t v = static_cast<std::uint32_t>(random.below(n));
                while (state.position[v] != notMember) v = (v + 1) % n;
                applySwap(state, slot, v);
            }
            bestExcessAtTarget = state.excess;
            sinceTargetProgress = 0;
        }

        if (state.excess != 0) continue;
        const PlacementScore score{largestCount(state), state.sum};
        if (betterScore(score, outcome.bestScore)) {
            outcome.best = state.members;
            if (score.maximum < outcome.bestScore.maximum) outcome.secondsAtBestMaximum = secondsSinceStart(limit);
            outcome.bestScore = score;
            lastImprovement = iteration;
        }
        if (score.maximum <= floorMaximum) break;
        setTarget(state, score.maximum - 1);
        bestExcessAtTarget = state.excess;
        sinceTargetProgress = 0;
    }
    return outcome;
}
