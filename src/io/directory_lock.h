// An exclusive lock on an output directory, held by the one run writing there.
#pragma once

#include <string>

// Holds the lock while it lives; released when destroyed or by release().
struct DirectoryLock {
    int descriptor = -1;
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();
    void release();
};

enum class LockResult { locked, heldByAnother, failed };

// Takes the lock on directory (an flock on the directory itself) without
// waiting. failed: the directory cannot be opened or locked at all (reason
// then says why); the run goes on without the lock in that case.
LockResult lockDirectory(const std::string& directory, DirectoryLock& lock, std::string& reason);
