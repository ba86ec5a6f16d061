#include "terrain/dem_raster.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "io/input_error.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Metres per unit of the band's heights, or 0 for a unit that is not known.
double metresPerHeightUnit(const std::string& unit) {
    const std::string name = lowerCase(unit);
    if (name.empty() || name == "m" || name == "metre" || name == "meter" || name == "metres" || name == "meters") {
        return 1.0;
    }
    if (name == "ft" || name == "foot" || name == "feet" || name == "international foot") return 0.3048;
    if (name == "us-ft" || name == "ftus" || name == "us survey foot" || name == "foot_us") return 1200.0 / 3937.0;
    return 0.0;
}

}  // namespace

std::string demName(const DemRaster& raster) {
    return raster.path.empty() ? std::string("the terrain model") : printableText(raster.path);
}

DemRaster readDemRaster(const std::string& path) {
    ensureGdalRegistered();
    QuietGdalErrors quiet;
    const std::string name = printableText(path);
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(GDALDataset::FromHandle(GDALOpenEx(
        path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr)));
    if (!dataset) {
        throw TerrainError{"cannot read the terrain model " + name + ": " +
                           printableText(tidyGdalMessage(quiet.lastMessage(), path, "not a raster that GDAL reads"))};
    }
    if (dataset->GetRasterCount() < 1) throw TerrainError{"the terrain model " + name + " has no raster band"};

    DemRaster raster;
    raster.path = path;
    raster.width = dataset->GetRasterXSize();
    raster.height = dataset->GetRasterYSize();
    const OGRSpatialReference* reference = dataset->GetSpatialRef();
    if (reference == nullptr || reference->IsEmpty()) {
        throw TerrainError{"the terrain model " + name +
                           " has no coordinate system (give it one, for example as a .prj or .aux.xml file beside it)"};
    }
    raster.crs = wktOf(*reference);
    if (dataset->GetGeoTransform(raster.geoTransform.data()) != CE_None) {
        throw TerrainError{"the terrain model " + name + " has no georeferencing (no geotransform)"};
    }
    const std::size_t cells = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    try {
        raster.heights.resize(cells);
        raster.hasData.assign(cells, 1);
    } catch (const std::bad_alloc&) {
        throw TerrainError{"the terrain model " + name + " (" + std::to_string(raster.width) + " x " +
                           std::to_string(raster.height) + " cells) does not fit in memory"};
    }
    if (band->RasterIO(GF_Read, 0, 0, raster.width, raster.height, raster.heights.data(), raster.width, raster.height,
                       GDT_Float32, 0, 0, nullptr) != CE_None) {
        throw TerrainError{"cannot read the heights of the terrain model " + name + ": " +
                           printableText(tidyGdalMessage(quiet.lastMessage(), path, "GDAL gave no reason"))};
    }
    if ((band->GetMaskFlags() & GMF_ALL_VALID) == 0) {
        GDALRasterBand* mask = band->GetMaskBand();
        if (mask == nullptr || mask->RasterIO(GF_Read, 0, 0, raster.width, raster.height, raster.hasData.data(),
                                              raster.width, raster.height, GDT_Byte, 0, 0, nullptr) != CE_None) {
            throw TerrainError{"cannot read which cells of the terrain model " + name + " hold data: " +
                               printableText(tidyGdalMessage(quiet.lastMessage(), path, "GDAL gave no reason"))};
        }
    }
    int hasScale = 0;
    int hasOffset = 0;
    const double scale = band->GetScale(&hasScale);
    const double offset = band->GetOffset(&hasOffset);
    double metres = metresPerHeightUnit(band->GetUnitType() != nullptr ? band->GetUnitType() : "");
    if (metres == 0.0) {
        raster.warnings.push_back("the heights of " + name + " are in the unknown unit \"" +
                                  printableText(band->GetUnitType()) + "\"; they are taken as metres");
        metres = 1.0;
    }
    const double factor = (hasScale != 0 ? scale : 1.0) * metres;
    const double shift = (hasOffset != 0 ? offset : 0.0) * metres;
    std::size_t withData = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (raster.hasData[i] == 0 || std::isnan(raster.heights[i])) {
            raster.hasData[i] = 0;
            continue;
        }
        raster.hasData[i] = 1;
        if (factor != 1.0 || shift != 0.0) {
            raster.heights[i] = static_cast<float>(raster.heights[i] * factor + shift);
        }
        ++withData;
    }
    if (withData == 0) throw TerrainError{"no cell of the terrain model " + name + " holds data"};
    checkDemRaster(raster);
    return raster;
}

void checkDemRaster(const DemRaster& raster) {
    const std::string name = demName(raster);
    if (raster.width < 1 || raster.height < 1) throw TerrainError{"the terrain model " + name + " has no cells"};
    const std::size_t cells = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
    if (raster.heights.size() != cells || raster.hasData.size() != cells) {
        throw TerrainError{"the heights of " + name + " do not fill its " + std::to_string(raster.width) + " x " +
                           std::to_string(raster.height) + " cells"};
    }
    // The moves and the searches index the cells, with a border, in 32 bits.
    if ((static_cast<std::uint64_t>(raster.width) + 4) * (static_cast<std::uint64_t>(raster.height) + 4) >=
        std::numeric_limits<std::uint32_t>::max()) {
        throw TerrainError{"the terrain model " + name + " has too many cells (at most about 4 billion)"};
    }
    const auto& t = raster.geoTransform;
    const double determinant = t[1] * t[5] - t[2] * t[4];
    if (!std::all_of(t.begin(), t.end(), [](double v) { return std::isfinite(v); }) || determinant == 0.0) {
        throw TerrainError{"the georeferencing of " + name + " is degenerate (its cells have no area)"};
    }
    if (raster.crs.empty()) throw TerrainError{"the terrain model " + name + " has no coordinate system"};
}
