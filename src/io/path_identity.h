// Whether two paths name the same file: by device and inode where it exists, by normalised absolute path where not.
#pragma once

#include <cstdint>
#include <string>

struct PathIdentity {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;  // when it exists
    std::string normalPath;               // when it does not: absolute, with its existing directories resolved
};

// The directory entry itself, a symbolic link not followed: what an output
// that replaces its entry would replace.
PathIdentity entryIdentity(const std::string& path);

// The file read through the path, symbolic links followed: what an input is.
PathIdentity fileIdentity(const std::string& path);

bool sameFile(const PathIdentity& a, const PathIdentity& b);
