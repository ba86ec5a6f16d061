// The C interface of trelk_geo, the plugin that does the command line's GDAL work (GeoJSON, position files, the map's relief and polygons), loaded only when asked for.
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

// Reads the positions of a vector file (what names it in messages: "keep
// file"), transformed into crs (empty: the graph has none): calls
// position(context, xy) for each, in order, with xy the four numbers given
// x, y and x, y in the graph's system. Returns 0, or -1 with the reason in
// problem. The callback must not throw.
using GeoReadPositionsFunction = int (*)(const char* path, const char* what, const char* crs, void* context,
                                         void (*position)(void* context, const double* xy), char* problem,
                                         std::size_t size);
inline constexpr const char* geoReadPositionsSymbol = "trelk_geo_read_positions";

// Makes the file (or files: a Shapefile's side files) of n sensors for path,
// its format told by the ending, and calls file(context, path, bytes,
// length) for each, without writing any itself. heights is nullptr or one
// per sensor. Returns 0, or -1 with the reason in problem. The callback must
// not throw.
using GeoPositionFilesFunction = int (*)(const char* path, const char* crs, std::size_t n, const char* const* ids,
                                         const std::int32_t* xy, const std::uint64_t* covered, const double* heights,
                                         void* context,
                                         void (*file)(void* context, const char* path, const char* bytes,
                                                      std::size_t length),
                                         char* problem, std::size_t size);
inline constexpr const char* geoPositionFilesSymbol = "trelk_geo_position_files";

using GeoFreeFunction = void (*)(char* text);
inline constexpr const char* geoFreeSymbol = "trelk_geo_free";
}

// The map's site, for the command line's map: numbers handed back in one
// array that the caller frees with the numbers' free function; nullptr with
// the reason in problem.
extern "C" {
// The relief of the terrain model dem (a raster file GDAL reads) on the grid
// of the graph made from it, whose system crs must be the one the model's
// graph is in (empty: not checked): width, height, min x, min y, max x,
// max y, then width x height heights in metres, row by row from the top
// (NaN: no data); length gets the count of numbers.
using GeoMapReliefFunction = double* (*)(const char* dem, const char* crs, std::size_t* length, char* problem,
                                         std::size_t size);
inline constexpr const char* geoMapReliefSymbol = "trelk_geo_map_relief";

// The polygons of the vector file path in the system crs, clipped to window
// (min x, min y, max x, max y in crs): the count of polygons, then for each
// its count of rings, then for each ring its count of vertices and their x,
// y pairs; length gets the count of numbers.
using GeoMapPolygonsFunction = double* (*)(const char* path, const char* crs, const double* window, std::size_t* length,
                                           char* problem, std::size_t size);
inline constexpr const char* geoMapPolygonsSymbol = "trelk_geo_map_polygons";

using GeoFreeNumbersFunction = void (*)(double* numbers);
inline constexpr const char* geoFreeNumbersSymbol = "trelk_geo_free_numbers";
}
