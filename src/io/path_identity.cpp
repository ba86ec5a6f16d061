#include "io/path_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

PathIdentity identityOf(const std::string& path, bool followLink) {
    PathIdentity identity;
    struct stat status {};
    const int found = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (found == 0) {
        identity.exists = true;
        identity.device = static_cast<std::uint64_t>(status.st_dev);
        identity.inode = static_cast<std::uint64_t>(status.st_ino);
        return identity;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(path), error).lexically_normal();
    // The directories that exist are resolved, links included, so that two
    // spellings of one missing file compare equal.
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    identity.normalPath = ((error ? absolute.parent_path() : parent) / absolute.filename()).lexically_normal().string();
    return identity;
}

}  // namespace

PathIdentity entryIdentity(const std::string& path) { return identityOf(path, false); }

PathIdentity fileIdentity(const std::string& path) { return identityOf(path, true); }

bool sameFile(const PathIdentity& a, const PathIdentity& b) {
    if (a.exists != b.exists) return false;
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    return a.normalPath == b.normalPath;
}
