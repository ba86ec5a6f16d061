/*
 * Fixes a deadline from a steady start time, then answers polls against it from a counter and a
 * latched flag kept in the caller's WorkLimit.
 */
#include "optimise/work_limit.h"

#include <algorithm>

WorkLimit startWorkLimit(double seconds) {
    WorkLimit limit;
    // Caps beyond a year are as good as none and keep the duration in range.
    const double capped = std::clamp(seconds, 0.0, 3.2e7);
    // start was read from the clock when limit was constructed; 0 or negative seconds give a
    // deadline equal to it.
    limit.deadline = limit.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(capped));
    return limit;
}

bool timeIsUp(WorkLimit& limit) {
    if (limit.timedOut) return true;
    // Even with a cap of 0 seconds the first 15 calls answer false; the 16th is the first to look.
    if (++limit.callsSinceCheck < 16) return false;
    limit.callsSinceCheck = 0;
    // Not reached once timedOut is set, so a stop requested after the deadline was noticed leaves
    // interrupted false.
    limit.interrupted = limit.stopRequested != nullptr && limit.stopRequested->load(std::memory_order_relaxed);
    limit.timedOut = limit.interrupted || std::chrono::steady_clock::now() >= limit.deadline;
    return limit.timedOut;
}

double secondsSinceStart(const WorkLimit& limit) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - limit.start).count();
}
