// Tells why an input path cannot be read, for messages that name the reason.
#pragma once

#include <string>

// Empty when the file can be opened for reading; otherwise a short reason such
// as "no such file", "it is a directory", "it is a pipe or socket, not a
// file" or "permission denied".
std::string unreadableReason(const std::string& path);
