// SIGINT and SIGTERM: the run's temporary files are removed before the process ends, and a first signal during the optimiser only stops it.
#pragma once

#include <atomic>

// Installs the handler for SIGINT and SIGTERM. A signal removes the run's
// temporary output files and ends the process with status 130 (SIGINT) or
// 143 (SIGTERM), except the first one while an OptimiserStopWindow is open,
// which sets the optimiser's stop flag instead.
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
