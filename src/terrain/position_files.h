// Positions in any vector file GDAL reads, and sensor positions written for the field (GPX, GeoPackage, KML, ...).
#pragma once

#include <string>
#include <vector>

#include "terrain/geojson.h"

// A position as read, and in the graph's coordinate system.
struct VectorPosition {
    double givenX = 0.0;  // as the file holds it
    double givenY = 0.0;
    double x = 0.0;  // in the graph's system (the same when the file names none)
    double y = 0.0;
};

// Every point of every layer of the file, in order (a multipoint gives each
// of its points), transformed into crs when the layer names a coordinate
// system; taken as the graph's own coordinates when it names none. Throws
// TerrainError naming the file as `what` ("evaluate file"), the layer and the
// feature, for a file GDAL cannot open as vector data, a geometry that is
// not a point, a layer in a system when crs is empty, a point that cannot be
// transformed, or no point at all. Of a GPX file only its waypoints are
// read; layers of lines or polygons are passed over.
std::vector<VectorPosition> readVectorPositions(const std::string& path, const std::string& what,
                                                const std::string& crs);

// The kinds of file sensors are written to, told by the ending of the path:
// the GDAL driver's name, or empty for an ending none is known for.
std::string positionDriverFor(const std::string& path);

// One file of the written set: a Shapefile comes with its .shx, .dbf, .prj
// and .cpg.
struct PositionFile {
    std::string path;
    std::string bytes;
};

// The sensors as points in the file the path's ending names (.gpx, .gpkg,
// .kml, .shp, .geojson, .fgb), made in memory: GPX waypoints named by sensor
// id (with "ele" when heights are given), KML in longitude and latitude, the
// others in crs with the fields id and covered_points (and height). heights
// is empty or one per sensor. Throws TerrainError for an unknown ending, a
// coordinate system that is none, or a point that cannot be transformed.
std::vector<PositionFile> sensorPositionFiles(const std::string& path, const std::string& crs,
                                              const std::vector<GeoJsonSensor>& sensors,
                                              const std::vector<double>& heights);
