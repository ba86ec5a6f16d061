// Feeds arbitrary bytes to the terrain model reader as an ASCII grid (with a
// coordinate system beside it) or a GeoTIFF, chosen by the first byte. The
// reader must give a model whose heights and data flags fill its cells, each
// height finite where it holds data, or a TerrainError with one printable
// line; never a crash. Headers of more than a few million cells are skipped:
// the reader refuses those by the machine's memory, which is not what is
// fuzzed here.
#include <gdal_priv.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terrain/dem_raster.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

const char* const utmWkt =
    "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
    "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_"
    "Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],PARAMETER[\"scale_factor\","
    "0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

void writeMemoryFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && VSIFWriteL(data, 1, size, file) != size) std::abort();
    VSIFCloseL(file);
}

// Width x height from the header alone; 0 when GDAL does not take the file.
std::uint64_t declaredCells(const std::string& path) {
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (dataset == nullptr) return 0;
    const std::uint64_t cells = static_cast<std::uint64_t>(GDALGetRasterXSize(dataset)) *
                                static_cast<std::uint64_t>(GDALGetRasterYSize(dataset));
    GDALClose(dataset);
    return cells;
}

}  // namespace

// GDAL keeps what it registers until the process ends; that is not a leak of this code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdal.so\nleak:libproj.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureGdalRegistered();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Only the two formats under test: the others would be fuzzed through
    // GDAL's own drivers, which are not this project's code.
    static auto* setAside = new std::vector<GDALDriver*>();
    GDALDriverManager* drivers = GetGDALDriverManager();
    for (int i = drivers->GetDriverCount() - 1; i >= 0; --i) {
        GDALDriver* driver = drivers->GetDriver(i);
        const std::string name = driver->GetDescription();
        if (name != "AAIGrid" && name != "GTiff") {
            drivers->DeregisterDriver(driver);
            setAside->push_back(driver);  // kept, not deleted: GDAL may still hold them
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool grid = (data[0] & 1) == 0;
    const std::string path = grid ? "/vsimem/fuzz.asc" : "/vsimem/fuzz.tif";
    writeMemoryFile(path, data + 1, size - 1);
    if (grid) writeMemoryFile("/vsimem/fuzz.prj", reinterpret_cast<const std::uint8_t*>(utmWkt), std::strlen(utmWkt));
    const std::uint64_t cells = declaredCells(path);
    if (cells > 0 && cells <= (std::uint64_t{1} << 22)) {
        try {
            const DemRaster raster = readDemRaster(path);
            const std::size_t expected =
                static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
            if (raster.heights.size() != expected || raster.hasData.size() != expected) std::abort();
            for (std::size_t i = 0; i < expected; ++i) {
                if (raster.hasData[i] > 1) std::abort();
                if (raster.hasData[i] == 1 && !std::isfinite(raster.heights[i])) std::abort();
            }
        } catch (const TerrainError& error) {
            for (const char c : error.message) {
                if (c == '\n' || c == '\r') std::abort();
            }
        }
    }
    VSIUnlink(path.c_str());
    VSIUnlink("/vsimem/fuzz.prj");
    return 0;
}
