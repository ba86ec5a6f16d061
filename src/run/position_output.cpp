#include "run/position_output.h"

#include <algorithm>
#include <filesystem>

#include "io/file_ending.h"
#include "io/input_error.h"
#include "io/output_file.h"
#include "io/projection_sidecar.h"
#include "run/geo_plugin.h"
#include "run/run_failure.h"

bool isPositionFileName(const std::string& path) {
    const std::string ending = lowerCaseEnding(path);
    for (const char* known : {".gpx", ".gpkg", ".kml", ".shp", ".geojson", ".fgb"}) {
        if (ending == known) return true;
    }
    return false;
}

std::vector<std::string> positionFileSet(const std::string& path) {
    std::vector<std::string> files = {path};
    if (lowerCaseEnding(path) != ".shp") return files;
    const std::string stem = path.substr(0, path.size() - 4);
    for (const char* side : {".shx", ".dbf", ".prj", ".cpg"}) files.push_back(stem + side);
    return files;
}

void requirePositionsApartFromGraph(const std::string& positionsPath, const std::string& graphPath) {
    const auto where = [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    };
    for (const std::string& file : positionFileSet(positionsPath)) {
        for (const std::string& sidecar : {projectionSidecarPath(graphPath), legacyProjectionSidecarPath(graphPath)}) {
            if (where(file) != where(sidecar)) continue;
            stopRun(exitInvalidInput, "the positions file " + quotedText(positionsPath) + " would write " +
                                          quotedText(file) +
                                          ", where the graph's coordinate system is read from; name the positions "
                                          "file otherwise");
        }
    }
}

void writePlacementPositions(const std::string& path, const PlacementRecord& record, const std::string& crs) {
    const auto cannot = [&path](const std::string& why) {
        stopRun(exitFailure, "the positions file " + quotedText(path) + " cannot be made: " + why);
    };
    const GeoPlugin& plugin = geoPlugin();
    if (!plugin.failure.empty()) cannot(plugin.failure);
    const PluginSensors sensors = pluginSensorsOf(record);
    struct Made {
        std::vector<std::pair<std::string, std::string>> files;
        bool outOfMemory = false;
    } made;
    // The callback must not throw across the plugin's C interface.
    const auto take = [](void* context, const char* file, const char* bytes, std::size_t length) {
        auto* into = static_cast<Made*>(context);
        try {
            into->files.emplace_back(file, std::string(bytes, length));
        } catch (...) {
            into->outOfMemory = true;
        }
    };
    char problem[1024] = {};
    if (plugin.positionFiles(path.c_str(), crs.c_str(), sensors.idTexts.size(), sensors.idTexts.data(),
                             sensors.xy.data(), sensors.covered.data(), nullptr, &made, take, problem,
                             sizeof problem) != 0) {
        cannot(problem);
    }
    if (made.outOfMemory) throw std::bad_alloc();
    // Only the files of the set, which were checked before the run, are written.
    const std::vector<std::string> set = positionFileSet(path);
    std::vector<LostOutput> lost;
    for (const auto& [file, bytes] : made.files) {
        if (std::find(set.begin(), set.end(), file) == set.end()) continue;
        tryOutput(lost, [&, &file = file, &bytes = bytes] {
            OutputFile output;
            openOutputFile(output, file);
            output.stream << bytes;
            finishOutputFile(output);
        });
    }
    if (!lost.empty()) throw OutputsLost(std::move(lost));
}
