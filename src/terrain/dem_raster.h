// A terrain model: heights of a grid of cells, which cells hold data, where the cells lie, and its coordinate system.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DemRaster {
    std::string path;                   // the file, for messages; empty for a model made in memory
    std::int32_t width = 0;             // cells per row
    std::int32_t height = 0;            // rows
    std::vector<float> heights;         // metres, row by row from the raster's first row
    std::vector<std::uint8_t> hasData;  // 1 where the cell holds a height, 0 where it holds none
    // GDAL's affine geotransform: cell (column c, row r) has its top left
    // corner at (t[0] + c t[1] + r t[2], t[3] + c t[4] + r t[5]).
    std::array<double, 6> geoTransform{0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    std::string crs;                    // WKT, "EPSG:nnnn" or any definition GDAL takes
    std::vector<std::string> warnings;  // what reading noticed, without "Warning: "
};

// The name the messages give the model: its path, or "the terrain model".
std::string demName(const DemRaster& raster);

// The memory reading a model of these sizes takes, from its header alone.
std::uint64_t demReadingBytes(std::int32_t width, std::int32_t height);

// Reads the first band of any raster file GDAL reads. Cells that GDAL's mask
// marks as holding no data, and NaN or infinite heights, hold no data. A
// model whose heights would need more memory than the run may use is refused
// from its header (TerrainError of kind outOfMemory); a pipe, a device or a
// socket in place of the file, of a side file or of a VRT's source, before
// GDAL opens it. The band's scale
// and offset are applied, and heights in feet become metres. Throws
// TerrainError naming the file when it cannot be read, has no coordinate
// system or no georeferencing, or no cell holds data.
DemRaster readDemRaster(const std::string& path);

// Checks a model made in memory the same way (sizes, coordinate system,
// geotransform); throws TerrainError.
void checkDemRaster(const DemRaster& raster);
