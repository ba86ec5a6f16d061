// How trelk_geo hands a message back over its C interface: into the caller's buffer, cut to fit.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Copies text into `into` (at most size bytes, NUL-terminated; nothing when size is 0).
inline void copyPluginText(const std::string& text, char* into, std::size_t size) {
    if (size == 0) return;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}
