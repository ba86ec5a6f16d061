// trelk_geo: the GeoJSON of a placement behind a C interface, for the command line to load on demand.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "model/geo_plugin_api.h"
#include "terrain/geojson.h"

namespace {

void copyText(const std::string& text, char* into, std::size_t size) {
    if (size == 0) return;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void trelk_geo_crs_problem(const char* crs, char* problem, std::size_t size) {
    try {
        copyText(crsProblem(crs), problem, size);
    } catch (const std::exception& error) {
        copyText(error.what(), problem, size);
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
            copyText("out of memory", problem, size);
            return nullptr;
        }
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    } catch (const std::exception& error) {
        copyText(error.what(), problem, size);
        return nullptr;
    }
}

__attribute__((visibility("default"))) void trelk_geo_free(char* text) { std::free(text); }
}
