/*
 * Looks for coordinate system text beside a graph file and reports where it was found. Two
 * candidate paths are built from the graph's path, the current name is tried first, and the legacy
 * one serves as the fallback. When both can be read, their trimmed texts are compared so that a
 * disagreement is reported instead of passing unnoticed.
 */
#include "io/projection_sidecar.h"

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace {

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values, so bytes above 127 go through unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The path without its last ending; the path itself when it has none (a
// dot that begins the file name or lies in a directory's name is no ending).
std::string withoutEnding(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // For "runs.v2/site" the dot at 4 lies before nameStart 8, so the path is returned unchanged.
    if (dot == std::string::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

}  // namespace

std::optional<std::string> coordinateSystemFileText(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    constexpr std::size_t maxBytes = std::size_t{1} << 20;
    std::string text(maxBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the stream's fail state, so gcount, not the state, gives
    // the length. An empty file yields an empty string, which still counts as found.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string projectionSidecarPath(const std::string& graphPath) {
    std::string base = withoutEnding(graphPath);
    const std::string ending = lowerCase(graphPath.substr(base.size()));
    // "site.csv.GZ" gives base "site.csv" and ending ".gz", so a second cut leaves "site".
    if (ending == ".gz" || ending == ".zst") base = withoutEnding(base);
    return base + ".prj";
}

ProjectionSidecar readProjectionSidecar(const std::string& graphPath) {
    ProjectionSidecar sidecar;
    const std::string current = projectionSidecarPath(graphPath);
    const std::string legacy = legacyProjectionSidecarPath(graphPath);
    std::optional<std::string> text = coordinateSystemFileText(current);
    if (!text) {
        if (std::optional<std::string> old = coordinateSystemFileText(legacy)) {
            sidecar.path = legacy;
            sidecar.text = std::move(*old);
        }
        return sidecar;
    }
    sidecar.path = current;
    sidecar.text = std::move(*text);
    // A graph path without an ending, such as "site", gives "site.prj" under both names; there is
    // then no second file to compare.
    if (legacy != current) {
        const std::optional<std::string> old = coordinateSystemFileText(legacy);
        if (old && trimmed(*old) != trimmed(sidecar.text)) sidecar.conflictingPath = legacy;
    }
    return sidecar;
}
