// Files that are no regular file, made for tests of what lies at an output path.
#pragma once

#include <filesystem>

// A Unix socket bound at path, left there when the descriptor is closed.
// False when it cannot be made (a path too long for a socket address).
bool bindSocket(const std::filesystem::path& path);
