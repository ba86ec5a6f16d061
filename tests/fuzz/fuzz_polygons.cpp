// Feeds arbitrary bytes to the polygon reader as a GeoJSON file, then tests a
// fixed grid of points in UTM against what it read. The reader must give
// polygons or a TerrainError with one printable line, and the classification
// must give the same answer with the edge index as the plain even-odd test
// for polygons in the points' own system; never a crash.
#include <gdal_priv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/records.h"
#include "terrain/gdal_support.h"
#include "terrain/polygon_mask.h"
#include "terrain/terrain_error.h"

namespace {

const char* const utmWkt =
    "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_"
    "Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],PARAMETER[\"scale_factor\","
    "0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

std::vector<Point> gridPoints() {
    std::vector<Point> points;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) points.push_back({500000 + 10 * (x - 2), 4000000 + 10 * (y - 2)});
    }
    return points;
}

}  // namespace

// GDAL keeps what it registers until the process ends; that is not a leak of this code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdal.so\nleak:libproj.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureGdalRegistered();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    static auto* setAside = new std::vector<GDALDriver*>();
    GDALDriverManager* drivers = GetGDALDriverManager();
    for (int i = drivers->GetDriverCount() - 1; i >= 0; --i) {
        GDALDriver* driver = drivers->GetDriver(i);
        if (std::string(driver->GetDescription()) != "GeoJSON") {
            drivers->DeregisterDriver(driver);
            setAside->push_back(driver);  // kept, not deleted: GDAL may still hold them
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = "/vsimem/fuzz.geojson";
    VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && VSIFWriteL(data, 1, size, file) != size) std::abort();
    VSIFCloseL(file);
    static const std::vector<Point> points = gridPoints();
    try {
        const PolygonSet set = readPolygons(path, utmWkt);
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
