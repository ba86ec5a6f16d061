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

[[noreturn]] void waitForTheEnd() {
    // Another thread is removing the temporary files and ends the process.
    for (;;) ::pause();
}

}  // namespace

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
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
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
    ::_exit(128 + signal);
}
