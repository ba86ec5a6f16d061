// Polygon files as GIS users give them: UTM zone 32N positions carried into longitude and latitude, and a rectangle of its corners as GeoJSON.
#pragma once

#include <ogr_spatialref.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

// The transformation from EPSG:32632 (x, y) to longitude and latitude (in that order).
inline std::unique_ptr<OGRCoordinateTransformation> utmToLonLat() {
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&utm, &wgs84));
}

// A FeatureCollection with one Polygon, the rectangle x0..x1, y0..y1 of
// EPSG:32632 transformed corner by corner (10 decimals).
inline std::string lonLatRectangle(double x0, double y0, double x1, double y1) {
    const std::unique_ptr<OGRCoordinateTransformation> toLonLat = utmToLonLat();
    std::string ring;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}) {
        toLonLat->Transform(1, &x, &y);
        char text[80];
        std::snprintf(text, sizeof text, "%s[%.10f, %.10f]", ring.empty() ? "" : ", ", x, y);
        ring += text;
    }
    return "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": {}, "
           "\"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[" +
           ring + "]]}}]}";
}
