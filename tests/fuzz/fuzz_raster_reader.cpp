// Feeds arbitrary bytes to the terrain model reader as an ASCII grid (with a
// coordinate system beside it) or a GeoTIFF, chosen by the first byte. The
// reader must give a model whose heights and data flags fill its cells, each
// height finite where it holds data, or a TerrainError with one printable
// line; never a crash. Headers of more than a few million cells are skipped:
// the reader refuses those by the machine's memory, which is not what is
// fuzzed here.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_gdal.h"
#include "terrain/dem_raster.h"
#include "terrain/terrain_error.h"

namespace {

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keepOnlyGdalDrivers({"AAIGrid", "GTiff"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool grid = (data[0] & 1) == 0;
    const std::string path = grid ? "/vsimem/fuzz.asc" : "/vsimem/fuzz.tif";
    writeMemoryFile(path, data + 1, size - 1);
    if (grid)
        writeMemoryFile("/vsimem/fuzz.prj", reinterpret_cast<const std::uint8_t*>(fuzzUtmWkt), std::strlen(fuzzUtmWkt));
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
