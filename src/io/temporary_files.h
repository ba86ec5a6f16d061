// This process's temporary output files, and the one way a signal may end the process: after removing them.
#pragma once

#include <vector>

// The names of temporary files not yet moved into place live in fixed slots,
// so that a signal handler can remove them without allocating or locking.
// A slot index, or -1 when every slot is taken (the file is then written
// without that protection).
int registerTemporaryFile(const char* path);

// The file of the slot was moved into place or removed.
void unregisterTemporaryFile(int slot);

// The signals that end the process after removing the temporary files:
// SIGINT, SIGTERM and every other catchable signal whose default action ends
// the process (SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT, the real-time
// signals), but not those a fault of the program raises (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT), which keep their default action
// and their core dump.
std::vector<int> endingSignals();

// Holds back the end of the process by a signal in this thread and in every
// other one: a signal that arrives meanwhile is only recorded. Short steps
// only: creating and registering a temporary file, or moving a set of files
// into place. When the process is already ending, never returns.
void holdSignalExit();

// Lets signals end the process again; one that arrived while held ends it now.
void releaseSignalExit();

// Async-signal-safe: removes every registered temporary file and ends the
// process with status 128 + signal (by _exit for SIGINT and SIGTERM, by the
// signal's default action for the others, so that the parent sees which
// signal ended it), unless a held step is under way (the signal is then
// recorded and acted on when the step is released) or the process is
// already ending in another thread.
void endProcessForSignal(int signal);

// Async-signal-safe: removes every registered temporary file.
void removeTemporaryFiles();
