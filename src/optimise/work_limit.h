// The wall-clock cap shared by the optimiser's phases; the phases themselves run on work budgets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Phases count their own work (iterations, nodes) and stop at their budgets,
// so that a run's answer does not depend on the machine's speed. The clock is
// only a safety cap: a phase asks now and then whether the cap has passed, and
// once it has, every later question answers yes.
struct WorkLimit {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point deadline = start;
    bool timedOut = false;
    const std::atomic<bool>* stopRequested = nullptr;  // when set, the cap counts as passed
    bool interrupted = false;                          // the cap passed because a stop was requested
    std::uint32_t callsSinceCheck = 0;
};

WorkLimit startWorkLimit(double seconds);

// True once the deadline has passed or a stop was requested. Reads the clock
// and the stop flag on every 16th call only.
bool timeIsUp(WorkLimit& limit);

double secondsSinceStart(const WorkLimit& limit);
