#include "terrain/dem_raster.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "io/input_error.h"
#include "prep/queue_memory.h"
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

// "1.5": bytes in GiB with one decimal.
std::string gibText(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << 30));
    return text;
}

}  // namespace

std::uint64_t demReadingBytes(std::int32_t width, std::int32_t height) {
    // A height (4 bytes) and a data flag (1 byte) per cell.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 5;
}

std::string demName(const DemRaster& raster) {
    return raster.path.empty() ? std::string("the terrain model") : printableText(raster.path);
}

DemRaster readDemRaster(const std::string& path) {
    ensureGdalRegistered();
    QuietGdalErrors quiet;
    const std::string name = printableText(path);
    const std::string unsafe = gdalInputProblem(path);
    if (!unsafe.empty()) throw TerrainError{"cannot read the terrain model " + name + ": " + unsafe};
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
    const std::string size = std::to_string(raster.width) + " x " + std::to_string(raster.height) + " cells";
    // The header alone sets the size: a run that cannot hold the heights is
    // refused before any of them is read.
    const std::uint64_t neededBytes = demReadingBytes(raster.width, raster.height);
    const MemoryLimit memory = usableMemory();
    if (memory.bytes > 0 && neededBytes > memory.bytes) {
        throw TerrainError(ErrorKind::outOfMemory,
                           "the terrain model " + name + " (" + size + ") needs about " + gibText(neededBytes) +
                               " GiB to be read, more than the " + gibText(memory.bytes) + " GiB this run may use" +
                               (memory.isTheMachines ? "" : " (a limit set on the process)") +
                               "; a window of it (gdal_translate -srcwin) or a coarser model (gdalwarp -tr) helps");
    }
    GDALRasterBand* band = dataset->GetRasterBand(1);
    // GDAL reads the band block by block, and a file whose bands lie
    // interleaved in each block makes it read every band's share too: a tiny
    // file can declare blocks far larger than its model, which are refused
    // before GDAL claims them.
    int blockX = 0;
    int blockY = 0;
    band->GetBlockSize(&blockX, &blockY);
    const char* interleave = dataset->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    const bool pixelInterleaved = interleave != nullptr && std::string(interleave) == "PIXEL";
    const std::uint64_t interleaved = pixelInterleaved ? static_cast<std::uint64_t>(dataset->GetRasterCount()) : 1;
    const std::uint64_t blockBytes =
        static_cast<std::uint64_t>(std::max(blockX, 0)) * static_cast<std::uint64_t>(std::max(blockY, 0)) *
        static_cast<std::uint64_t>(GDALGetDataTypeSizeBytes(band->GetRasterDataType())) * interleaved;
    const std::uint64_t blockLimit = std::max<std::uint64_t>(std::uint64_t{256} << 20, 4 * neededBytes);
    if (blockBytes > blockLimit || (memory.bytes > 0 && neededBytes + blockBytes > memory.bytes)) {
        throw TerrainError(ErrorKind::outOfMemory,
                           "the terrain model " + name + " (" + size + ") is stored in blocks of " +
                               gibText(blockBytes) + " GiB" +
                               (interleaved > 1 ? " (its " + std::to_string(interleaved) + " bands interleaved)" : "") +
                               ", which GDAL would read whole, more than reading its heights takes; its first band "
                               "alone in tiles (gdal_translate -b 1 -co TILED=YES) helps");
    }
    const bool allValid = (band->GetMaskFlags() & GMF_ALL_VALID) != 0;
    GDALRasterBand* mask = allValid ? nullptr : band->GetMaskBand();
    if (!allValid && mask == nullptr) {
        throw TerrainError{"cannot read which cells of the terrain model " + name + " hold data: " +
                           printableText(tidyGdalMessage(quiet.lastMessage(), path, "GDAL gave no reason"))};
    }
    // Strip by strip, each grown only as it is read: a file shorter than its
    // header says fails at its end having used about the memory its data fill.
    try {
        raster.heights.reserve(cells);
        raster.hasData.reserve(cells);
    } catch (const std::bad_alloc&) {
        throw TerrainError(ErrorKind::outOfMemory,
                           "the terrain model " + name + " (" + size + ") does not fit in memory");
    }
    const std::int32_t stripRows =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((std::int64_t{1} << 22) / raster.width));
    for (std::int32_t row = 0; row < raster.height; row += stripRows) {
        const std::int32_t rows = std::min(stripRows, raster.height - row);
        const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(raster.width);
        const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(raster.width);
        raster.heights.resize(first + count);
        raster.hasData.resize(first + count, 1);
        if (band->RasterIO(GF_Read, 0, row, raster.width, rows, raster.heights.data() + first, raster.width, rows,
                           GDT_Float32, 0, 0, nullptr) != CE_None) {
            throw TerrainError{"cannot read the heights of the terrain model " + name + ": " +
                               printableText(tidyGdalMessage(quiet.lastMessage(), path, "GDAL gave no reason"))};
        }
        if (mask != nullptr && mask->RasterIO(GF_Read, 0, row, raster.width, rows, raster.hasData.data() + first,
                                              raster.width, rows, GDT_Byte, 0, 0, nullptr) != CE_None) {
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
        // An infinite height is no height either: it would make every move through it endless.
        if (raster.hasData[i] == 0 || !std::isfinite(raster.heights[i])) {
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
