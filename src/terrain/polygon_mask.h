// Where sensors may stand: polygons read from a vector file in any coordinate system, and which points lie inside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"

// Polygons in the graph's coordinate system: each a list of rings (the
// outer ring and its holes), each ring a closed list of x, y pairs.
struct PolygonSet {
    std::string path;                                        // the file, for messages
    std::vector<std::vector<std::vector<double>>> polygons;  // ring: x0, y0, x1, y1, ...
};

// Every polygon of every layer of a vector file GDAL reads (GeoJSON,
// shapefile, GeoPackage, ...), transformed into the coordinate system
// crsWkt. Throws TerrainError naming the file when it cannot be read, has
// no coordinate system, holds a geometry that is not an area, or holds no
// polygon.
PolygonSet readPolygons(const std::string& path, const std::string& crsWkt);

// Inside one of the polygons by the even-odd rule on its rings (inside the
// outer ring and not in a hole). A point exactly on an edge counts as
// inside on the lower or left edge and outside on the upper or right one,
// so that polygons sharing an edge never both hold a point.
bool insidePolygons(const PolygonSet& polygons, double x, double y);

// The locations where a sensor may stand: inside the allowed polygons (all
// of them without allowed) and not inside a forbidden one. Throws
// TerrainError when none remains, naming the files.
std::vector<Point> candidateLocations(const std::vector<Point>& locations, const PolygonSet* allowed,
                                      const PolygonSet* forbidden);
