// Positions of the command line's files as the graph's own points: a CSV of whole x, y as before, or any vector file
// GDAL reads (GPX, GeoPackage, KML, Shapefile, GeoJSON) in any coordinate system, its points snapped to the graph.
#pragma once

#include <string>
#include <vector>

#include "model/records.h"
#include "run/run_types.h"

// Whether path names a vector file (by its ending: .gpx, .gpkg, .kml, .kmz,
// .shp, .geojson, .json, .fgb, .gml); any other is read as a CSV of x, y.
bool isVectorPositionFile(const std::string& path);

// A position as read, and in the graph's coordinate system.
struct GivenPosition {
    double givenX = 0.0;
    double givenY = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// The file's points (through trelk_geo), in the graph's system crs (empty:
// the graph has none; a file in a system is then refused). Throws RunStop
// (invalid input) naming the file as `what` ("keep file").
std::vector<GivenPosition> readVectorPositionFile(const std::string& path, const std::string& what,
                                                  const std::string& crs);

// The spacing of the points: the smallest step between the sorted distinct
// x, or y, of them (0 for a single point).
double gridStep(const std::vector<Point>& points);

// Each position as the nearest source point of the graph (the first of
// equals in the graph's order), when it lies within one grid step of one. A position
// farther than that stops the run (RunStop, invalid input) naming it.
// warning tells how many moved and the largest move; empty when none moved
// (a move below a millionth of a grid step is none).
PointList snappedPositions(const std::vector<GivenPosition>& positions, const LoadedGraph& graph,
                           const std::string& what, const std::string& path, std::string& warning);
