// Where sensors may stand: polygons read from a vector file in any coordinate system, and which points lie inside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"

// Polygons, each a list of rings (the outer ring and its holes), each ring a
// closed list of x, y pairs.
using PolygonList = std::vector<std::vector<std::vector<double>>>;  // ring: x0, y0, x1, y1, ...

// The polygons of one layer, kept in the layer's own coordinate system: their
// edges are straight there, as they were drawn, so points are tested there
// and no edge moves when the systems differ.
struct PolygonLayer {
    PolygonList polygons;
    std::string crsWkt;       // the layer's system; empty: the graph's
    bool geographic = false;  // longitude and latitude: a point is also tried 360 degrees east and west
};

struct PolygonSet {
    std::string path;                  // the file, for messages
    std::string graphCrsWkt;           // the system of the points to test; empty when every layer is in it
    PolygonList polygons;              // polygons in the points' own system (made in memory)
    std::vector<PolygonLayer> layers;  // as read from the file
};

// Every polygon of every layer of a vector file GDAL reads (GeoJSON,
// shapefile, GeoPackage, ...), each layer in its own coordinate system, to
// be tested against points in the system crsWkt. Throws TerrainError naming
// the file when it cannot be read, has no coordinate system, holds a geometry
// that is not an area, holds no polygon, or when its systems cannot be
// related to crsWkt.
PolygonSet readPolygons(const std::string& path, const std::string& crsWkt);

// Inside one of the polygons of the set's own list by the even-odd rule on
// its rings (inside the outer ring and not in a hole). A point exactly on an
// edge counts as inside on the lower or left edge and outside on the upper
// or right one, so that polygons sharing an edge never both hold a point.
bool insidePolygons(const PolygonSet& polygons, double x, double y);

// For each location: inside one of the set's polygons (its own list and its
// layers), by the same rule, each layer tested in its own system. A location
// that a layer's system cannot express lies outside that layer. The edges are
// indexed by bands of y, so that the cost grows with the points and the edges
// near each, not with their product.
std::vector<bool> insidePolygonSet(const PolygonSet& polygons, const std::vector<Point>& locations);

// The locations where a sensor may stand: inside the allowed polygons (all
// of them without allowed) and not inside a forbidden one. Throws
// TerrainError when none remains, naming the files.
std::vector<Point> candidateLocations(const std::vector<Point>& locations, const PolygonSet* allowed,
                                      const PolygonSet* forbidden);

// The same with the polygons read from their files (empty path: none), in
// the coordinate system crsWkt of the locations: the step trelk-graph and
// Graph.from_dem share.
std::vector<Point> candidateLocations(const std::vector<Point>& locations, const std::string& crsWkt,
                                      const std::string& allowedPath, const std::string& forbiddenPath);
