#include "io/side_files.h"

#include "io/projection_sidecar.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

std::string inCase(std::string text, bool upper) {
    for (char& c : text) {
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

std::vector<std::string> existingSideFiles(const std::string& path) {
    std::vector<std::string> sides;
    if (path.empty()) return sides;
    const std::filesystem::path input(path);
    // Both names of a graph's coordinate system file (site.prj beside
    // site.csv.gz as well), a raster's metadata and overviews.
    std::vector<std::string> candidates = {path + ".prj", projectionSidecarPath(path), path + ".aux.xml",
                                           path + ".ovr"};
    const std::string extension = inCase(input.extension().string(), false);
    if (!extension.empty()) {
        // GDAL's sidecars share the stem: site.prj beside site.csv, a world
        // file beside a raster, the parts of a shapefile beside its .shp.
        std::vector<std::string> suffixes = {".prj", ".wld", ".aux.xml"};
        if (extension == ".shp") {
            for (const char* part : {".shx", ".dbf", ".cpg", ".qix", ".sbn", ".sbx", ".qmd"}) suffixes.push_back(part);
        }
        const std::string stem = (input.parent_path() / input.stem()).string();
        for (const std::string& suffix : suffixes) {
            candidates.push_back(stem + suffix);
            candidates.push_back(stem + inCase(suffix, true));
        }
    }
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (candidate == path || !std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) continue;
        bool seen = false;
        for (const std::string& side : sides) seen = seen || side == candidate;
        if (!seen) sides.push_back(candidate);
    }
    return sides;
}
