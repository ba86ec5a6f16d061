// Feeds arbitrary bytes to the polygon reader as a GeoJSON file, then tests a
// fixed grid of points in UTM against what it read. The reader must give
// polygons or a TerrainError with one printable line, and the classification
// must give the same answer with the edge index as the plain even-odd test
// for polygons in the points' own system; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_gdal.h"
#include "model/records.h"
#include "terrain/polygon_mask.h"
#include "terrain/terrain_error.h"

namespace {

std::vector<Point> gridPoints() {
    std::vector<Point> points;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) points.push_back({500000 + 10 * (x - 2), 4000000 + 10 * (y - 2)});
    }
    return points;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keepOnlyGdalDrivers({"GeoJSON"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = "/vsimem/fuzz.geojson";
    writeMemoryFile(path, data, size);
    static const std::vector<Point> points = gridPoints();
    try {
        const PolygonSet set = readPolygons(path, fuzzUtmWkt);
        const std::vector<bool> inside = insidePolygonSet(set, points);
        if (inside.size() != points.size()) std::abort();
        // Layers already in the points' system: the index must agree with the plain test.
        for (const PolygonLayer& layer : set.layers) {
            if (!layer.crsWkt.empty()) continue;
            PolygonSet plain;
            plain.polygons = layer.polygons;
            const std::vector<bool> indexed = insidePolygonSet(plain, points);
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (indexed[i] != insidePolygons(plain, points[i].x, points[i].y)) std::abort();
            }
        }
    } catch (const TerrainError& error) {
        for (const char c : error.message) {
            if (c == '\n' || c == '\r') std::abort();
        }
    }
    VSIUnlink(path.c_str());
    return 0;
}
