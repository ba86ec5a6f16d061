// Exact searches over threshold graphs: is there a placement whose pair counts are all at most t?
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/root_branches.h"
#include "optimise/work_limit.h"

// A placement with every pair count at most t is a clique of `sensors`
// vertices, containing the kept candidates, in the graph that joins two
// candidates when their count is at most t.
enum class CliqueAnswer { found, none, unknown };

struct CliqueOutcome {
    CliqueAnswer answer = CliqueAnswer::unknown;  // unknown: budget or time ran out first
    std::vector<std::uint32_t> members;           // when found: kept first, then the others
    std::uint64_t nodes = 0;
    std::uint64_t branchingNodes = 0;  // nodes with a vertex to branch on, after colouring
    std::uint64_t work = 0;            // bitset words processed
    bool timedOut = false;
    // When the answer is unknown: how many of the root's branches, in their
    // fixed order, were shown to hold no placement; a later search at the
    // same threshold over the same problem can resume after them.
    std::size_t branchesSettled = 0;
};

struct CliqueSearchOptions {
    unsigned threads = 1;                 // the root's branches are shared among this many threads
    bool coverBound = true;               // try the conflict clique cover bound first, and prune nodes with its weights
    std::uint32_t coverIterations = 400;  // subgradient steps of that bound
    // After the cover bound fails at the root, nodes down to this depth (the
    // root's branches are at depth 1) that still need nodeCoverMinimum
    // vertices or more get a conflict cover of their own (its weights
    // started from the nearest such cover above): it may end the node at
    // once, and otherwise its weights prune the node's descendants. 0: none.
    // Where fewer are needed the colouring alone is cheaper.
    // Only nodes whose colouring leaves nodeCoverBranches vertices or more to
    // branch on get one: smaller subtrees are settled faster by the colouring.
    std::uint32_t nodeCoverDepth = 3;
    std::uint32_t nodeCoverMinimum = 12;
    std::uint32_t nodeCoverBranches = 12;
    bool shortSearchFirst = true;  // a short search (a twentieth of the budget at most) before the cover bound
    // Resume after this many root branches, settled by an earlier search at
    // the same threshold over the same problem (its branchesSettled); the
    // short search is not tried again, the cover bound is.
    std::size_t firstBranch = 0;
    // When set, the root's branches of the search after the short search and
    // the cover bound go to this runner instead of the local threads (for
    // example to a cluster's workers); the answer is the same.
    BranchRunner branchRunner;
    // Tests only: the colouring bound, the cover bound or the covers at the
    // nodes claim this many vertices fewer than they prove, which makes the
    // search unsound (it may answer none wrongly).
    std::uint32_t colouringOverclaim = 0;
    std::uint32_t coverOverclaim = 0;
    std::uint32_t nodeCoverOverclaim = 0;  // the same for the covers at the nodes and their weights
};

// Branch and bound over the candidates compatible with every kept one (k-core
// pruned, smallest-last order), bounded by greedy colouring with recolouring
// and by conflict clique covers (see cover_bound.h), at the root and at the
// nodes nodeCoverDepth and nodeCoverMinimum select. Stops once it has
// processed workBudget bitset words (its work, counted in the units that take
// its time). The root's branches are searched side by side when threads > 1,
// each capped by the budget the branches before it leave; the answer, its
// members and the work counted are those of the one-thread search, whatever
// the thread count. progress, when not empty, now and then gets the fraction
// of the budget used (from the calling thread only).
CliqueOutcome placementWithin(const PlacementProblem& problem, std::uint32_t threshold, std::uint64_t workBudget,
                              WorkLimit& limit, const std::function<void(double)>& progress = {},
                              const CliqueSearchOptions& options = {});

// The root of the exact search at a threshold, built as placementWithin
// builds it (the same threshold graph, root colouring and branch order), for
// a worker that searches some of its branches.
struct PreparedRoot;

// Nullptr when the search at this threshold never reaches its root's
// branches (kept pairs above it, no sensor left to place, too few vertices)
// or the time is up while the graph is built.
std::shared_ptr<const PreparedRoot> prepareRoot(const PlacementProblem& problem, std::uint32_t threshold,
                                                WorkLimit& limit, const CliqueSearchOptions& options = {});

std::size_t rootBranchCount(const PreparedRoot& root);

// Searches the chunk's branches as the one-thread search does, one after
// another (see BranchChunk). Throws std::invalid_argument for a branch the
// root does not have.
std::vector<RootBranchResult> searchRootBranches(const PreparedRoot& root, const BranchChunk& chunk, WorkLimit& limit);
