#include "io/path_check.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string unreadableReason(const std::string& path) {
    if (path.empty()) return "no path was given";
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    if (status.type() == std::filesystem::file_type::directory) return "it is a directory";
    // Opening a pipe waits for a writer that may never come.
    if (status.type() == std::filesystem::file_type::fifo || status.type() == std::filesystem::file_type::socket) {
        return "it is a pipe or socket, not a file";
    }
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int reason = errno;
        std::string text = reason != 0 ? std::strerror(reason) : "it cannot be opened";
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    std::fclose(file);
    return {};
}
