// Sensor positions as GeoJSON (RFC 7946): points in WGS 84 longitude and latitude that a GPS can find.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"

struct GeoJsonSensor {
    std::string id;                   // "001", as the matrix files name it
    Point location;                   // map coordinates in whole metres of the graph's system
    std::uint64_t coveredPoints = 0;  // the size of its coverage neighbourhood
};

// A FeatureCollection with one Point feature per sensor, in the given
// order: coordinates [longitude, latitude] with 7 decimals (about 1 cm),
// properties id, x, y and covered_points. crs is the map coordinates'
// system: WKT (the content of a .prj file) or "EPSG:nnnn". Throws
// TerrainError when crs defines no system or a location cannot be
// transformed or lies off the globe, naming the sensor by its id (a
// location without an id is named as the graph's point). The text ends with a line end.
std::string placementGeoJson(const std::vector<GeoJsonSensor>& sensors, const std::string& crs);

// Whether crs is a coordinate system the GeoJSON can be made from; the
// reason when not, empty when it is. Lets a caller refuse a bad --crs before
// any work.
std::string crsProblem(const std::string& crs);
