// The exact search for the smallest count sum among placements whose pair counts are all at most a threshold.
#pragma once

#include <cstdint>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"

struct SumExactOptions {
    // Tests only: every bound claims this many count units more than it
    // proves, which makes the search unsound (it may miss the smallest sum)
    // and its lowerBound too high.
    std::uint32_t boundOverclaim = 0;
    // Tests only: the conflict-class bound claims this many count units more
    // and this many classes fewer than it proves.
    std::uint32_t classOverclaim = 0;
};

struct SumExactOutcome {
    // The search completed: no placement within the threshold has a smaller
    // count sum than members (when found) or than the incumbent (when not).
    bool finished = false;
    bool found = false;                  // members hold a placement with a sum below the incumbent's
    std::vector<std::uint32_t> members;  // when found: kept first, then the others
    PlacementScore score;                // when found: that of members
    // No placement within the threshold has a count sum below it, and it is
    // at most the best sum known (members' when found, else incumbentSum):
    // equal to that when finished; when cut short, the bound of the root's
    // last node that was bounded (its branches so far settled), or the kept
    // candidates' own sum.
    std::uint64_t lowerBound = 0;
    std::uint64_t nodes = 0;
    std::uint64_t work = 0;  // bitset words and counts read, which track the time spent
    bool timedOut = false;
};

// Branch and bound over the cliques of the threshold graph (two candidates
// joined when their count is at most threshold) that hold the kept
// candidates, for the smallest count sum below incumbentSum. A node holds
// the chosen candidates and those joined to all of them; it is pruned when
// any of three lower bounds on what the remaining r sensors add reaches the
// best sum known:
// - the conflict classes: the node's candidates coloured greedily into
//   classes no two members of which are joined, so that the r sensors lie in
//   r distinct classes (fewer classes: no clique of r). Per candidate, its
//   counts to the chosen ones plus half the r - 1 smallest of its least
//   counts into the other classes (each pair among the remaining sensors is
//   counted from both ends); per class the least such figure, and the sum of
//   the r smallest of those bounds the node. A candidate whose own figure
//   with the r - 1 smallest of the other classes' reaches the incumbent is
//   dropped; so is one with neighbours in fewer than r - 1 other classes;
// - a colouring of the graph of count-0 pairs: two candidates of one class
//   share at least one point, so a class giving j sensors adds at least
//   j(j-1)/2 beyond their counts to the chosen ones;
// - when the table holds the coverage sets, the points: the r sensors cover
//   at least the r smallest sets' worth of points, only points that some
//   candidate left covers, and the j-th of them (from 0) to cover a point
//   that m chosen or kept sensors cover adds m + j.
// It branches on the candidate of the smallest figure in the conflict class
// of fewest candidates (in, then out). Stops once it has done workBudget units of work; single-threaded,
// so its answer (and lowerBound) depends only on the arguments unless limit
// cuts it short.
SumExactOutcome smallestCountSum(const PlacementProblem& problem, std::uint32_t threshold, std::uint64_t incumbentSum,
                                 std::uint64_t workBudget, WorkLimit& limit, const SumExactOptions& options = {});
