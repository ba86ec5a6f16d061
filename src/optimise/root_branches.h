// The root branches of an exact search handed out to a runner (another machine's workers) and tallied in order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// What searching below one root branch gave.
struct RootBranchResult {
    bool found = false;
    bool aborted = false;   // its cap, the clock or a stop request ended it
    bool timedOut = false;  // the clock or a stop request ended it
    std::uint64_t work = 0;
    std::uint64_t nodes = 0;
    std::uint64_t branchingNodes = 0;
    std::vector<std::uint32_t> members;  // when found: the candidates below the root, without the kept ones
};

// Consecutive root branches to search one after another, from the root's
// candidates without the branches before first. Branch first gets cap, each
// later one cap less the work of those before it in the chunk; the chunk ends
// after a branch that finds a placement or is aborted.
struct BranchChunk {
    std::size_t first = 0;
    std::size_t count = 0;  // 0: nothing left to hand out
    std::uint64_t cap = 0;
};

// The root branches of one search at one threshold, their results as they
// come (in any order) and what is handed out. A cap handed out is the budget
// less the root's work and the work of every branch reported so far: all of
// them come before any branch not yet handed out, so the cap is never below
// what the one-thread search leaves that branch, and a branch that stays
// within it spends what it would there.
struct RootBranchTally {
    std::uint32_t threshold = 0;
    std::size_t branchCount = 0;  // of the root, in their fixed order
    std::size_t firstBranch = 0;  // the branches before it were settled earlier
    std::uint64_t workBudget = 0;
    std::uint64_t rootWork = 0;
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* stopRequested = nullptr;
    std::size_t nextBranch = 0;
    std::uint64_t reportedWork = 0;
    // The first branch that found a placement or was aborted; the branches
    // after it are not needed. branchCount while there is none.
    std::size_t stopIndex = 0;
    std::vector<bool> done;
    std::vector<RootBranchResult> results;
    // When set, called after each report with the share of the budget the
    // reported branches and the root have used.
    std::function<void(double)> progress;
};

RootBranchTally startRootBranchTally(std::uint32_t threshold, std::size_t branchCount, std::size_t firstBranch,
                                     std::uint64_t workBudget, std::uint64_t rootWork,
                                     std::chrono::steady_clock::time_point deadline,
                                     const std::atomic<bool>* stopRequested);

// The next chunk of at most maxCount branches (count 0 once every needed
// branch has been handed out).
BranchChunk nextBranchChunk(RootBranchTally& tally, std::size_t maxCount);

// Takes a chunk's results, from its first branch on. Throws
// std::invalid_argument when they cannot be the chunk's: more than it holds,
// or fewer without the last one finding or aborted, or a branch outside the
// root's.
void reportBranchChunk(RootBranchTally& tally, const BranchChunk& chunk, std::vector<RootBranchResult> results);

// True when every branch the tally needs has its result.
bool tallyComplete(const RootBranchTally& tally);

// True once the deadline has passed or a stop was requested: the runner
// should cancel what is still running and return.
bool tallyShouldStop(const RootBranchTally& tally);

// Runs the branches a tally hands out, wherever it likes, and reports their
// results; returns when the tally is complete or should stop. What a branch
// gives must be what searchRootBranches gives.
using BranchRunner = std::function<void(RootBranchTally& tally)>;
