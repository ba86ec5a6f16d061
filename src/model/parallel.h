// Splits a range of independent work items over a number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The thread count a run uses when none is asked for: what the machine offers.
inline unsigned defaultThreadCount() {
    const unsigned offered = std::thread::hardware_concurrency();
    return offered == 0 ? 1 : offered;
}

// A thread the system would not start: which one of the threads its stage
// runs on, and the system's reason (the code of the std::system_error).
class ThreadNotStarted : public std::system_error {
public:
    ThreadNotStarted(const std::system_error& cause, std::size_t threadNumber, std::size_t stageThreads)
        : std::system_error(cause.code(), "could not start thread " + std::to_string(threadNumber) + " of " +
                                              std::to_string(stageThreads)),
          number(threadNumber),
          threads(stageThreads) {}
    std::size_t number;   // from 1: the threads the stage had started before it, and one
    std::size_t threads;  // the threads the stage runs on (as many as the run was asked for, or fewer)
};

// A new thread running f(args...), the number-th of the stage's threads;
// throws ThreadNotStarted when the system refuses it.
template <typename F, typename... Args>
std::thread startThread(std::size_t number, std::size_t threads, F&& f, Args&&... args) {
    try {
        return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    } catch (const std::system_error& cause) {
        throw ThreadNotStarted(cause, number, threads);
    }
}

// Calls work(begin, end) for contiguous slices of [0, count), one slice per
// thread, threads - 1 of them on new std::threads and the last on the calling
// one. Each item must be independent of the others, so that the outcome does
// not depend on the number of threads. The first exception thrown (by slice
// order) is rethrown after every thread has finished; so is a failure to
// start a thread (ThreadNotStarted), after the started ones have finished.
template <typename Work>
void parallelSlices(std::size_t count, unsigned threads, Work work) {
    const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
    if (slices == 1) {
        work(std::size_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> failures(slices);
    const auto runSlice = [&](std::size_t slice) {
        try {
            work(count * slice / slices, count * (slice + 1) / slices);
        } catch (...) {
            failures[slice] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(slices - 1);
    try {
        for (std::size_t slice = 0; slice + 1 < slices; ++slice)
            helpers.push_back(startThread(slice + 1, slices, runSlice, slice));
    } catch (...) {
        // A thread that cannot be started (ThreadNotStarted): the started
        // ones are joined before the failure goes on, since destroying a
        // joinable thread would abort the process.
        for (std::thread& helper : helpers) helper.join();
        throw;
    }
    runSlice(slices - 1);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}
