// Polygons of a vector file made ready to draw on a map: clipped to the map's window and carried into the graph's coordinate system.
#pragma once

#include <array>
#include <string>

#include "io/placement_map.h"
#include "terrain/polygon_mask.h"

// The part of each polygon of the set (its own list and every layer) that
// lies in window (min x, min y, max x, max y in the set's graph system),
// as rings in that system. Each layer is clipped in its own system, to the
// box that holds the window there, before its vertices are transformed, so
// that a polygon far larger than the site (a continent, the globe) is never
// carried where its system cannot reach; the clipped edges are cut into
// pieces of at most a sixty-fourth of that box first, so that an edge
// straight in its layer's system bends in the graph's as it should.
// Throws TerrainError when the window cannot be expressed in a layer's system.
MapPolygons polygonsOnMap(const PolygonSet& set, const std::array<double, 4>& window);

// One ring (x0, y0, x1, y1, ...) clipped to the box (min x, min y, max x,
// max y) by its edges in turn; empty when nothing of it is inside. The
// result may run along the box's edges where the ring left it, which fills
// the same area.
std::vector<double> clippedRing(const std::vector<double>& ring, const std::array<double, 4>& box);
