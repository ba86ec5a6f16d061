// Where the graph's points lie: the projected coordinate system in metres, every cell's centre in it, and the points on every step-th cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "terrain/dem_raster.h"

// The coordinate system of the graph and the centre of every cell in it.
struct MapGrid {
    std::string crsWkt;        // projected, in metres
    std::string crsName;       // "WGS 84 / UTM zone 32N (EPSG:32632)"
    bool reprojected = false;  // false: the model's own system
    // When the model's own system is projected in metres but was left for
    // its scale: that system and how far off, "WGS 84 / Pseudo-Mercator
    // (EPSG:3857), whose scale is up to 24% off over the model".
    std::string distortion;
    std::vector<double> centreX;  // per cell, row by row as in DemRaster, metres
    std::vector<double> centreY;
};

// The model's own system when it is projected in metres with a scale within
// 1% of 1 over the model, otherwise the UTM zone (WGS 84) that holds the
// centre of the model's extent, so that distances are true ground metres
// also for a model in longitude and latitude, in feet or in Web Mercator. Throws
// TerrainError when the model's system cannot be read or transformed.
MapGrid mapGrid(const DemRaster& raster);

// The graph's points, in raster order (row by row from the first row).
struct GraphPoints {
    std::vector<Point> locations;      // cell centres rounded to whole metres, halves away from zero
    std::vector<std::uint32_t> cells;  // row * width + column of each point's cell
};

// Every cell holding data whose column and row are multiples of step.
// Throws TerrainError when fewer than two points remain, when two points
// round to one location (naming both cells), or when a location does not
// fit in 32-bit coordinates.
GraphPoints graphPoints(const DemRaster& raster, const MapGrid& grid, std::int32_t step);
