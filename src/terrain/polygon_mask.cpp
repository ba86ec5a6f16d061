#include "terrain/polygon_mask.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

#include "io/input_error.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};

void addPolygon(const OGRPolygon& polygon, PolygonSet& set) {
    std::vector<std::vector<double>> rings;
    for (const OGRLinearRing* ring : polygon) {
        std::vector<double> coordinates;
        coordinates.reserve(static_cast<std::size_t>(ring->getNumPoints()) * 2);
        for (int i = 0; i < ring->getNumPoints(); ++i) {
            coordinates.push_back(ring->getX(i));
            coordinates.push_back(ring->getY(i));
        }
        if (coordinates.size() >= 6) rings.push_back(std::move(coordinates));
    }
    if (!rings.empty()) set.polygons.push_back(std::move(rings));
}

// Adds the areas of a geometry; false when it holds something that is not an area.
bool addGeometry(const OGRGeometry& geometry, PolygonSet& set) {
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbPolygon) {
        addPolygon(*geometry.toPolygon(), set);
        return true;
    }
    if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
        for (const OGRGeometry* part : *geometry.toGeometryCollection()) {
            if (!addGeometry(*part, set)) return false;
        }
        return true;
    }
    if (type == wkbCurvePolygon || type == wkbMultiSurface || type == wkbPolyhedralSurface || type == wkbTIN) {
        std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        return linear && wkbFlatten(linear->getGeometryType()) != type && addGeometry(*linear, set);
    }
    return false;
}

}  // namespace

PolygonSet readPolygons(const std::string& path, const std::string& crsWkt) {
    ensureGdalRegistered();
    QuietGdalErrors quiet;
    const std::string name = printableText(path);
    const std::string unsafe = gdalInputProblem(path);
    if (!unsafe.empty()) throw TerrainError{"cannot read the polygons of " + name + ": " + unsafe};
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(GDALDataset::FromHandle(GDALOpenEx(
        path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr)));
    if (!dataset) {
        throw TerrainError{
            "cannot read the polygons of " + name + ": " +
            printableText(tidyGdalMessage(quiet.lastMessage(), path, "not a vector file that GDAL reads"))};
    }
    std::unique_ptr<OGRSpatialReference> target = spatialReferenceFromText(crsWkt);
    if (!target) throw TerrainError{"the graph's coordinate system cannot be read"};
    PolygonSet set;
    set.path = path;
    for (OGRLayer* layer : dataset->GetLayers()) {
        std::unique_ptr<OGRSpatialReference> source = copiedSpatialReference(layer->GetSpatialRef());
        if (!source) {
            throw TerrainError{"the layer \"" + printableText(layer->GetName()) + "\" of " + name +
                               " has no coordinate system"};
        }
        std::unique_ptr<OGRCoordinateTransformation> toGraph = transformation(*source, *target);
        if (!toGraph) {
            throw TerrainError{"the polygons of " + name + " (" + describeCrs(*source) + ") cannot be transformed to " +
                               describeCrs(*target)};
        }
        layer->ResetReading();
        for (const auto& feature : *layer) {
            const OGRGeometry* geometry = feature->GetGeometryRef();
            if (geometry == nullptr || geometry->IsEmpty()) continue;
            std::unique_ptr<OGRGeometry> copy(geometry->clone());
            if (copy->transform(toGraph.get()) != OGRERR_NONE) {
                throw TerrainError{"feature " + std::to_string(feature->GetFID()) + " of " + name +
                                   " cannot be transformed to " + describeCrs(*target)};
            }
            if (!addGeometry(*copy, set)) {
                throw TerrainError{"feature " + std::to_string(feature->GetFID()) + " of " + name + " is a " +
                                   printableText(OGRGeometryTypeToName(geometry->getGeometryType())) +
                                   ", not a polygon"};
            }
        }
    }
    if (set.polygons.empty()) throw TerrainError{"the file " + name + " holds no polygon"};
    return set;
}

bool insidePolygons(const PolygonSet& polygons, double x, double y) {
    for (const auto& rings : polygons.polygons) {
        bool inside = false;
        for (const std::vector<double>& ring : rings) {
            const std::size_t n = ring.size() / 2;
            // Crossings of a ray towards +x; each edge taken as half-open in y.
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const double xi = ring[2 * i], yi = ring[2 * i + 1];
                const double xj = ring[2 * j], yj = ring[2 * j + 1];
                if ((yi > y) != (yj > y)) {
                    const double crossing = xj + (y - yj) * (xi - xj) / (yi - yj);
                    if (x < crossing) inside = !inside;
                }
            }
        }
        if (inside) return true;
    }
    return false;
}

std::vector<Point> candidateLocations(const std::vector<Point>& locations, const PolygonSet* allowed,
                                      const PolygonSet* forbidden) {
    std::vector<Point> candidates;
    for (const Point& p : locations) {
        const double x = p.x;
        const double y = p.y;
        if (allowed != nullptr && !insidePolygons(*allowed, x, y)) continue;
        if (forbidden != nullptr && insidePolygons(*forbidden, x, y)) continue;
        candidates.push_back(p);
    }
    if (candidates.empty()) {
        std::string problem;
        if (allowed != nullptr) {
            problem = "no point of the graph lies inside the allowed polygons of " + printableText(allowed->path);
        }
        if (forbidden != nullptr) {
            const std::string name = printableText(forbidden->path);
            problem += problem.empty() ? "the forbidden polygons of " + name + " cover every point of the graph"
                                       : " outside the forbidden polygons of " + name;
        }
        throw TerrainError{problem + ", so no sensor could stand anywhere"};
    }
    return candidates;
}
