#include "terrain/polygon_mask.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "io/input_error.h"
#include "terrain/gdal_support.h"
#include "terrain/terrain_error.h"

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};

void addPolygon(const OGRPolygon& polygon, PolygonList& list) {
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
    if (!rings.empty()) list.push_back(std::move(rings));
}

// Adds the areas of a geometry; false when it holds something that is not an area.
bool addGeometry(const OGRGeometry& geometry, PolygonList& set) {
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

// The edges of a list of polygons, sorted into bands of y: a point's
// crossings are counted over the edges of its band only.
struct EdgeIndex {
    struct Edge {
        double x0, y0, x1, y1;
        std::uint32_t polygon;
    };
    std::vector<Edge> edges;
    double low = 0.0;
    double bandHeight = 1.0;
    std::vector<std::vector<std::uint32_t>> bands;  // edge indices per band
    std::uint32_t polygonCount = 0;

    explicit EdgeIndex(const PolygonList& polygons) {
        polygonCount = static_cast<std::uint32_t>(polygons.size());
        double high = -std::numeric_limits<double>::infinity();
        low = std::numeric_limits<double>::infinity();
        for (std::uint32_t p = 0; p < polygons.size(); ++p) {
            for (const std::vector<double>& ring : polygons[p]) {
                const std::size_t n = ring.size() / 2;
                for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                    const Edge edge{ring[2 * j], ring[2 * j + 1], ring[2 * i], ring[2 * i + 1], p};
                    if (edge.y0 == edge.y1) continue;  // a level edge is never crossed
                    edges.push_back(edge);
                    low = std::min({low, edge.y0, edge.y1});
                    high = std::max({high, edge.y0, edge.y1});
                }
            }
        }
        if (edges.empty()) return;
        // About two edges a band; a long edge is entered in each band it spans.
        const std::size_t bandCount = std::clamp<std::size_t>(edges.size() / 2, 1, std::size_t{1} << 20);
        bandHeight = (high - low) / static_cast<double>(bandCount);
        if (!(bandHeight > 0.0) || !std::isfinite(bandHeight)) bandHeight = 1.0;
        bands.resize(bandCount);
        std::uint64_t entries = 0;
        for (std::uint32_t e = 0; e < edges.size(); ++e) {
            const auto [first, last] = bandsOf(std::min(edges[e].y0, edges[e].y1), std::max(edges[e].y0, edges[e].y1));
            entries += last - first + 1;
            // Edges spanning most of the polygon would fill every band: past a
            // budget of entries, fall back to one band holding every edge.
            if (entries > 64 * edges.size() + 1024) {
                bands.assign(1, {});
                bandHeight = std::numeric_limits<double>::infinity();
                for (std::uint32_t all = 0; all < edges.size(); ++all) bands[0].push_back(all);
                return;
            }
            for (std::size_t b = first; b <= last; ++b) bands[b].push_back(e);
        }
    }

    std::pair<std::size_t, std::size_t> bandsOf(double yLow, double yHigh) const {
        return {bandOf(yLow), bandOf(yHigh)};
    }

    std::size_t bandOf(double y) const {
        if (bands.size() == 1) return 0;
        const double position = std::floor((y - low) / bandHeight);
        if (!(position > 0.0)) return 0;
        return std::min(bands.size() - 1, static_cast<std::size_t>(position));
    }
};

// Marks inside[i] for the points inside one of the indexed polygons (tried
// at x + each shift); points with expressed[i] 0 are left as they are.
void markInside(const EdgeIndex& index, const std::vector<double>& xs, const std::vector<double>& ys,
                const std::vector<int>& expressed, const std::vector<double>& shifts, std::vector<bool>& inside) {
    if (index.edges.empty()) return;
    std::vector<std::uint8_t> parity(index.polygonCount);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (inside[i] || expressed[i] == 0) continue;
        const double y = ys[i];
        const std::vector<std::uint32_t>& band = index.bands[index.bandOf(y)];
        for (const double shift : shifts) {
            const double x = xs[i] + shift;
            std::fill(parity.begin(), parity.end(), std::uint8_t{0});
            // Crossings of a ray towards +x; each edge taken as half-open in y.
            for (const std::uint32_t e : band) {
                const EdgeIndex::Edge& edge = index.edges[e];
                if ((edge.y1 > y) != (edge.y0 > y)) {
                    const double crossing = edge.x0 + (y - edge.y0) * (edge.x1 - edge.x0) / (edge.y1 - edge.y0);
                    if (x < crossing) parity[edge.polygon] ^= 1;
                }
            }
            if (std::find(parity.begin(), parity.end(), std::uint8_t{1}) != parity.end()) {
                inside[i] = true;
                break;
            }
        }
    }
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
    set.graphCrsWkt = crsWkt;
    std::size_t polygonCount = 0;
    for (OGRLayer* layer : dataset->GetLayers()) {
        std::unique_ptr<OGRSpatialReference> source = copiedSpatialReference(layer->GetSpatialRef());
        if (!source) {
            throw TerrainError{"the layer \"" + printableText(layer->GetName()) + "\" of " + name +
                               " has no coordinate system"};
        }
        // The points go to the polygons' system, so that must be reachable from the graph's.
        if (!transformation(*target, *source)) {
            throw TerrainError{"the polygons of " + name + " (" + describeCrs(*source) + ") cannot be transformed to " +
                               describeCrs(*target)};
        }
        PolygonLayer read;
        read.crsWkt = source->IsSame(target.get()) ? std::string() : wktOf(*source);
        read.geographic = source->IsGeographic() != 0;
        layer->ResetReading();
        for (const auto& feature : *layer) {
            const OGRGeometry* geometry = feature->GetGeometryRef();
            if (geometry == nullptr || geometry->IsEmpty()) continue;
            if (!addGeometry(*geometry, read.polygons)) {
                throw TerrainError{"feature " + std::to_string(feature->GetFID()) + " of " + name + " is a " +
                                   printableText(OGRGeometryTypeToName(geometry->getGeometryType())) +
                                   ", not a polygon"};
            }
        }
        polygonCount += read.polygons.size();
        if (!read.polygons.empty()) set.layers.push_back(std::move(read));
    }
    if (polygonCount == 0) throw TerrainError{"the file " + name + " holds no polygon"};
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

std::vector<bool> insidePolygonSet(const PolygonSet& polygons, const std::vector<Point>& locations) {
    std::vector<bool> inside(locations.size(), false);
    std::vector<double> xs(locations.size());
    std::vector<double> ys(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i) {
        xs[i] = locations[i].x;
        ys[i] = locations[i].y;
    }
    markInside(EdgeIndex(polygons.polygons), xs, ys, std::vector<int>(locations.size(), 1), {0.0}, inside);
    std::unique_ptr<OGRSpatialReference> graphSystem;
    for (const PolygonLayer& layer : polygons.layers) {
        std::vector<double> lx = xs;
        std::vector<double> ly = ys;
        std::vector<int> expressed(locations.size(), 1);
        if (!layer.crsWkt.empty()) {
            if (!graphSystem) graphSystem = spatialReferenceFromText(polygons.graphCrsWkt);
            std::unique_ptr<OGRSpatialReference> layerSystem = spatialReferenceFromText(layer.crsWkt);
            std::unique_ptr<OGRCoordinateTransformation> toLayer =
                graphSystem && layerSystem ? transformation(*graphSystem, *layerSystem) : nullptr;
            if (!toLayer)
                throw TerrainError{"the polygons of " + printableText(polygons.path) +
                                   " cannot be related to "
                                   "the graph's coordinate system"};
            constexpr std::size_t chunk = std::size_t{1} << 20;  // Transform counts in int
            for (std::size_t first = 0; first < lx.size(); first += chunk) {
                const std::size_t count = std::min(chunk, lx.size() - first);
                toLayer->Transform(static_cast<int>(count), lx.data() + first, ly.data() + first, nullptr,
                                   expressed.data() + first);
            }
            for (std::size_t i = 0; i < lx.size(); ++i) {
                if (!std::isfinite(lx[i]) || !std::isfinite(ly[i])) expressed[i] = 0;
            }
        }
        // A polygon drawn across the antimeridian runs past 180 degrees.
        const std::vector<double> shifts =
            layer.geographic ? std::vector<double>{0.0, 360.0, -360.0} : std::vector<double>{0.0};
        markInside(EdgeIndex(layer.polygons), lx, ly, expressed, shifts, inside);
    }
    return inside;
}

std::vector<Point> candidateLocations(const std::vector<Point>& locations, const PolygonSet* allowed,
                                      const PolygonSet* forbidden) {
    std::vector<Point> candidates;
    const std::vector<bool> inAllowed =
        allowed != nullptr ? insidePolygonSet(*allowed, locations) : std::vector<bool>();
    const std::vector<bool> inForbidden =
        forbidden != nullptr ? insidePolygonSet(*forbidden, locations) : std::vector<bool>();
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (allowed != nullptr && !inAllowed[i]) continue;
        if (forbidden != nullptr && inForbidden[i]) continue;
        candidates.push_back(locations[i]);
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

std::vector<Point> candidateLocations(const std::vector<Point>& locations, const std::string& crsWkt,
                                      const std::string& allowedPath, const std::string& forbiddenPath) {
    std::optional<PolygonSet> allowed;
    std::optional<PolygonSet> forbidden;
    if (!allowedPath.empty()) allowed = readPolygons(allowedPath, crsWkt);
    if (!forbiddenPath.empty()) forbidden = readPolygons(forbiddenPath, crsWkt);
    return candidateLocations(locations, allowed ? &*allowed : nullptr, forbidden ? &*forbidden : nullptr);
}
