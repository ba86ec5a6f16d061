// Splits a range of independent work items over a number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// The thread count a run uses when none is asked for: what the machine offers.
inline unsigned defaultThreadCount() {
    const unsigned offered = std::thread::hardware_concurrency();
    return offered == 0 ? 1 : offered;
}

// Calls work(begin, end) for contiguous slices of [0, count), one slice per
// thread, threads - 1 of them on new std::threads and the last on the calling
// one. Each item must be independent of the others, so that the outcome does
// not depend on the number of threads. The first exception thrown (by slice
// order) is rethrown after every thread has finished; so is a failure to
// start a thread, after the started ones have finished.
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
        for (std::size_t slice = 0; slice + 1 < slices; ++slice) helpers.emplace_back(runSlice, slice);
    } catch (...) {
        // A thread that cannot be started (std::system_error): the started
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
