#include "terrain/graph_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

// Metres are the unit when a projected system's linear unit is one metre.
bool projectedInMetres(const OGRSpatialReference& reference) {
    return reference.IsProjected() != 0 && std::abs(reference.GetLinearUnits(nullptr) - 1.0) < 1e-12;
}

// A projected system whose scale strays further from 1 than this over the
// model (Web Mercator, by 1 / cos(latitude)) would make distances and slopes
// wrong: the model is then measured in the UTM zone of its centre instead.
constexpr double largestKeptScaleError = 0.01;

// How far the system's scale strays from 1 over the model: the largest
// |k - 1| of its scales across and down at the corners, the middles of the
// sides and the centre of the extent, against ground distances on the WGS 84
// ellipsoid (metres of latitude and longitude there). Points that cannot be
// given in longitude and latitude are left out; 0 when none can.
double largestScaleError(const DemRaster& raster, OGRCoordinateTransformation& toLonLat) {
    constexpr double semiMajorAxis = 6378137.0;
    constexpr double flattening = 1.0 / 298.257223563;
    constexpr double eccentricitySquared = flattening * (2.0 - flattening);
    constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;
    constexpr double offset = 10.0;  // metres of the system, where the scale barely changes
    const auto& t = raster.geoTransform;
    QuietGdalErrors quiet;  // a corner outside the system's area is left out, not reported
    double largest = 0.0;
    for (const double across : {0.0, 0.5, 1.0}) {
        for (const double down : {0.0, 0.5, 1.0}) {
            const double c = across * raster.width;
            const double r = down * raster.height;
            const double x = t[0] + c * t[1] + r * t[2];
            const double y = t[3] + c * t[4] + r * t[5];
            double lon[3] = {x, x + offset, x};
            double lat[3] = {y, y, y + offset};
            int ok[3] = {0, 0, 0};
            if (!toLonLat.Transform(3, lon, lat, nullptr, ok) || ok[0] == 0) continue;
            for (int k = 1; k < 3; ++k) {
                if (ok[k] == 0) continue;
                const double phi = (lat[0] + lat[k]) / 2.0 * radiansPerDegree;
                const double w = std::sqrt(1.0 - eccentricitySquared * std::sin(phi) * std::sin(phi));
                const double north =
                    semiMajorAxis * (1.0 - eccentricitySquared) / (w * w * w) * (lat[k] - lat[0]) * radiansPerDegree;
                const double east =
                    semiMajorAxis / w * std::cos(phi) * std::remainder(lon[k] - lon[0], 360.0) * radiansPerDegree;
                const double ground = std::hypot(north, east);
                if (ground > 0.0) largest = std::max(largest, std::abs(offset / ground - 1.0));
            }
        }
    }
    return largest;
}

std::string cellName(std::uint32_t cell, std::int32_t width) {
    return "(column " + std::to_string(cell % static_cast<std::uint32_t>(width)) + ", row " +
           std::to_string(cell / static_cast<std::uint32_t>(width)) + ")";
}

}  // namespace

MapGrid mapGrid(const DemRaster& raster) {
    ensureGdalRegistered();
    const std::string name = demName(raster);
    std::unique_ptr<OGRSpatialReference> source = spatialReferenceFromText(raster.crs);
    if (!source) throw TerrainError{"the coordinate system of " + name + " cannot be read"};
    // A compound system (horizontal and heights): the points need only its horizontal part.
    if (source->IsCompound() != 0) source->StripVertical();
    if (source->IsProjected() == 0 && source->IsGeographic() == 0) {
        throw TerrainError{"the coordinate system of " + name + " (" + describeCrs(*source) +
                           ") is neither projected nor geographic, so it cannot be placed on the Earth"};
    }

    const std::size_t cells = raster.heights.size();
    MapGrid grid;
    grid.centreX.resize(cells);
    grid.centreY.resize(cells);
    const auto& t = raster.geoTransform;
    for (std::int32_t row = 0; row < raster.height; ++row) {
        for (std::int32_t column = 0; column < raster.width; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row) * raster.width + column;
            const double c = column + 0.5;
            const double r = row + 0.5;
            grid.centreX[cell] = t[0] + c * t[1] + r * t[2];
            grid.centreY[cell] = t[3] + c * t[4] + r * t[5];
        }
    }
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toLonLat = transformation(*source, wgs84);
    if (projectedInMetres(*source)) {
        const double scaleError = toLonLat ? largestScaleError(raster, *toLonLat) : 0.0;
        if (scaleError <= largestKeptScaleError) {
            grid.crsWkt = wktOf(*source);
            grid.crsName = describeCrs(*source);
            return grid;
        }
        grid.distortion = describeCrs(*source) + ", whose scale is up to " +
                          std::to_string(std::lround(scaleError * 100.0)) + "% off over the model";
    }

    // The UTM zone of the extent's centre, found in longitude and latitude.
    double lon = t[0] + raster.width / 2.0 * t[1] + raster.height / 2.0 * t[2];
    double lat = t[3] + raster.width / 2.0 * t[4] + raster.height / 2.0 * t[5];
    if (!toLonLat || !toLonLat->Transform(1, &lon, &lat)) {
        throw TerrainError{"the centre of " + name + " cannot be transformed to longitude and latitude"};
    }
    const int zone = std::clamp(static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1, 1, 60);
    OGRSpatialReference utm;
    utm.importFromEPSG((lat >= 0 ? 32600 : 32700) + zone);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toUtm = transformation(*source, utm);
    if (!toUtm) throw TerrainError{"the cells of " + name + " cannot be transformed to " + describeCrs(utm)};
    // Row by row, so that a failure names a place and the calls stay few.
    for (std::int32_t row = 0; row < raster.height; ++row) {
        const std::size_t first = static_cast<std::size_t>(row) * raster.width;
        std::vector<int> ok(raster.width, 0);
        if (!toUtm->Transform(raster.width, grid.centreX.data() + first, grid.centreY.data() + first, nullptr,
                              ok.data()) ||
            std::find(ok.begin(), ok.end(), 0) != ok.end()) {
            throw TerrainError{"cells of row " + std::to_string(row) + " of " + name + " cannot be transformed to " +
                               describeCrs(utm)};
        }
    }
    grid.crsWkt = wktOf(utm);
    grid.crsName = describeCrs(utm);
    grid.reprojected = true;
    return grid;
}

GraphPoints graphPoints(const DemRaster& raster, const MapGrid& grid, std::int32_t step) {
    const std::string name = demName(raster);
    GraphPoints points;
    for (std::int32_t row = 0; row < raster.height; row += step) {
        for (std::int32_t column = 0; column < raster.width; column += step) {
            const std::size_t cell = static_cast<std::size_t>(row) * raster.width + column;
            if (raster.hasData[cell] == 0) continue;
            const double x = std::round(grid.centreX[cell]);  // std::round: halves away from zero
            const double y = std::round(grid.centreY[cell]);
            constexpr double low = std::numeric_limits<std::int32_t>::min();
            constexpr double high = std::numeric_limits<std::int32_t>::max();
            if (!(x >= low && x <= high && y >= low && y <= high)) {
                throw TerrainError{"the cell " + cellName(static_cast<std::uint32_t>(cell), raster.width) + " of " +
                                   name + " lies at (" + std::to_string(x) + ", " + std::to_string(y) +
                                   ") metres, outside the 32-bit whole numbers that graph coordinates hold"};
            }
            points.locations.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
            points.cells.push_back(static_cast<std::uint32_t>(cell));
        }
    }
    if (points.locations.size() < 2) {
        throw TerrainError{"--step " + std::to_string(step) + " leaves " + std::to_string(points.locations.size()) +
                           " point" + (points.locations.size() == 1 ? "" : "s") + " holding data in " + name + " (" +
                           std::to_string(raster.width) + " x " + std::to_string(raster.height) +
                           " cells); a graph needs at least two"};
    }
    std::vector<std::uint32_t> order(points.locations.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint64_t ka = packedPoint(points.locations[a]);
        const std::uint64_t kb = packedPoint(points.locations[b]);
        return ka != kb ? ka < kb : a < b;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const Point& p = points.locations[order[i]];
        if (p == points.locations[order[i - 1]]) {
            throw TerrainError{"the cells " + cellName(points.cells[order[i - 1]], raster.width) + " and " +
                               cellName(points.cells[order[i]], raster.width) + " of " + name +
                               " both round to the point (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                               ") in whole metres; a larger --step keeps the points apart"};
        }
    }
    return points;
}
