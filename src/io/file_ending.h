// A file's ending as the format rules compare it: the last extension, lower-cased.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

// ".gpx" for "Sites.GPX"; empty when the name has no ending.
inline std::string lowerCaseEnding(const std::string& path) {
    std::string ending = std::filesystem::path(path).extension().string();
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending;
}
