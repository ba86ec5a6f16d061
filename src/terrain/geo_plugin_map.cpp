// trelk_geo's map functions: a terrain model's relief and a vector file's polygons, for the command line's map.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "model/geo_plugin_api.h"
#include "terrain/dem_raster.h"
#include "terrain/dem_relief.h"
#include "terrain/gdal_support.h"
#include "terrain/graph_points.h"
#include "terrain/map_polygons.h"
#include "terrain/plugin_text.h"
#include "terrain/polygon_mask.h"

namespace {

// The numbers in an array the caller frees with trelk_geo_free_numbers.
double* handedOver(const std::vector<double>& numbers, std::size_t* length, char* problem, std::size_t size) {
    // At least one number's room is asked for, because malloc(0) may return null and an empty
    // result would then be reported as out of memory.
    double* copy = static_cast<double*>(std::malloc(std::max<std::size_t>(numbers.size(), 1) * sizeof(double)));
    if (copy == nullptr) {
        copyPluginText("out of memory", problem, size);
        return nullptr;
    }
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (!numbers.empty()) std::memcpy(copy, numbers.data(), numbers.size() * sizeof(double));
    *length = numbers.size();
    // The length is set just before this return, so on failure the caller's length keeps its old
    // value and the null result is what tells.
    return copy;
}

}  // namespace

extern "C" {

// Returns one flat array: width, height, minX, minY, maxX, maxY, then the heights from index 6 on.
// A null result means failure, with the reason copied into problem.
__attribute__((visibility("default"))) double* trelk_geo_map_relief(const char* dem, const char* crs,
                                                                    std::size_t* length, char* problem,
                                                                    std::size_t size) {
    // Exceptions must not cross the C interface, so what the readers throw becomes a text and a
    // null result here.
    try {
        const DemRaster raster = readDemRaster(dem);
        const MapGrid grid = mapGrid(raster);
        // A null or empty crs skips the comparison, and so does a text on either side that yields
        // no coordinate system.
        if (crs != nullptr && crs[0] != '\0') {
            const auto graphSystem = spatialReferenceFromText(crs);
            const auto modelSystem = spatialReferenceFromText(grid.crsWkt);
            if (graphSystem && modelSystem && !graphSystem->IsSame(modelSystem.get())) {
                copyPluginText("the graph of the terrain model " + demName(raster) + " would be in " + grid.crsName +
                                   ", not in the graph's " + describeCrs(*graphSystem) +
                                   ": the map's relief must come from the model the graph was made from",
                               problem, size);
                return nullptr;
            }
        }
        const MapRelief relief = demRelief(raster, grid);
        std::vector<double> numbers{static_cast<double>(relief.width),
                                    static_cast<double>(relief.height),
                                    relief.minX,
                                    relief.minY,
                                    relief.maxX,
                                    relief.maxY};
        numbers.insert(numbers.end(), relief.heights.begin(), relief.heights.end());
        return handedOver(numbers, length, problem, size);
    } catch (const std::exception& error) {
        copyPluginText(error.what(), problem, size);
        return nullptr;
    }
}

// The array is nested by counts: the number of polygons, then for each its number of rings, then
// for each ring its number of points and the coordinates. One polygon with a single ring of 4
// points gives 1, 1, 4 and 8 coordinates, 11 numbers in all. The window must point to four
// numbers, which are read without a null check.
__attribute__((visibility("default"))) double* trelk_geo_map_polygons(const char* path, const char* crs,
                                                                      const double* window, std::size_t* length,
                                                                      char* problem, std::size_t size) {
    try {
        const PolygonSet set = readPolygons(path, crs);
        const MapPolygons polygons = polygonsOnMap(set, {window[0], window[1], window[2], window[3]});
        std::vector<double> numbers{static_cast<double>(polygons.size())};
        for (const auto& rings : polygons) {
            numbers.push_back(static_cast<double>(rings.size()));
            for (const std::vector<double>& ring : rings) {
                // A ring holds two numbers per point, so the count written is half its size; a
                // reader must step over twice the count to reach the next ring.
                numbers.push_back(static_cast<double>(ring.size() / 2));
                numbers.insert(numbers.end(), ring.begin(), ring.end());
            }
        }
        return handedOver(numbers, length, problem, size);
    } catch (const std::exception& error) {
        copyPluginText(error.what(), problem, size);
        return nullptr;
    }
}

// Pairs with the malloc in handedOver, so the arrays must come back here and not go to delete.
// Null is accepted, as free ignores it.
__attribute__((visibility("default"))) void trelk_geo_free_numbers(double* numbers) { std::free(numbers); }
}
