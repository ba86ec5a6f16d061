// The C interface of trelk_geo, the plugin that makes GeoJSON with GDAL, which the command line loads only when asked for a GeoJSON.
#pragma once

#include <cstddef>
#include <cstdint>

// The plugin's file name, looked for beside the trelk executable.
inline constexpr const char* geoPluginFileName = "trelk_geo.so";

extern "C" {
// Writes why crs is not a usable coordinate system into problem (at most
// size bytes, NUL-terminated); an empty text when it is usable.
using GeoCrsProblemFunction = void (*)(const char* crs, char* problem, std::size_t size);
inline constexpr const char* geoCrsProblemSymbol = "trelk_geo_crs_problem";

// The GeoJSON of n sensors: ids[i], map coordinates xy[2i], xy[2i+1] and
// covered[i]. Returns the text (free it with the free function) or nullptr
// with the reason in problem.
using GeoPlacementFunction = char* (*)(const char* crs, std::size_t n, const char* const* ids, const std::int32_t* xy,
                                       const std::uint64_t* covered, char* problem, std::size_t size);
inline constexpr const char* geoPlacementSymbol = "trelk_geo_placement";

using GeoFreeFunction = void (*)(char* text);
inline constexpr const char* geoFreeSymbol = "trelk_geo_free";
}
