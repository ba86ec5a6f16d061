// A terrain model shrunk to a map's relief: a grid of at most largestReliefSide cells a side in the graph's coordinates.
#pragma once

#include <cstdint>

#include "io/map_relief.h"
#include "terrain/dem_raster.h"
#include "terrain/graph_points.h"

// The heights of the model binned on a square grid in the map's coordinates
// (those of grid, the graph's): cells as large as the model's own (its
// larger side, at the model's middle), or larger so that neither side
// exceeds largestSide; each cell holds the mean height of the model's cells
// whose centres fall in it. Its extent starts at the centres' least x and
// largest y, half a model cell out, so an unrotated model in metres keeps
// its own extent and, when small enough, its own cells. On a turned grid (a
// reprojected or rotated model), a cell that no centre falls in between two
// that hold data takes their mean; the others hold no data (NaN). An empty
// relief when no cell holds data.
MapRelief demRelief(const DemRaster& raster, const MapGrid& grid, std::int32_t largestSide = largestReliefSide);
