#include "driver/signal_handling.h"

#include <signal.h>
#include <unistd.h>

#include "io/temporary_files.h"

namespace {

std::atomic<bool> stopOptimiser{false};
std::atomic<bool> optimiserRunning{false};
// A SIGINT or SIGTERM has come: any later one ends the run, in whatever
// optimiser it finds it (a sweep runs one per count).
std::atomic<bool> stopSignalSeen{false};

extern "C" void onEndingSignal(int signal, siginfo_t* info, void*) {
    // A write of this process to a closed pipe: the write fails (EPIPE) and
    // is reported like any failed write. SIGPIPE sent by another process ends it.
    if (signal == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
    if ((signal == SIGINT || signal == SIGTERM) && !stopSignalSeen.exchange(true) && optimiserRunning.exchange(false)) {
        stopOptimiser.store(true);
        return;
    }
    endProcessForSignal(signal);
}

}  // namespace

void installSignalHandling() {
    const std::vector<int> signals = endingSignals();
    struct sigaction action {};
    action.sa_sigaction = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (const int signal : signals) {
        // A signal ignored from the start (a background job, nohup) stays ignored.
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
