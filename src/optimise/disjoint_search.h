// The exact search for a placement whose coverage sets are pairwise disjoint, laid out over the covered points.
#pragma once

#include <cstdint>
#include <vector>

#include "optimise/clique_search.h"
#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"

// A placement within threshold 0 is N candidates whose coverage sets share no
// point. On a terrain, N sets of K points each must then cover all but
// U - N K of the U covered points, where the sets are near-discs that cannot
// tile the site. The clique search sees only which pairs conflict and its
// bounds stay above N there; this search lays the sets over the points
// instead, like an exact cover with a few holes allowed, and fails as soon
// as more points are left where no remaining set can reach them than the
// holes allowed.
struct DisjointSearchOptions {
    // Also search where a placement may leave as many points uncovered as
    // the smallest set holds, or more; by default the answer there is
    // unknown at once (see disjointPlacement).
    bool anyHoleCount = false;
    // Tests only: the search needs this many more points still coverable
    // than the sets left to place do, which makes it unsound (it may answer
    // none wrongly).
    std::uint32_t holesDenied = 0;
    // Tests only: a node whose every option failed fails too, instead of
    // leaving its point uncovered, which makes the search unsound.
    bool neverLeaveUncovered = false;
};

struct DisjointOutcome {
    CliqueAnswer answer = CliqueAnswer::unknown;  // unknown: budget or time ran out, or the search does not apply
    std::vector<std::uint32_t> members;           // when found: kept first, then the others
    std::uint64_t nodes = 0;
    std::uint64_t work = 0;  // counts of remaining sets updated and points scanned, which track the time spent
    bool timedOut = false;
};

// Depth-first search: at each node, the uncovered point that the fewest
// remaining candidates cover is either covered by one of them (a branch
// each; choosing one drops every candidate whose set meets its set) or left
// uncovered. A point no remaining candidate covers stays uncovered; a node
// fails once the points that can still be covered are fewer than the sets
// still to place need (their count times the smallest set size). The kept
// candidates are placed first. Unknown at once when some candidate that is
// not kept covers nothing (the search places sets by the points they
// cover), and, unless options.anyHoleCount, when the points a placement may
// leave uncovered are as many as the smallest set holds or more: branches
// end only once they leave more than that bare, so with small sets (400
// points and N = 30: 12 points a set, 40 holes allowed) the search would
// take millions of nodes where the clique search settles the threshold at
// once. Stops after workBudget units of work; one thread, so the answer
// never depends on the thread count.
DisjointOutcome disjointPlacement(const PlacementProblem& problem, std::uint64_t workBudget, WorkLimit& limit,
                                  const DisjointSearchOptions& options = {});
