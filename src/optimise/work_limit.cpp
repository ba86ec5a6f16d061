/*
 * Sets up a deadline and answers whether it has passed or a stop was asked for; once the answer is
 * yes, timedOut keeps it so.
 */
#include "optimise/work_limit.h"

#include <algorithm>

WorkLimit startWorkLimit(double seconds, const std::atomic<bool>* stopRequested) {
    WorkLimit limit;
    // Caps beyond a year are as good as none and keep the duration in range.
    const double capped = std::clamp(seconds, 0.0, 3.2e7);
    limit.deadline = limit.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(capped));
    limit.stopRequested = stopRequested;
    return limit;
}

bool timeIsUp(WorkLimit& limit) {
    if (limit.timedOut) return true;
    // The first 15 calls return here and the 16th goes on to the clock.
    if (++limit.callsSinceCheck < 16) return false;
    return timeIsUpNow(limit);
}

bool timeIsUpNow(WorkLimit& limit) {
    if (limit.timedOut) return true;
    limit.callsSinceCheck = 0;
    // The flags come before the clock, so a stop is recorded as interrupted even when the deadline
    // has passed too.
    if ((limit.stopRequested != nullptr && limit.stopRequested->load(std::memory_order_relaxed)) ||
        (limit.failed != nullptr && limit.failed->load(std::memory_order_relaxed))) {
        limit.interrupted = true;
        limit.timedOut = true;
        return true;
    }
    limit.timedOut = std::chrono::steady_clock::now() >= limit.deadline;
    return limit.timedOut;
}

void mergeWorkLimit(WorkLimit& limit, const WorkLimit& copy) {
    // Flags are only ever added, so copies can be merged in any order.
    limit.timedOut = limit.timedOut || copy.timedOut;
    limit.interrupted = limit.interrupted || copy.interrupted;
}

double secondsSinceStart(const WorkLimit& limit) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - limit.start).count();
}
