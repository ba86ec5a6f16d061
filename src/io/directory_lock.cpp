/*
 * Holds an flock on a directory through an open descriptor of it, so the lock lasts until that
 * descriptor is closed.
 */
#include "io/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DirectoryLock::~DirectoryLock() { release(); }

void DirectoryLock::release() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

LockResult lockDirectory(const std::string& directory, DirectoryLock& lock, std::string& reason) {
    // A lock already held is given up before the new attempt, even if that fails, so no old
    // descriptor is overwritten and leaked.
    lock.release();
    const int descriptor = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return LockResult::failed;
    }
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) return LockResult::heldByAnother;
        reason = std::strerror(error);
        return LockResult::failed;
    }
    lock.descriptor = descriptor;
    return LockResult::locked;
}
