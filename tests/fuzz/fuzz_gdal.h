// What the fuzz targets of the terrain readers share: GDAL set up with only the drivers under test, files in GDAL's memory, a coordinate system.
#pragma once

#include <gdal_priv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "terrain/gdal_support.h"

// GDAL keeps what it registers until the process ends; that is not a leak of
// this code. Defined here, not inline, so that the sanitizer finds it: each
// fuzz target is one source file that includes this header once.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdal.so\nleak:libproj.so\n"; }

// WGS 84 / UTM zone 32N.
inline constexpr const char* fuzzUtmWkt =
    "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_"
    "Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],PARAMETER[\"scale_factor\","
    "0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

// Registers GDAL with only the named drivers: the others would be fuzzed
// through GDAL's own code, which is not this project's. Messages are quiet.
inline void keepOnlyGdalDrivers(const std::set<std::string>& kept) {
    ensureGdalRegistered();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    static auto* setAside = new std::vector<GDALDriver*>();  // kept, not deleted: GDAL may still hold them
    GDALDriverManager* drivers = GetGDALDriverManager();
    for (int i = drivers->GetDriverCount() - 1; i >= 0; --i) {
        GDALDriver* driver = drivers->GetDriver(i);
        if (kept.count(driver->GetDescription()) == 0) {
            drivers->DeregisterDriver(driver);
            setAside->push_back(driver);
        }
    }
}

// Writes the bytes to a file in GDAL's memory (a /vsimem/ path).
inline void writeMemoryFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && VSIFWriteL(data, 1, size, file) != size) std::abort();
    VSIFCloseL(file);
}
