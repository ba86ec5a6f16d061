// Signals that end the process: the run's temporary files are removed first, and a first SIGINT or SIGTERM during the optimiser only stops it.
#pragma once

#include <atomic>

// Installs the handler for every signal of endingSignals() (io/temporary_files.h)
// that was not ignored when the process started. A signal removes the run's
// temporary output files and ends the process with status 128 + signal
// (130 for SIGINT, 143 for SIGTERM), except: the first SIGINT or SIGTERM of
// the process while an OptimiserStopWindow is open, which sets the
// optimiser's stop flag instead (any later one ends the process, in a later
// window too); and a SIGPIPE raised by this process's own write to a closed
// pipe, which only lets that write fail.
void installSignalHandling();

// The flag a signal sets to stop the optimiser.
const std::atomic<bool>* optimiserStopFlag();

// While one lives, the optimiser runs: the first signal stops it, the next ends the process.
struct OptimiserStopWindow {
    OptimiserStopWindow();
    ~OptimiserStopWindow();
    OptimiserStopWindow(const OptimiserStopWindow&) = delete;
    OptimiserStopWindow& operator=(const OptimiserStopWindow&) = delete;
};
