// The wall-clock cap and the stop request shared by the optimiser's phases; the phases themselves run on work budgets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Phases count their own work (iterations, nodes) and stop at their budgets,
// so that a run's answer does not depend on the machine's speed. The clock is
// only a safety cap: a phase asks now and then whether the cap has passed, and
// once it has, every later question answers yes. A stop request (set from
// another thread or a signal handler) ends the phases the same way, and so
// does a failure of a part that runs elsewhere (a branch runner that threw).
// Each thread asks through its own copy.
struct WorkLimit {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point deadline = start;
    const std::atomic<bool>* stopRequested = nullptr;  // may be nullptr
    const std::atomic<bool>* failed = nullptr;         // set once a part of the run failed; may be nullptr
    bool timedOut = false;                             // the deadline passed or a stop was requested
    bool interrupted = false;                          // a stop was requested, or a part failed
    std::uint32_t callsSinceCheck = 0;
};

WorkLimit startWorkLimit(double seconds, const std::atomic<bool>* stopRequested = nullptr);

// True once the deadline has passed or a stop was requested. Reads the clock
// and the request on every 16th call only.
bool timeIsUp(WorkLimit& limit);

// The same, reading the clock and the request now.
bool timeIsUpNow(WorkLimit& limit);

// Folds what a copy used by another thread saw into limit.
void mergeWorkLimit(WorkLimit& limit, const WorkLimit& copy);

double secondsSinceStart(const WorkLimit& limit);
