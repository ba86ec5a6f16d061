#include "driver/signal_handling.h"

#include <signal.h>

#include "io/temporary_files.h"

namespace {

std::atomic<bool> stopOptimiser{false};
std::atomic<bool> optimiserRunning{false};

extern "C" void onTerminatingSignal(int signal) {
    if (optimiserRunning.exchange(false)) {
        stopOptimiser.store(true);
        return;
    }
    endProcessForSignal(signal);
}

}  // namespace

void installSignalHandling() {
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal ignored from the start (a background job) stays ignored.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

const std::atomic<bool>* optimiserStopFlag() { return &stopOptimiser; }

OptimiserStopWindow::OptimiserStopWindow() {
    stopOptimiser.store(false);
    optimiserRunning.store(true);
}

OptimiserStopWindow::~OptimiserStopWindow() {
    optimiserRunning.store(false);
    // The request was for this optimiser only; the stages after it go on.
    stopOptimiser.store(false);
}
