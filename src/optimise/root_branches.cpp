#include "optimise/root_branches.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

RootBranchTally startRootBranchTally(std::uint32_t threshold, std::size_t branchCount, std::size_t firstBranch,
                                     std::uint64_t workBudget, std::uint64_t rootWork,
                                     std::chrono::steady_clock::time_point deadline,
                                     const std::atomic<bool>* stopRequested) {
    RootBranchTally tally;
    tally.threshold = threshold;
    tally.branchCount = branchCount;
    tally.firstBranch = std::min(firstBranch, branchCount);
    tally.workBudget = workBudget;
    tally.rootWork = rootWork;
    tally.deadline = deadline;
    tally.stopRequested = stopRequested;
    tally.nextBranch = tally.firstBranch;
    tally.stopIndex = branchCount;
    tally.done.assign(branchCount, false);
    tally.results.resize(branchCount);
    return tally;
}

BranchChunk nextBranchChunk(RootBranchTally& tally, std::size_t maxCount) {
    BranchChunk chunk;
    const std::size_t end = std::min(tally.branchCount, tally.stopIndex + 1);
    if (tally.nextBranch >= end || maxCount == 0) return chunk;
    chunk.first = tally.nextBranch;
    chunk.count = std::min(maxCount, end - tally.nextBranch);
    const std::uint64_t used = tally.rootWork + tally.reportedWork;
    chunk.cap = used >= tally.workBudget ? 0 : tally.workBudget - used;
    tally.nextBranch += chunk.count;
    return chunk;
}

void reportBranchChunk(RootBranchTally& tally, const BranchChunk& chunk, std::vector<RootBranchResult> results) {
    if (chunk.first < tally.firstBranch || chunk.first + chunk.count > tally.branchCount ||
        results.size() > chunk.count) {
        throw std::invalid_argument("branch results that are not those of the chunk handed out");
    }
    if (results.size() < chunk.count && (results.empty() || !(results.back().found || results.back().aborted))) {
        throw std::invalid_argument("a chunk's results end before its last branch without a reason");
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::size_t k = chunk.first + i;
        if (tally.done[k]) throw std::invalid_argument("a branch's result reported twice");
        tally.reportedWork += results[i].work;
        if (results[i].found || results[i].aborted) tally.stopIndex = std::min(tally.stopIndex, k);
        tally.done[k] = true;
        tally.results[k] = std::move(results[i]);
    }
    if (tally.progress && tally.workBudget > 0) {
        tally.progress(static_cast<double>(tally.rootWork + tally.reportedWork) /
                       static_cast<double>(tally.workBudget));
    }
}

bool tallyComplete(const RootBranchTally& tally) {
    const std::size_t end = std::min(tally.branchCount, tally.stopIndex + 1);
    for (std::size_t k = tally.firstBranch; k < end; ++k) {
        if (!tally.done[k]) return false;
    }
    return true;
}

bool tallyShouldStop(const RootBranchTally& tally) {
    return (tally.stopRequested != nullptr && tally.stopRequested->load(std::memory_order_relaxed)) ||
           std::chrono::steady_clock::now() >= tally.deadline;
}
