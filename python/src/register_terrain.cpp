// The module's terrain: graphs built from terrain models (Graph.from_dem),
// the map's names of coordinate systems and its hillshade.
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binding_support.h"
#include "io/crs_label.h"
#include "io/output_file.h"
#include "model/parallel.h"
#include "run/array_graph.h"
#include "run/run_failure.h"
#include "terrain/dem_raster.h"
#include "terrain/edge_inset.h"
#include "terrain/gdal_support.h"
#include "terrain/graph_writer.h"
#include "terrain/polygon_mask.h"
#include "terrain/terrain_graph.h"

namespace {

// The hillshade of a relief as a 2-D array of grey levels.
py::array_t<std::uint8_t> squareShade(const MapRelief& relief) {
    py::array_t<std::uint8_t> grey({static_cast<py::ssize_t>(relief.height), static_cast<py::ssize_t>(relief.width)});
    const std::vector<std::uint8_t> levels = reliefShade(relief);
    std::copy(levels.begin(), levels.end(), grey.mutable_data());
    return grey;
}

// A distance as the graph reader takes it from trelk-graph's file: rounded
// through its text, so that a graph built in memory equals the file's.
double asWrittenDistance(double value) {
    std::string text;
    appendDistance(text, value);
    double parsed = value;
    (void)std::from_chars(text.data(), text.data() + text.size(), parsed);
    return parsed;
}

// One row of a terrain graph, packed into the bytes a worker hands on.
struct PackedRow {
    std::int64_t x1, y1, x2, y2;
    double qem, linear;
};

// What Graph.from_dem builds: the graph, its coordinate system (WKT) and
// the points where sensors may stand.
struct DemGraph {
    std::shared_ptr<GraphHandle> handle;
    std::string crs;
    PointList candidates;
    MapRelief relief;  // the model shrunk for the map
};

// The graph trelk-graph writes for this model, built in memory: the same
// points, rows in the same order and distances rounded as the file holds
// them. The searches run on `threads` threads; a stop request ends the run
// between sources.
DemGraph buildDemGraph(DemRaster raster, bool fromMemory, std::int32_t step, std::size_t neighbours,
                       std::int32_t generators, const std::string& allowedPath, const std::string& forbiddenPath,
                       double insetMetres, unsigned threads, RunContext& context) {
    if (fromMemory) checkDemRaster(raster);
    DemGraph built;
    built.handle = std::make_shared<GraphHandle>();
    for (const std::string& warning : raster.warnings) built.handle->warnings.push_back(warning + ".");
    const TerrainGraph graph = buildTerrainGraph(raster, step, &built.relief);
    const std::string modelName = demName(raster);
    // A model in a distorting projection is measured in another system than its own: the user is told.
    if (!graph.distortion.empty()) {
        built.handle->warnings.push_back("the graph's points lie in " + graph.crsName +
                                         ", the UTM zone of the model, in true ground metres, in place of its own " +
                                         graph.distortion + ".");
    }
    // Points the inset keeps away from the edge stay in the graph as ground to cover, as in trelk-graph.
    const std::vector<Point> standable =
        insetMetres > 0.0 ? outsideInset(raster, graph.points, insetMetres) : graph.points.locations;
    raster = DemRaster();  // the moves hold what the searches need
    // Enough targets for the smallest count the graph is for, as trelk-graph --generators keeps.
    neighbours = targetsToKeep(graph.points.locations.size(), neighbours, generators, step);
    built.candidates = candidateLocations(standable, graph.crsWkt, allowedPath, forbiddenPath);
    built.crs = graph.crsWkt;

    std::vector<std::int64_t> x1, y1, x2, y2;
    std::vector<double> qem, linear;
    const std::atomic<bool>* stop = runStopFlag(context);
    computeTerrainRows(
        graph, neighbours, threads,
        [&graph](std::uint32_t source, const std::vector<TerrainRow>& rows) {
            std::string bytes(rows.size() * sizeof(PackedRow), '\0');
            const Point from = graph.points.locations[source];
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const Point to = graph.points.locations[rows[i].target];
                const PackedRow row{
                    from.x, from.y, to.x, to.y, asWrittenDistance(rows[i].seconds), asWrittenDistance(rows[i].metres)};
                std::memcpy(bytes.data() + i * sizeof(PackedRow), &row, sizeof(PackedRow));
            }
            return bytes;
        },
        [&](std::uint32_t, std::string&& bytes) {
            if (stop != nullptr && stop->load()) throw RunInterrupted{};
            for (std::size_t at = 0; at < bytes.size(); at += sizeof(PackedRow)) {
                PackedRow row{};
                std::memcpy(&row, bytes.data() + at, sizeof(PackedRow));
                x1.push_back(row.x1);
                y1.push_back(row.y1);
                x2.push_back(row.x2);
                y2.push_back(row.y2);
                qem.push_back(row.qem);
                linear.push_back(row.linear);
            }
        });
    if (qem.empty()) throw unreachablePointsError(modelName, graph.points.locations.size());
    const GraphColumns columns{qem.size(), x1.data(), y1.data(), x2.data(), y2.data(), qem.data(), linear.data()};
    built.handle->graph = loadGraphFromColumns(columns, threads, context);
    for (const std::string& warning : context.warnings) built.handle->warnings.push_back(warning);
    return built;
}

// A model made in memory from a 2-D array of heights (NaN: no data), a
// GDAL geotransform and a coordinate system; checked on the run's thread.
DemRaster rasterOfArray(const DoubleColumn& heights, const std::array<double, 6>& transform, const std::string& crs) {
    if (heights.ndim() != 2) throw py::value_error("the heights must be a two-dimensional array");
    if (heights.shape(0) > INT32_MAX || heights.shape(1) > INT32_MAX) {
        throw py::value_error("the heights array is too large");
    }
    DemRaster raster;
    raster.height = static_cast<std::int32_t>(heights.shape(0));
    raster.width = static_cast<std::int32_t>(heights.shape(1));
    raster.geoTransform = transform;
    raster.crs = crs;
    const double* values = heights.data();
    const std::size_t cells = static_cast<std::size_t>(heights.size());
    raster.heights.resize(cells);
    raster.hasData.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const bool finite = std::isfinite(values[i]);
        raster.heights[i] = finite ? static_cast<float>(values[i]) : 0.0f;
        raster.hasData[i] = finite ? 1 : 0;
    }
    return raster;
}

}  // namespace

void registerTerrain(py::module_& m) {
    m.def(
        "crs_label",
        [](const std::string& crs) {
            const CrsLabel label = crsLabelOf(crs);
            return py::make_tuple(label.name, label.metres);
        },
        py::arg("crs"), "The name the map gives a coordinate system, and whether its coordinates are metres.");
    m.def("same_crs", &sameCoordinateSystem, py::arg("a"), py::arg("b"),
          "Whether two definitions (WKT in any dialect, \"EPSG:nnnn\") name the same coordinate system.");
    m.def(
        "relief_shade", [](const py::object& relief) { return squareShade(reliefOfState(relief)); }, py::arg("relief"),
        "The grey levels (0 to 255) of the map's hillshade of a relief (heights, extent), as a 2-D uint8 array.");

    auto graph = py::reinterpret_borrow<py::class_<GraphHandle, std::shared_ptr<GraphHandle>>>(m.attr("Graph"));
    graph.def_static(
        "from_dem",
        [](const py::object& path, const py::object& heights, const std::array<double, 6>& transform,
           const std::string& crs, std::int32_t step, std::size_t neighbours, std::int32_t generators,
           const std::string& allowed, const std::string& forbidden, double inset,
           const std::optional<std::int64_t>& threadsGiven, const StopFlag& stop, const py::object& progress) {
            const unsigned threads = checkedThreads(threadsGiven);
            const bool fromMemory = path.is_none();
            DemRaster given;
            std::string demPath;
            if (fromMemory) {
                given = rasterOfArray(heights.cast<DoubleColumn>(), transform, crs);
            } else {
                demPath = path.cast<std::string>();
            }
            const DemGraph built = runWatched<DemGraph>(
                [&](RunContext& context) {
                    return buildDemGraph(fromMemory ? std::move(given) : readDemRaster(demPath), fromMemory, step,
                                         neighbours, generators, allowed, forbidden, inset,
                                         threads != 0 ? threads : defaultThreadCount(), context);
                },
                stop, progress);
            return py::make_tuple(built.handle, built.crs, locationArray(built.candidates), reliefState(built.relief));
        },
        py::arg("path"), py::arg("heights"), py::arg("transform"), py::arg("crs"), py::arg("step"),
        py::arg("neighbours"), py::arg("generators"), py::arg("allowed"), py::arg("forbidden"), py::arg("inset"),
        py::arg("threads"), py::arg("stop"), py::arg("progress"));
}
