// Sensor positions as GeoJSON: longitude first, coordinates that transform back to the map's, refused systems.
#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "terrain/gdal_support.h"
#include "terrain/geojson.h"
#include "terrain/terrain_error.h"

namespace {

// Map coordinates back from longitude and latitude in the given system.
Point backToMap(double lon, double lat, const std::string& crs) {
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    // GDAL otherwise takes EPSG:4326 in the authority's order, latitude first. With the
    // traditional order the x argument of Transform is longitude, so lon and lat can be passed in
    // that sequence.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRSpatialReference> map = spatialReferenceFromText(crs);
    std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&wgs84, map.get()));
    // Transform works in place: after this call lon holds the easting and lat the northing.
    EXPECT_TRUE(back->Transform(1, &lon, &lat));
    // Rounding to whole metres absorbs the floating-point residue of the two projections, so
    // 400004.9999 gives 400005 and the caller can compare points exactly.
    return {static_cast<std::int32_t>(std::lround(lon)), static_cast<std::int32_t>(std::lround(lat))};
}

}  // namespace

TEST(GeoJson, PointsInLongitudeLatitudeTransformBackToTheMapCoordinates) {
    ensureGdalRegistered();
    const std::vector<GeoJsonSensor> sensors = {
        {"001", {400005, 5169995}, 12}, {"002", {400955, 5169205}, 7}, {"003", {512345, 4987654}, 0}};
    // The same system as an EPSG code and as the WKT of a .prj file.
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    const std::string wkt = wktOf(utm);
    for (const std::string& crs : {std::string("EPSG:32632"), wkt}) {
        // A WKT is long, so the trace keeps 30 characters, enough to tell it from the ten of
        // "EPSG:32632".
        SCOPED_TRACE(crs.substr(0, 30));
        const nlohmann::json document = nlohmann::json::parse(placementGeoJson(sensors, crs));
        EXPECT_EQ(document["type"], "FeatureCollection");
        // Fatal, because the loop below indexes the features by sensor number. That pairing also
        // requires the features to keep the order of the sensors.
        ASSERT_EQ(document["features"].size(), sensors.size());
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const nlohmann::json& feature = document["features"][i];
            EXPECT_EQ(feature["type"], "Feature");
            EXPECT_EQ(feature["geometry"]["type"], "Point");
            const double lon = feature["geometry"]["coordinates"][0];
            const double lat = feature["geometry"]["coordinates"][1];
            // Zone 32N lies between 6 and 12 degrees east: longitude comes first.
            EXPECT_GT(lon, 6.0);
            EXPECT_LT(lon, 12.5);
            // The northings lie some 4,990 to 5,170 km from the equator, about 45 to 46.7 degrees.
            // Swapped coordinates would fail both this range and the one for longitude.
            EXPECT_GT(lat, 44.0);
            EXPECT_LT(lat, 47.0);
            EXPECT_EQ(backToMap(lon, lat, crs), sensors[i].location);
            EXPECT_EQ(feature["properties"]["id"], sensors[i].id);
            EXPECT_EQ(feature["properties"]["x"], sensors[i].location.x);
            EXPECT_EQ(feature["properties"]["y"], sensors[i].location.y);
            EXPECT_EQ(feature["properties"]["covered_points"], sensors[i].coveredPoints);
        }
    }
    // Southern hemisphere, another zone: latitude negative, the round trip still exact.
    const std::string south = "EPSG:32755";
    // Southern UTM zones count northings from 10,000,000 at the equator, so 5,800,000 lies 4,200
    // km south of it, near 38 degrees south.
    const nlohmann::json document = nlohmann::json::parse(placementGeoJson({{"001", {300000, 5800000}, 1}}, south));
    const double lat = document["features"][0]["geometry"]["coordinates"][1];
    EXPECT_LT(lat, -30.0);
    EXPECT_EQ(backToMap(document["features"][0]["geometry"]["coordinates"][0], lat, south), (Point{300000, 5800000}));
    EXPECT_EQ(nlohmann::json::parse(placementGeoJson({}, "EPSG:32632"))["features"].size(), 0u);
}

TEST(GeoJson, ASystemThatIsNoneIsRefused) {
    for (const std::string crs : {"", "EPSG:99999999", "not a system", "/etc/passwd"}) {
        // A refusal shows in two ways: crsProblem returns a text that is not empty, and
        // placementGeoJson throws. An accepted system gives the empty text, as the last check
        // expects.
        EXPECT_FALSE(crsProblem(crs).empty()) << crs;
        EXPECT_THROW(placementGeoJson({{"001", {1, 2}, 0}}, crs), TerrainError) << crs;
    }
    EXPECT_EQ(crsProblem("EPSG:3857"), "");
}
