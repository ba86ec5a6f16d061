#include "io/temporary_files.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int slotCount = 32;

// A slot's name is written only while its flag is clear and signals are
// held, and read only by the handler when its flag is set.
char slotNames[slotCount][PATH_MAX];
std::atomic<bool> slotUsed[slotCount];

enum : int { idle = 0, held = 1, ending = 2 };
std::atomic<int> exitState{idle};
std::atomic<int> pendingSignal{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

thread_local sigset_t savedMask;

// Ends the process by the signal's own default action, which the parent
// sees as the signal (a shell shows 128 + signal); _exit with that status
// should the default action not end it.
[[noreturn]] void endByDefaultAction(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

[[noreturn]] void waitForTheEnd() {
    // Another thread is removing the temporary files and ends the process.
    for (;;) ::pause();
}

}  // namespace

std::vector<int> endingSignals() {
    std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO};
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

int registerTemporaryFile(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slotUsed[slot].load()) continue;
        std::memcpy(slotNames[slot], path, length + 1);
        slotUsed[slot].store(true);
        return slot;
    }
    return -1;
}

void unregisterTemporaryFile(int slot) {
    if (slot >= 0 && slot < slotCount) slotUsed[slot].store(false);
}

void holdSignalExit() {
    static const sigset_t blocked = [] {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : endingSignals()) sigaddset(&set, signal);
        return set;
    }();
    pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
    int expected = idle;
    if (!exitState.compare_exchange_strong(expected, held)) waitForTheEnd();
}

void releaseSignalExit() {
    exitState.store(idle);
    const int signal = pendingSignal.load();
    if (signal != 0) {
        endProcessForSignal(signal);
        waitForTheEnd();
    }
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
}

void removeTemporaryFiles() {
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slotUsed[slot].load()) ::unlink(slotNames[slot]);
    }
}

void endProcessForSignal(int signal) {
    // Recorded first, so that a held step released after the check below sees it.
    pendingSignal.store(signal);
    int expected = idle;
    if (!exitState.compare_exchange_strong(expected, ending)) return;
    removeTemporaryFiles();
    if (signal == SIGINT || signal == SIGTERM) ::_exit(128 + signal);
    endByDefaultAction(signal);
}
