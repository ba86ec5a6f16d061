// The module's terrain: graphs built from terrain models (Graph.from_dem), on
// this machine or from rows searched elsewhere (a cluster's workers), the
// map's names of coordinate systems and its hillshade.
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding_support.h"
#include "io/crs_label.h"
#include "io/output_file.h"
#include "model/parallel.h"
#include "run/array_graph.h"
#include "run/run_failure.h"
#include "terrain/dem_raster.h"
#include "terrain/gdal_support.h"
#include "terrain/graph_writer.h"
#include "terrain/map_polygons.h"
#include "terrain/polygon_mask.h"
#include "terrain/terrain_graph.h"
#include "terrain/terrain_site.h"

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

// A source's rows as packed bytes, appended to `bytes`: the distances
// rounded as the file holds them.
void appendPackedRows(const TerrainGraph& graph, std::uint32_t source, const std::vector<TerrainRow>& rows,
                      std::string& bytes) {
    const std::size_t at = bytes.size();
    bytes.resize(at + rows.size() * sizeof(PackedRow));
    const Point from = graph.points.locations[source];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Point to = graph.points.locations[rows[i].target];
        const PackedRow row{
            from.x, from.y, to.x, to.y, asWrittenDistance(rows[i].seconds), asWrittenDistance(rows[i].metres)};
        std::memcpy(bytes.data() + at + i * sizeof(PackedRow), &row, sizeof(PackedRow));
    }
}

// A terrain model ready for its least-time searches, wherever they run: the
// model itself (what a pickle carries to a cluster's workers: about 5 bytes a
// cell), the step and the targets each source keeps. The graph of points and
// moves (about 70 bytes a cell) is built from it once per process, on first
// use, and then shared by every search.
struct TerrainModel {
    DemRaster raster;  // without its warnings
    std::int32_t step = 1;
    std::size_t neighbours = 0;  // targets kept per source (0: all it reaches)
    std::size_t points = 0;      // the graph's points, as built where the model was made
    std::string name;            // as messages name the model, where it was made

    std::mutex mutex;
    std::shared_ptr<const TerrainGraph> built;

    // The graph, built on the first call; the GIL must not be held.
    std::shared_ptr<const TerrainGraph> graph() {
        std::lock_guard lock(mutex);
        if (!built) {
            auto fresh = std::make_shared<TerrainGraph>(buildTerrainGraph(raster, step));
            if (fresh->points.locations.size() != points) {
                throw std::runtime_error("the terrain model gives " + std::to_string(fresh->points.locations.size()) +
                                         " points here, not the " + std::to_string(points) +
                                         " it gave where it was made: another build of trelk?");
            }
            built = std::move(fresh);
        }
        return built;
    }
};

// The packed rows of sources first .. first + count - 1, one after another.
std::string searchedRows(TerrainModel& model, std::size_t first, std::size_t count) {
    const std::shared_ptr<const TerrainGraph> graph = model.graph();
    if (first > model.points || count > model.points - first) {
        throw py::value_error("sources " + std::to_string(first) + " to " + std::to_string(first + count) +
                              " are beyond the model's " + std::to_string(model.points) + " points");
    }
    std::string bytes;
    LeastTimeSearch search;
    std::vector<TerrainRow> rows;
    for (std::size_t source = first; source < first + count; ++source) {
        searchSourceRows(*graph, static_cast<std::uint32_t>(source), model.neighbours, search, rows);
        appendPackedRows(*graph, static_cast<std::uint32_t>(source), rows, bytes);
    }
    return bytes;
}

// The rows of a terrain graph as columns, taken in source order.
struct TerrainRowColumns {
    std::vector<std::int64_t> x1, y1, x2, y2;
    std::vector<double> qem, linear;
    std::size_t points = 0;      // sources in all
    std::size_t nextSource = 0;  // the first source not yet taken
    std::string model;           // as messages name the model

    void add(std::string_view bytes) {
        for (std::size_t at = 0; at + sizeof(PackedRow) <= bytes.size(); at += sizeof(PackedRow)) {
            PackedRow row{};
            std::memcpy(&row, bytes.data() + at, sizeof(PackedRow));
            x1.push_back(row.x1);
            y1.push_back(row.y1);
            x2.push_back(row.x2);
            y2.push_back(row.y2);
            qem.push_back(row.qem);
            linear.push_back(row.linear);
        }
    }
};

// What Graph.from_dem finds before its searches: the model ready for them,
// its coordinate system (WKT), the points where sensors may stand, the relief
// for the map and the warnings of its reading.
struct PreparedDem {
    std::shared_ptr<TerrainModel> model;
    std::string crs;
    PointList candidates;
    MapRelief relief;  // the model shrunk for the map
    std::vector<std::string> warnings;
    std::string modelName;  // as messages name the model
};

// The points, the moves and the candidates trelk-graph finds for this model,
// and the targets it keeps. keepModel keeps the heights with the graph, for
// searches elsewhere.
PreparedDem prepareDem(DemRaster raster, bool fromMemory, std::int32_t step, std::size_t neighbours,
                       std::int32_t generators, const std::string& allowedPath, const std::string& forbiddenPath,
                       double insetMetres, bool keepModel) {
    if (fromMemory) checkDemRaster(raster);
    PreparedDem prepared;
    for (const std::string& warning : raster.warnings) prepared.warnings.push_back(warning + ".");
    raster.warnings.clear();
    TerrainSiteRequest asked;
    asked.step = step;
    asked.neighbours = neighbours;
    asked.generators = generators;
    asked.allowedPath = allowedPath;
    asked.forbiddenPath = forbiddenPath;
    asked.insetMetres = insetMetres;
    asked.releaseHeights = !keepModel;
    asked.relief = &prepared.relief;
    TerrainSite site = prepareTerrainSite(raster, asked);
    const std::shared_ptr<TerrainGraph>& graph = site.graph;
    prepared.modelName = site.modelName;
    // A model in a distorting projection is measured in another system than its own: the user is told.
    if (!graph->distortion.empty()) {
        prepared.warnings.push_back("the graph's points lie in " + graph->crsName +
                                    ", the UTM zone of the model, in true ground metres, in place of its own " +
                                    graph->distortion + ".");
    }
    prepared.model = std::make_shared<TerrainModel>();
    TerrainModel& model = *prepared.model;
    model.step = step;
    model.points = graph->points.locations.size();
    model.name = prepared.modelName;
    model.neighbours = site.neighbours;
    if (keepModel) model.raster = std::move(raster);
    prepared.candidates = std::move(site.candidates);
    prepared.crs = graph->crsWkt;
    model.built = graph;
    return prepared;
}

// The graph of a terrain model's rows, with the warnings of its reading
// first, then those of the graph's index.
std::shared_ptr<GraphHandle> terrainGraphHandle(TerrainRowColumns& taken, const std::vector<std::string>& warnings,
                                                unsigned threads, RunContext& context) {
    auto handle = std::make_shared<GraphHandle>();
    handle->warnings = warnings;
    const GraphColumns columns{taken.qem.size(), taken.x1.data(),  taken.y1.data(),    taken.x2.data(),
                               taken.y2.data(),  taken.qem.data(), taken.linear.data()};
    handle->graph = loadGraphFromColumns(columns, threads, context);
    taken = TerrainRowColumns();
    for (const std::string& warning : context.warnings) handle->warnings.push_back(warning);
    return handle;
}

// The graph trelk-graph writes for a prepared model, built in memory: the
// same points, rows in the same order and distances rounded as the file holds
// them. The searches run on `threads` threads; a stop request ends the run
// between sources.
std::shared_ptr<GraphHandle> searchedDemGraph(const PreparedDem& prepared, unsigned threads, RunContext& context) {
    const std::shared_ptr<const TerrainGraph> graph = prepared.model->built;
    TerrainRowColumns taken;
    const std::atomic<bool>* stop = runStopFlag(context);
    computeTerrainRows(
        *graph, prepared.model->neighbours, threads,
        [&graph](std::uint32_t source, const std::vector<TerrainRow>& rows) {
            std::string bytes;
            appendPackedRows(*graph, source, rows, bytes);
            return bytes;
        },
        [&](std::uint32_t, std::string&& bytes) {
            if (stop != nullptr && stop->load()) throw RunInterrupted{};
            taken.add(bytes);
        });
    if (taken.qem.empty()) throw unreachablePointsError(prepared.modelName, graph->points.locations.size());
    return terrainGraphHandle(taken, prepared.warnings, threads, context);
}

// The model's pickled state: its heights and data mask as bytes, the rest as they are.
py::tuple terrainModelState(const TerrainModel& model) {
    const DemRaster& r = model.raster;
    if (r.heights.empty()) throw py::value_error("this terrain model keeps no heights to send elsewhere");
    return py::make_tuple(r.path, r.width, r.height,
                          py::bytes(reinterpret_cast<const char*>(r.heights.data()), r.heights.size() * sizeof(float)),
                          py::bytes(reinterpret_cast<const char*>(r.hasData.data()), r.hasData.size()), r.geoTransform,
                          r.crs, model.step, model.neighbours, model.points);
}

std::shared_ptr<TerrainModel> terrainModelOfState(const py::tuple& state) {
    if (state.size() != 10) throw py::value_error("not the pickled state of a trelk terrain model");
    auto model = std::make_shared<TerrainModel>();
    DemRaster& r = model->raster;
    r.path = state[0].cast<std::string>();
    r.width = state[1].cast<std::int32_t>();
    r.height = state[2].cast<std::int32_t>();
    const std::string_view heights = state[3].cast<std::string_view>();
    const std::string_view hasData = state[4].cast<std::string_view>();
    const std::size_t cells = static_cast<std::size_t>(std::max(r.width, 0)) * std::max(r.height, 0);
    if (heights.size() != cells * sizeof(float) || hasData.size() != cells) {
        throw py::value_error("not the pickled state of a trelk terrain model: its cells do not match its sizes");
    }
    r.heights.resize(cells);
    std::memcpy(r.heights.data(), heights.data(), heights.size());
    r.hasData.assign(hasData.begin(), hasData.end());
    r.geoTransform = state[5].cast<std::array<double, 6>>();
    r.crs = state[6].cast<std::string>();
    model->step = state[7].cast<std::int32_t>();
    model->neighbours = state[8].cast<std::size_t>();
    model->points = state[9].cast<std::size_t>();
    return model;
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

    m.def(
        "map_polygons",
        [](const std::string& path, const std::string& crs, const std::array<double, 4>& window) {
            MapPolygons polygons;
            try {
                py::gil_scoped_release release;
                polygons = polygonsOnMap(readPolygons(path, crs), window);
            } catch (const TrelkError& error) {
                raisePython("InputError", std::string(error.what()) + ".", py::dict());
            }
            py::list drawn;
            for (const auto& rings : polygons) {
                py::list each;
                for (const std::vector<double>& ring : rings) {
                    py::array_t<double> xy({static_cast<py::ssize_t>(ring.size() / 2), py::ssize_t{2}});
                    std::copy(ring.begin(), ring.end(), xy.mutable_data());
                    each.append(xy);
                }
                drawn.append(each);
            }
            return drawn;
        },
        py::arg("path"), py::arg("crs"), py::arg("window"),
        "The polygons of a vector file in the system crs, clipped to window (min x, min y, max x, max y) and what "
        "lies around it: a list of polygons, each a list of rings as (n, 2) arrays of x, y.");

    auto graph = py::reinterpret_borrow<py::class_<GraphHandle, std::shared_ptr<GraphHandle>>>(m.attr("Graph"));
    // The model and its raster, read or checked on the run's thread.
    const auto readModel = [](const py::object& path, const py::object& heights, const std::array<double, 6>& transform,
                              const std::string& crs) {
        return std::make_pair(
            path.is_none() ? std::optional<DemRaster>(rasterOfArray(heights.cast<DoubleColumn>(), transform, crs))
                           : std::nullopt,
            path.is_none() ? std::string() : path.cast<std::string>());
    };
    graph.def_static(
        "from_dem",
        [readModel](const py::object& path, const py::object& heights, const std::array<double, 6>& transform,
                    const std::string& crs, std::int32_t step, std::size_t neighbours, std::int32_t generators,
                    const std::string& allowed, const std::string& forbidden, double inset,
                    const std::optional<std::int64_t>& threadsGiven, const StopFlag& stop, const py::object& progress) {
            const unsigned threads = checkedThreads(threadsGiven);
            auto [given, demPath] = readModel(path, heights, transform, crs);
            using Built = std::pair<PreparedDem, std::shared_ptr<GraphHandle>>;
            const Built built = runWatched<Built>(
                [&](RunContext& context) {
                    PreparedDem prepared =
                        prepareDem(given ? std::move(*given) : readDemRaster(demPath), given.has_value(), step,
                                   neighbours, generators, allowed, forbidden, inset, false);
                    auto handle = searchedDemGraph(prepared, threads != 0 ? threads : defaultThreadCount(), context);
                    return Built{std::move(prepared), std::move(handle)};
                },
                stop, progress);
            const PreparedDem& prepared = built.first;
            return py::make_tuple(built.second, prepared.crs, locationArray(prepared.candidates),
                                  reliefState(prepared.relief), prepared.model->points);
        },
        py::arg("path"), py::arg("heights"), py::arg("transform"), py::arg("crs"), py::arg("step"),
        py::arg("neighbours"), py::arg("generators"), py::arg("allowed"), py::arg("forbidden"), py::arg("inset"),
        py::arg("threads"), py::arg("stop"), py::arg("progress"));

    py::class_<TerrainModel, std::shared_ptr<TerrainModel>>(
        m, "TerrainModel",
        "A terrain model ready for its least-time searches: pickled, it carries its heights, and the process that "
        "unpickles it builds the graph of points and moves once, at its first search.")
        .def_readonly("points", &TerrainModel::points)
        .def_readonly("neighbours", &TerrainModel::neighbours)
        .def(
            "search_rows",
            [](TerrainModel& model, std::size_t first, std::size_t count) {
                std::string bytes;
                {
                    py::gil_scoped_release release;
                    bytes = searchedRows(model, first, count);
                }
                return py::bytes(bytes);
            },
            py::arg("first"), py::arg("count"),
            "The rows of sources first to first + count - 1, packed, for TerrainRows.add.")
        .def(py::pickle([](const TerrainModel& model) { return terrainModelState(model); },
                        [](const py::tuple& state) { return terrainModelOfState(state); }));

    py::class_<TerrainRowColumns, std::shared_ptr<TerrainRowColumns>>(
        m, "TerrainRows", "A terrain graph's rows, taken in source order from the searches of parts of its sources.")
        .def(py::init([](const TerrainModel& model) {
                 auto taken = std::make_shared<TerrainRowColumns>();
                 taken->points = model.points;
                 taken->model = model.name;
                 return taken;
             }),
             py::arg("model"))
        .def(
            "add",
            [](TerrainRowColumns& taken, std::size_t first, std::size_t count, const py::bytes& rows) {
                if (first != taken.nextSource || count > taken.points - first) {
                    throw py::value_error("the rows of sources " + std::to_string(first) + " to " +
                                          std::to_string(first + count) + " come out of order: source " +
                                          std::to_string(taken.nextSource) + " is next of " +
                                          std::to_string(taken.points));
                }
                const std::string_view bytes = rows;
                if (bytes.size() % sizeof(PackedRow) != 0) throw py::value_error("the rows are cut short");
                py::gil_scoped_release release;
                taken.add(bytes);
                taken.nextSource += count;
            },
            py::arg("first"), py::arg("count"), py::arg("rows"),
            "Takes the rows search_rows(first, count) gave; first must be the next source.")
        .def_readonly("next_source", &TerrainRowColumns::nextSource);

    graph.def_static(
        "prepare_dem",
        [readModel](const py::object& path, const py::object& heights, const std::array<double, 6>& transform,
                    const std::string& crs, std::int32_t step, std::size_t neighbours, std::int32_t generators,
                    const std::string& allowed, const std::string& forbidden, double inset, const StopFlag& stop,
                    const py::object& progress) {
            auto [given, demPath] = readModel(path, heights, transform, crs);
            const PreparedDem prepared = runWatched<PreparedDem>(
                [&](RunContext&) {
                    return prepareDem(given ? std::move(*given) : readDemRaster(demPath), given.has_value(), step,
                                      neighbours, generators, allowed, forbidden, inset, true);
                },
                stop, progress);
            return py::make_tuple(prepared.model, prepared.crs, locationArray(prepared.candidates),
                                  reliefState(prepared.relief), prepared.warnings);
        },
        py::arg("path"), py::arg("heights"), py::arg("transform"), py::arg("crs"), py::arg("step"),
        py::arg("neighbours"), py::arg("generators"), py::arg("allowed"), py::arg("forbidden"), py::arg("inset"),
        py::arg("stop"), py::arg("progress"),
        "What from_dem finds before its searches: (model, crs, candidates, relief, warnings).");
    graph.def_static(
        "from_terrain_rows",
        [](TerrainRowColumns& taken, const std::vector<std::string>& warnings,
           const std::optional<std::int64_t>& threadsGiven, const StopFlag& stop, const py::object& progress) {
            const unsigned threads = checkedThreads(threadsGiven);
            if (taken.nextSource != taken.points) {
                throw py::value_error("the rows of sources " + std::to_string(taken.nextSource) + " to " +
                                      std::to_string(taken.points) + " are missing");
            }
            if (taken.qem.empty()) throw unreachablePointsError(taken.model, taken.points);
            return runWatched<std::shared_ptr<GraphHandle>>(
                [&](RunContext& context) {
                    return terrainGraphHandle(taken, warnings, threads != 0 ? threads : defaultThreadCount(), context);
                },
                stop, progress);
        },
        py::arg("rows"), py::arg("warnings"), py::arg("threads"), py::arg("stop"), py::arg("progress"),
        "The graph of every source's rows, as from_dem builds it.");
}
