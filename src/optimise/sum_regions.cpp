/*
 * Local search on a placement's count sum, with an exact solver as its step. Each round turns the
 * movable members into bitsets of the candidates they meet, then frees one group around each
 * centre in turn while the rest are passed to smallestCountSum as kept. An accepted result
 * replaces the best placement and restarts the round, since the bitsets describe the old members.
 * Work from the bitsets, the nearness counts and the searches is charged to one shared total.
 */
#include "optimise/sum_regions.h"

#include <algorithm>
#include <bit>

#include "optimise/sum_exact.h"

namespace {

// Per member (in the order given), the bitset of candidates its coverage set meets.
std::vector<std::uint64_t> meetings(const PlacementProblem& problem, const std::vector<std::uint32_t>& members,
                                    std::size_t words, std::uint64_t& work) {
    // One flat array, row k starting at k * words, so two members can be compared word by word.
    std::vector<std::uint64_t> bits(members.size() * words, 0);
    for (std::size_t k = 0; k < members.size(); ++k) {
        std::uint64_t* row = &bits[k * words];
        for (std::uint32_t c = 0; c < problem.candidateCount; ++c) {
            if (pairCount(problem, members[k], c) > 0) row[c / 64] |= std::uint64_t{1} << (c % 64);
        }
        work += problem.candidateCount;
    }
    return bits;
}

}  // namespace

SumRegionsOutcome lowerCountSumByGroups(const PlacementProblem& problem, const std::vector<std::uint32_t>& start,
                                        const SumRegionsBudget& budget, WorkLimit& limit) {
    SumRegionsOutcome outcome;
    outcome.best = start;
    outcome.bestScore = scoreOf(problem, start);
    // Needs problem.kept to be no longer than problem.sensors, as the subtraction is unsigned.
    const std::uint32_t movable = problem.sensors - static_cast<std::uint32_t>(problem.kept.size());
    const std::uint32_t groupSize = std::min(budget.groupSize, movable);
    if (groupSize == 0 || outcome.bestScore.sum == 0) return outcome;
    // Rounds up, so 65 candidates take 2 words.
    const std::size_t words = (problem.candidateCount + 63) / 64;
    bool improved = true;
    while (improved && outcome.work < budget.work && outcome.bestScore.sum > 0) {
        improved = false;
        // The movable members in candidate order, and what their coverage sets meet.
        std::vector<std::uint32_t> members;
        for (const std::uint32_t v : outcome.best) {
            if (!problem.isKept[v]) members.push_back(v);
        }
        // The tie-break below compares positions in members, which stand for candidate order only
        // because of this sort.
        std::sort(members.begin(), members.end());
        const std::vector<std::uint64_t> bits = meetings(problem, members, words, outcome.work);
        for (std::size_t centre = 0; centre < members.size() && !improved; ++centre) {
            if (outcome.work >= budget.work || timeIsUp(limit)) break;
            // The group: the centre and the members nearest to it, ties to the lower candidate.
            std::vector<std::pair<std::uint32_t, std::size_t>> nearness;
            for (std::size_t k = 0; k < members.size(); ++k) {
                if (k == centre) continue;
                std::uint32_t common = 0;
                for (std::size_t w = 0; w < words; ++w)
                    common += static_cast<std::uint32_t>(std::popcount(bits[centre * words + w] & bits[k * words + w]));
                // The complement makes an ascending sort put the largest overlap first: ~5 is
                // below ~3, so 5 common candidates come before 3. Equal overlaps fall back to the
                // lower k.
                nearness.emplace_back(~common, k);
            }
            outcome.work += members.size() * words;
            std::sort(nearness.begin(), nearness.end());
            std::vector<bool> inGroup(members.size(), false);
            inGroup[centre] = true;
            // nearness holds members.size() - 1 entries and groupSize is capped at movable, so the
            // index stays in range when start holds all the kept candidates.
            for (std::size_t g = 0; g + 1 < groupSize; ++g) inGroup[nearness[g].second] = true;
            // A fresh copy per centre, so members held for one group don't stay held for the next;
            // kept and isKept must change together.
            PlacementProblem held = problem;
            for (std::size_t k = 0; k < members.size(); ++k) {
                if (inGroup[k]) continue;
                held.kept.push_back(members[k]);
                held.isKept[members[k]] = true;
            }
            const std::uint64_t groupWork = std::min(budget.groupWork, budget.work - outcome.work);
            // The current maximum is the threshold, so a lower sum can't be bought with a larger
            // pair count.
            const SumExactOutcome exact =
                smallestCountSum(held, outcome.bestScore.maximum, outcome.bestScore.sum, groupWork, limit);
            ++outcome.groups;
            outcome.work += exact.work;
            if (exact.found && betterScore(exact.score, outcome.bestScore)) {
                outcome.best = exact.members;
                outcome.bestScore = exact.score;
                improved = true;
            }
        }
    }
    outcome.timedOut = limit.timedOut;
    return outcome;
}
