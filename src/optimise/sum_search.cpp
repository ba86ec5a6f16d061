#include "optimise/sum_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "optimise/split_mix.h"

namespace {

constexpr std::int32_t notMember = -1;

// Measured on packed placements of 20 sensors among 2,500 candidates: a
// weaker penalty lets the walk settle above the threshold, a stronger one
// keeps it from passing between placements within it.
constexpr std::int64_t penaltyPerPoint = 4;
constexpr std::uint64_t movesPerCyclePerMember = 50000;
constexpr std::uint64_t movesPerCyclePerMemberAndCandidate = 20;
constexpr std::uint64_t chainsPerSearch = 4;
constexpr std::size_t nearListSize = 64;
// One move in this many goes to any candidate rather than a near one.
constexpr std::uint64_t farMoveOdds = 16;

std::int64_t excessOf(std::uint32_t count, std::uint32_t threshold) {
    return count > threshold ? static_cast<std::int64_t>(count - threshold) : 0;
}

// The current placement under the penalised cost: a pair costs its count plus
// `penalty` per point above the threshold. For every candidate v, costTo[v]
// is the cost v has with the members other than itself, so that replacing
// member u by v changes the placement's cost by
// costTo[v] - costTo[u] - cost(u, v). A swap updates it in one pass over the
// candidates.
struct SumState {
    const PlacementProblem* problem = nullptr;
    std::uint32_t threshold = 0;
    std::int64_t penalty = 0;
    std::vector<std::uint32_t> members;
    std::vector<std::int32_t> position;  // index in members, or notMember
    std::vector<std::int64_t> costTo;
    std::uint64_t sum = 0;     // count sum of the members' pairs
    std::uint64_t excess = 0;  // points above the threshold over the members' pairs
};

std::int64_t pairCost(const SumState& state, std::uint32_t count) {
    return static_cast<std::int64_t>(count) + state.penalty * excessOf(count, state.threshold);
}

void resetState(SumState& state, const std::vector<std::uint32_t>& members) {
    const PlacementProblem& problem = *state.problem;
    const std::uint32_t n = problem.candidateCount;
    state.members = members;
    state.position.assign(n, notMember);
    for (std::size_t k = 0; k < members.size(); ++k) state.position[members[k]] = static_cast<std::int32_t>(k);
    state.costTo.assign(n, 0);
    for (const std::uint32_t u : members) {
        withCountRows(*problem.table, [&](auto rowOf) {
            const auto countWith = rowOf(u);
            for (std::uint32_t w = 0; w < n; ++w) {
                if (w != u) state.costTo[w] += pairCost(state, countWith(w));
            }
        });
    }
    state.sum = 0;
    state.excess = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            const std::uint32_t count = pairCount(problem, members[i], members[j]);
            state.sum += count;
            state.excess += static_cast<std::uint64_t>(excessOf(count, state.threshold));
        }
    }
}

// Replaces members[slot] by v.
void applySwap(SumState& state, std::size_t slot, std::uint32_t v) {
    const PlacementProblem& problem = *state.problem;
    const std::uint32_t n = problem.candidateCount;
    const std::uint32_t u = state.members[slot];
    for (const std::uint32_t w : state.members) {
        if (w == u) continue;
        const std::uint32_t countU = pairCount(problem, u, w);
        const std::uint32_t countV = pairCount(problem, v, w);
        state.sum = state.sum + countV - countU;
        state.excess =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(state.excess) + excessOf(countV, state.threshold) -
                                       excessOf(countU, state.threshold));
    }
    // Every candidate's cost gains its cost with v and loses its cost with u,
    // read along the two rows.
    withCountRows(*problem.table, [&](auto rowOf) {
        const auto countWithU = rowOf(u);
        const auto countWithV = rowOf(v);
        std::int64_t* costTo = state.costTo.data();
        for (std::uint32_t w = 0; w < n; ++w)
            costTo[w] += pairCost(state, countWithV(w)) - pairCost(state, countWithU(w));
    });
    // The loop counted each one's own count; a member has no pair with itself.
    state.costTo[u] += pairCost(state, pairCount(problem, u, u));
    state.costTo[v] -= pairCost(state, pairCount(problem, v, v));
    state.members[slot] = v;
    state.position[v] = static_cast<std::int32_t>(slot);
    state.position[u] = notMember;
}

// For every candidate, up to `size` others it shares the most points with
// (ties by index): moving a member to one of them is a small step.
struct NearLists {
    std::size_t size = 0;
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<bool> built;
};

const std::vector<std::uint32_t>& nearOf(NearLists& near, const PlacementProblem& problem, std::uint32_t u,
                                         std::uint64_t& work) {
    if (near.built[u]) return near.lists[u];
    near.built[u] = true;
    const std::uint32_t n = problem.candidateCount;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byCount;
    withCountRows(*problem.table, [&](auto rowOf) {
        const auto countWith = rowOf(u);
        for (std::uint32_t v = 0; v < n; ++v) {
            if (v == u) continue;
            const std::uint32_t count = countWith(v);
            if (count > 0) byCount.emplace_back(count, v);
        }
    });
    work += n;
    const std::size_t keep = std::min(near.size, byCount.size());
    std::partial_sort(
        byCount.begin(), byCount.begin() + static_cast<std::ptrdiff_t>(keep), byCount.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    for (std::size_t k = 0; k < keep; ++k) near.lists[u].push_back(byCount[k].second);
    return near.lists[u];
}

}  // namespace

SumSearchOutcome lowerCountSum(const PlacementProblem& problem, const std::vector<std::uint32_t>& start,
                               const SumSearchBudget& budget, std::uint64_t seed, WorkLimit& limit,
                               const SumSearchProgress& progress) {
    SumSearchOutcome outcome;
    outcome.best = start;
    outcome.bestScore = scoreOf(problem, start);
    const std::uint32_t n = problem.candidateCount;
    const std::size_t sensors = start.size();
    const std::size_t movable = sensors - problem.kept.size();
    if (movable == 0 || n <= sensors || budget.moves == 0 || budget.work == 0 || outcome.bestScore.sum == 0) {
        return outcome;
    }

    SplitMix64 random{seed};
    SumState state;
    state.problem = &problem;
    state.threshold = outcome.bestScore.maximum;
    state.penalty = penaltyPerPoint;
    resetState(state, start);
    std::uint64_t work = static_cast<std::uint64_t>(sensors) * n;

    // Temperatures in count units, from the largest count down to an eighth
    // of it in every cycle; a cycle makes a number of moves per movable
    // member that grows with the candidates up to a cap, and goes on from
    // where the last one ended.
    const double hot = static_cast<double>(state.threshold);
    const double cold = hot / 8.0;
    const std::uint64_t cycle =
        std::min<std::uint64_t>(movesPerCyclePerMember, movesPerCyclePerMemberAndCandidate * n) * movable;
    NearLists near;
    near.size = nearListSize;
    near.lists.resize(n);
    near.built.assign(n, false);

    // Chains: each starts from the start placement and ends when it has used
    // its share of the work or gone a quarter of the stall without a better
    // placement of its own (the stall is counted in cycles). A chain that settles in a poor region costs no
    // more than its share, and the next one walks elsewhere.
    const std::uint64_t chainWork = std::max<std::uint64_t>(1, budget.work / chainsPerSearch);
    const std::uint64_t stall = budget.stallCycles * cycle;
    const std::uint64_t chainStall = stall / 4;
    std::uint64_t chainFirstMove = 0;
    std::uint64_t chainFirstWork = work;
    const std::uint64_t startSum = outcome.bestScore.sum;
    std::uint64_t chainBestSum = startSum;
    std::uint64_t chainLastBest = 0;
    double temperature = hot;
    std::uint64_t lastBest = 0;
    for (std::uint64_t move = 0; move < budget.moves && work < budget.work; ++move) {
        if (move - lastBest > stall) break;
        if (timeIsUp(limit)) {
            outcome.timedOut = true;
            break;
        }
        if (work - chainFirstWork >= chainWork || move - chainLastBest > chainStall) {
            ++outcome.chains;
            resetState(state, start);
            work += static_cast<std::uint64_t>(sensors) * n;
            chainFirstMove = move;
            chainFirstWork = work;
            chainBestSum = startSum;
            chainLastBest = move;
        }
        const std::uint64_t inCycle = (move - chainFirstMove) % cycle;
        if (inCycle % 1024 == 0) {
            if (progress) progress(static_cast<double>(work) / static_cast<double>(budget.work));
            temperature = hot * std::pow(cold / hot, static_cast<double>(inCycle) / static_cast<double>(cycle));
        }
        outcome.moves = move + 1;
        ++work;
        std::size_t slot = random.below(sensors);
        while (problem.isKept[state.members[slot]]) slot = (slot + 1) % sensors;
        const std::uint32_t u = state.members[slot];
        const std::vector<std::uint32_t>& steps = nearOf(near, problem, u, work);
        const std::uint32_t v = steps.empty() || random.below(farMoveOdds) == 0
                                    ? static_cast<std::uint32_t>(random.below(n))
                                    : steps[random.below(steps.size())];
        if (state.position[v] != notMember) continue;
        const std::int64_t delta = state.costTo[v] - state.costTo[u] - pairCost(state, pairCount(problem, u, v));
        if (delta > 0 && random.unit() >= std::exp(-static_cast<double>(delta) / temperature)) continue;
        applySwap(state, slot, v);
        work += n;
        if (state.excess != 0 || state.sum >= chainBestSum) continue;
        chainBestSum = state.sum;
        chainLastBest = move;
        if (state.sum < outcome.bestScore.sum) {
            outcome.best = state.members;
            outcome.bestScore = scoreOf(problem, state.members);
            lastBest = move;
        }
    }
    outcome.work = work;
    return outcome;
}
