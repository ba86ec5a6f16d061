// The sensors as a file a GPS unit or a GIS opens (GPX, GeoPackage, KML, Shapefile, GeoJSON, FlatGeobuf), written like
// the other outputs.
#pragma once

#include <string>
#include <vector>

#include "run/placement_record.h"

// Whether the path's ending names one of the formats (.gpx, .gpkg, .kml,
// .shp, .geojson, .fgb; in any case).
bool isPositionFileName(const std::string& path);

// The files the output makes: path, and for a Shapefile its .shx, .dbf,
// .prj and .cpg beside it. Each is checked like any output before the run.
std::vector<std::string> positionFileSet(const std::string& path);

// Throws RunStop (invalid input) when a file of the set would lie where the
// graph's coordinate system is read from (a Shapefile's site.prj beside
// site.csv), existing or not: it would be taken for the graph's own.
void requirePositionsApartFromGraph(const std::string& positionsPath, const std::string& graphPath);

// The sensors in the format of the path's ending (through trelk_geo): GPX
// waypoints named by sensor id, KML and GeoJSON in longitude and latitude,
// the others in the graph's system crs, with the fields id and
// covered_points. Every file of the set is written like the other outputs
// (complete or not at all). Throws RunStop (failed) when they cannot be
// made, OutputsLost when a file cannot be written.
void writePlacementPositions(const std::string& path, const PlacementRecord& record, const std::string& crs);
