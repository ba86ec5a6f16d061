// trelk_geo: the command line's GDAL work (a placement's GeoJSON, position files in and out) behind a C interface.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "model/geo_plugin_api.h"
#include "terrain/geojson.h"
#include "terrain/plugin_text.h"
#include "terrain/position_files.h"

extern "C" {

__attribute__((visibility("default"))) void trelk_geo_crs_problem(const char* crs, char* problem, std::size_t size) {
    try {
        copyPluginText(crsProblem(crs), problem, size);
    } catch (const std::exception& error) {
        copyPluginText(error.what(), problem, size);
    }
}

__attribute__((visibility("default"))) char* trelk_geo_placement(const char* crs, std::size_t n, const char* const* ids,
                                                                 const std::int32_t* xy, const std::uint64_t* covered,
                                                                 char* problem, std::size_t size) {
    try {
        std::vector<GeoJsonSensor> sensors;
        for (std::size_t i = 0; i < n; ++i) sensors.push_back({ids[i], Point{xy[2 * i], xy[2 * i + 1]}, covered[i]});
        const std::string text = placementGeoJson(sensors, crs);
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (copy == nullptr) {
            copyPluginText("out of memory", problem, size);
            return nullptr;
        }
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    } catch (const std::exception& error) {
        copyPluginText(error.what(), problem, size);
        return nullptr;
    }
}

__attribute__((visibility("default"))) int trelk_geo_read_positions(const char* path, const char* what, const char* crs,
                                                                    void* context,
                                                                    void (*position)(void*, const double*),
                                                                    char* problem, std::size_t size) {
    try {
        for (const VectorPosition& read : readVectorPositions(path, what, crs)) {
            const double xy[4] = {read.givenX, read.givenY, read.x, read.y};
            position(context, xy);
        }
        return 0;
    } catch (const std::exception& error) {
        copyPluginText(error.what(), problem, size);
        return -1;
    }
}

__attribute__((visibility("default"))) int trelk_geo_position_files(
    const char* path, const char* crs, std::size_t n, const char* const* ids, const std::int32_t* xy,
    const std::uint64_t* covered, const double* heights, void* context,
    void (*file)(void*, const char*, const char*, std::size_t), char* problem, std::size_t size) {
    try {
        std::vector<GeoJsonSensor> sensors;
        for (std::size_t i = 0; i < n; ++i) sensors.push_back({ids[i], Point{xy[2 * i], xy[2 * i + 1]}, covered[i]});
        const std::vector<double> given =
            heights == nullptr ? std::vector<double>() : std::vector<double>(heights, heights + n);
        for (const PositionFile& made : sensorPositionFiles(path, crs, sensors, given)) {
            file(context, made.path.c_str(), made.bytes.data(), made.bytes.size());
        }
        return 0;
    } catch (const std::exception& error) {
        copyPluginText(error.what(), problem, size);
        return -1;
    }
}

__attribute__((visibility("default"))) void trelk_geo_free(char* text) { std::free(text); }
}
