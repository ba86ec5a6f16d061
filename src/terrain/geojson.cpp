#include "terrain/geojson.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "io/input_error.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string fixed7(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f", value);
    return text;
}

}  // namespace

std::string crsProblem(const std::string& crs) {
    ensureGdalRegistered();
    std::unique_ptr<OGRSpatialReference> reference = spatialReferenceFromText(crs);
    if (!reference) {
        return "\"" + printableText(crs.substr(0, 80)) +
               "\" is not a coordinate system (an EPSG code as EPSG:nnnn, or WKT)";
    }
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!transformation(*reference, wgs84)) {
        return "the coordinate system " + describeCrs(*reference) + " cannot be transformed to longitude and latitude";
    }
    return {};
}

std::string placementGeoJson(const std::vector<GeoJsonSensor>& sensors, const std::string& crs) {
    const std::string problem = crsProblem(crs);
    if (!problem.empty()) throw TerrainError{problem};
    std::unique_ptr<OGRSpatialReference> reference = spatialReferenceFromText(crs);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    // RFC 7946 orders positions longitude first, whatever EPSG:4326 says.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toLonLat = transformation(*reference, wgs84);

    std::string text = "{\"type\": \"FeatureCollection\", \"features\": [";
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const GeoJsonSensor& sensor = sensors[i];
        const std::string named = sensor.id.empty() ? "the graph's point" : "the sensor " + printableText(sensor.id);
        double lon = sensor.location.x;
        double lat = sensor.location.y;
        if (!toLonLat->Transform(1, &lon, &lat) || !std::isfinite(lon) || !std::isfinite(lat)) {
            throw TerrainError{named + " at (" + std::to_string(sensor.location.x) + ", " +
                               std::to_string(sensor.location.y) + ") cannot be transformed from " +
                               describeCrs(*reference) + " to longitude and latitude"};
        }
        // A geographic system passes any numbers through; metres read as
        // degrees would put the sensors off the globe.
        if (std::fabs(lon) > 180.0 || std::fabs(lat) > 90.0) {
            throw TerrainError{named + " at (" + std::to_string(sensor.location.x) + ", " +
                               std::to_string(sensor.location.y) +
                               ") lies outside longitudes -180 to 180 and latitudes -90 to 90 in " +
                               describeCrs(*reference) + "; the graph's coordinates are in another coordinate system"};
        }
        text += i == 0 ? "\n" : ",\n";
        text += "  {\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [";
        text += fixed7(lon) + ", " + fixed7(lat) + "]}, \"properties\": {\"id\": ";
        appendJsonString(text, sensor.id);
        text += ", \"x\": " + std::to_string(sensor.location.x) + ", \"y\": " + std::to_string(sensor.location.y) +
                ", \"covered_points\": " + std::to_string(sensor.coveredPoints) + "}}";
    }
    text += sensors.empty() ? "]}\n" : "\n]}\n";
    return text;
}
