// Which graph points lie within a distance of the terrain model's edge or of its cells without data: sensors there see a neighbourhood the edge cuts short.
#pragma once

#include <vector>

#include "terrain/dem_raster.h"
#include "terrain/graph_points.h"

// For each of points (cells of raster): true when the point's cell centre
// lies less than insetMetres from the edge of the data, measured in ground
// metres as the distance to the nearest cell centre without data or outside
// the model, less half a cell. Exact over the grid (a separable Euclidean
// distance transform), in time and memory linear in the model's cells.
std::vector<bool> withinInset(const DemRaster& raster, const GraphPoints& points, double insetMetres);

// The points that lie insetMetres or more from the edge of the data, in
// their order. Throws TerrainError naming the inset when none remains.
std::vector<Point> outsideInset(const DemRaster& raster, const GraphPoints& points, double insetMetres);
