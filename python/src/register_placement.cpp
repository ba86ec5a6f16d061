// The module's placements: place() and its request, the placement's figures,
// files, map, report and GeoJSON, and its pickled state.
#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "binding_support.h"
#include "io/crs_label.h"
#include "io/directory_lock.h"
#include "io/placement_map.h"
#include "io/sensor_ids.h"
#include "run/output_checks.h"
#include "run/run_json.h"
#include "run/run_session.h"
#include "terrain/geojson.h"
#include "terrain/terrain_error.h"

namespace {

// Polygons from Python: a list of polygons, each a list of rings, each ring
// x0, y0, x1, y1, ... in map coordinates.
MapPolygons polygonsOf(const py::object& polygons) {
    // None becomes an empty list, so callers can pass an optional argument straight through.
    // Anything else must convert to nested lists of numbers, or the cast throws and no map is
    // made.
    if (polygons.is_none()) return {};
    return polygons.cast<MapPolygons>();
}

// The placement's map with what Python knows of its graph: the coordinate
// system (None: unknown), the relief (None: none) and the polygons that say
// where sensors may stand (None: none).
PlacementMap mapWith(const PlacementHandle& p, const py::object& crs, const py::object& relief,
                     const py::object& forbidden, const py::object& allowed) {
    // The additions go to a copy, so what one call draws never enters the stored record: a second
    // call with other polygons starts afresh, and the placement pickles the same before and after.
    PlacementMap map = p.record.map;
    // Without a coordinate system the copy keeps whatever label the record's map already had.
    if (!crs.is_none()) map.crs = crsLabelOf(crs.cast<std::string>());
    map.relief = reliefOfState(relief);
    map.forbidden = polygonsOf(forbidden);
    map.allowed = polygonsOf(allowed);
    return map;
}

// Python reads these keys by name, so renaming one changes the interface without any compile
// error.
py::dict optimisationDict(const OptimisationReport& o) {
    py::dict literal;
    // A search left out computed no figures: None, as the report's null.
    const auto figure = [&o](double value) {
        // Both arms are wrapped as py::object because a conditional expression needs one common
        // type, which a float and None do not share.
        return o.searched() ? py::object(py::float_(value)) : py::object(py::none());
    };
    // Only the two overlap figures turn into None when the search was left out; the locations and
    // warnings below are passed on either way.
    literal["maximum_overlap"] = figure(o.literal.maxOverlap);
    literal["mean_overlap"] = figure(o.literal.meanOverlap);
    literal["locations"] = locationArray(o.literal.locations);
    literal["warnings"] = o.literal.warnings;
    py::dict result;
    result["literal"] = literal;
    result["literal_comparable"] = o.literalComparable;
    // The reason is handed out only when the literal figures are not comparable. Otherwise Python
    // sees None, whatever the string holds.
    result["literal_incomparable_reason"] =
        o.literalComparable ? py::object(py::none()) : py::object(py::str(o.notComparableReason));
    result["lower_bound"] = o.lowerBound;
    result["proven_optimal"] = o.provenOptimal;
    result["stopped_by"] = o.stoppedBy;
    result["seconds"] = o.seconds;
    result["sum_proven_optimal"] = o.sumProvenOptimal;
    result["mean_lower_bound"] = o.meanLowerBound;
    return result;
}

// The optimiser's work budgets when Python asks for no time of its own: a few
// seconds at 2,500 points on two threads, a fraction of the command line's,
// and as deterministic as those (the time limit only caps them).
OptimiserBudgets interactiveBudgets() {
    // Starting from a default object means that a budget not set below keeps the value
    // OptimiserBudgets gives it.
    OptimiserBudgets budgets;
    budgets.improveIterations = 20000;
    budgets.improveStall = 3000;
    budgets.improveEvaluations = 40000000;
    budgets.proofWork = 250000000;
    budgets.climbAttemptWork = 25000000;
    budgets.sumIterations = 1000000;
    budgets.sumWork = 25000000;
    budgets.sumStall = 3;
    budgets.exactSumWork = 50000000;
    // Enough for threshold 0 at 10,000 terrain points (2.4e9), about two seconds at most.
    budgets.disjointWork = 4000000000;
    return budgets;
}

// The files of the placement's run an output must not replace, and the other
// outputs it must not be: each a (what, path) pair from Python.
std::vector<NamedPath> namedPaths(const std::vector<std::pair<std::string, std::string>>& given) {
    // The pairs keep their order, on which the choice of the file named in a clash depends.
    std::vector<NamedPath> paths;
    for (const auto& [what, path] : given) paths.push_back({what, path});
    return paths;
}

// Writes in the session frame: the command line's checks on the outputs,
// then the lock on their folder, each raising OutputError (nothing written)
// when it fails; then write, with the GIL released, its files each moved into
// place when finished (several Python threads may write at once, so the
// process's one output set is left alone). OSError with the writers' own
// lines when a file could not be made.
void writeInSession(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs,
                    const std::string& directory, const std::function<void()>& write) {
    SessionClaim claim;
    claim.outputs = outputs;
    claim.inputs = inputs;
    claim.lockDirectory = directory;
    // The lock is declared at function scope, not in the block below, so that it lives until the
    // work has ended and its errors have been raised.
    DirectoryLock lock;
    const SessionResult claimed = claimSessionOutputs(claim, lock);
    // The claim is tested before the work is even set up, which is what lets the message say that
    // nothing was written.
    if (claimed.failed()) raisePython("OutputError", claimed.failure.message + "; nothing was written.", py::dict());
    std::ostringstream err;
    SessionWork work;
    work.collectOutputs = false;
    // The callback holds write by reference. That is enough because the session runs inside this
    // function, while the caller's function object still exists.
    work.run = [&](RunContext&) { write(); };
    SessionResult session;
    {
        // The braces end the release before the error handling below, which calls the Python API
        // and needs the GIL again. While it is released, write must not touch a Python object, not
        // even to copy or drop a reference.
        py::gil_scoped_release release;
        session = runSessionWork(work, err);
    }
    // Tested before the general failure below, so that files that could not be made reach Python
    // as OSError, with the text collected in err as the message.
    if (session.stop == SessionStop::files) {
        PyErr_SetString(PyExc_OSError, err.str().c_str());
        // The exception takes over the error just set in the interpreter, so the PyErr_SetString
        // call has to come first.
        throw py::error_already_set();
    }
    if (session.failed()) raiseRunFailure(session);
}

// Point lists travel through pickles as flat lists of x, y.
std::vector<std::int32_t> flatPoints(const PointList& points) {
    // Each point takes two neighbouring places: (3, 4) and (5, 6) become 3, 4, 5, 6. pointsOfFlat
    // undoes this and relies on the same order.
    std::vector<std::int32_t> flat;
    flat.reserve(points.size() * 2);
    for (const Point& p : points) {
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    return flat;
}

PointList pointsOfFlat(const std::vector<std::int32_t>& flat) {
    // The loop below reads i and i + 1 together, so an odd length would run past the end: with
    // three numbers, i = 2 would ask for a fourth. An empty list passes and gives no points.
    if (flat.size() % 2 != 0) throw std::invalid_argument("odd number of coordinates");
    PointList points;
    points.reserve(flat.size() / 2);
    for (std::size_t i = 0; i < flat.size(); i += 2) points.push_back(Point{flat[i], flat[i + 1]});
    return points;
}

// The positions are the format: reportOfState reads them back by index, so a change of order here
// must be made there too and makes existing pickles unreadable or, worse, misread.
py::tuple reportState(const RunReport& r) {
    return py::make_tuple(r.maxOverlap, r.processingMilliseconds, r.meanOverlap, flatPoints(r.locations), r.warnings);
}

// Reads by position what reportState wrote. A missing item or one of the wrong type throws, and
// the unpickling function of the class turns that into a ValueError.
RunReport reportOfState(const py::tuple& t) {
    RunReport r;
    r.maxOverlap = t[0].cast<double>();
    r.processingMilliseconds = t[1].cast<std::int64_t>();
    r.meanOverlap = t[2].cast<double>();
    r.locations = pointsOfFlat(t[3].cast<std::vector<std::int32_t>>());
    r.warnings = t[4].cast<std::vector<std::string>>();
    return r;
}

// Everything of a placement but its graph, as plain Python values.
py::tuple recordState(const PlacementRecord& r) {
    // None in this place means that no optimiser ran, and recordOfState then leaves the optional
    // empty. That keeps the later items at fixed positions in either case.
    py::object optimisation = py::none();
    if (r.optimisation) {
        const OptimisationReport& o = *r.optimisation;
        // The last two items were added after the others, and the reader tests the tuple's size
        // before it takes them. A further item belongs at the end for the same reason. An error
        // from a branch runner is not part of the state.
        optimisation = py::make_tuple(reportState(o.literal), o.lowerBound, o.provenOptimal, o.stoppedBy, o.seconds,
                                      o.literalComparable, o.notComparableReason, o.sumProvenOptimal, o.meanLowerBound);
    }
    // One flat list for each coverage list, kept apart so that the borders between them survive.
    std::vector<std::vector<std::int32_t>> coverage;
    for (const PointList& covered : r.map.coverage) coverage.push_back(flatPoints(covered));
    // The coordinate system, relief and polygons are left out, since mapWith takes them from
    // Python again at each drawing. The candidates stand last because older states end before
    // them.
    const py::tuple map =
        py::make_tuple(r.map.graphName, flatPoints(r.map.gridPoints), flatPoints(r.map.sensors), coverage,
                       r.map.neighbourhoodSize, r.map.maxOverlap, r.map.meanOverlap, flatPoints(r.map.candidates));
    // Twelve items, at positions 0 to 11, which recordOfState reads by number: the report is 3,
    // the optimisation 9, the map 10 and the seconds 11.
    return py::make_tuple(r.generatorCount, r.sourcePoints, r.neighbourhoodSize, reportState(r.report), r.overlapCounts,
                          r.coveredPoints, r.ldm, r.qem, r.warnings, optimisation, map, r.seconds);
}

// Rebuilds a record from recordState's tuple and checks at the end that its sizes agree, so a
// state that converts item by item but does not fit together is still refused.
PlacementRecord recordOfState(const py::tuple& t) {
    PlacementRecord r;
    r.generatorCount = t[0].cast<std::int32_t>();
    r.sourcePoints = t[1].cast<std::uint64_t>();
    r.neighbourhoodSize = t[2].cast<std::uint64_t>();
    r.report = reportOfState(t[3].cast<py::tuple>());
    r.overlapCounts = t[4].cast<std::vector<std::uint64_t>>();
    r.coveredPoints = t[5].cast<std::uint64_t>();
    r.ldm = t[6].cast<std::vector<double>>();
    r.qem = t[7].cast<std::vector<double>>();
    r.warnings = t[8].cast<std::vector<std::string>>();
    if (!t[9].is_none()) {
        const auto o = t[9].cast<py::tuple>();
        // The optional is filled in place, and the reference writes straight into the record. If a
        // cast below throws, the half-filled record is discarded with the exception.
        OptimisationReport& optimisation = r.optimisation.emplace();
        optimisation.literal = reportOfState(o[0].cast<py::tuple>());
        optimisation.lowerBound = o[1].cast<double>();
        optimisation.provenOptimal = o[2].cast<bool>();
        optimisation.stoppedBy = o[3].cast<std::string>();
        optimisation.seconds = o[4].cast<double>();
        optimisation.literalComparable = o[5].cast<bool>();
        optimisation.notComparableReason = o[6].cast<std::string>();
        optimisation.sumProvenOptimal = o.size() > 7 && o[7].cast<bool>();  // absent from older states
        // Absent from older states: the bound that holds for any placement.
        optimisation.meanLowerBound = o.size() > 8 ? o[8].cast<double>() : 0.0;
    }
    const auto map = t[10].cast<py::tuple>();
    r.map.graphName = map[0].cast<std::string>();
    r.map.gridPoints = pointsOfFlat(map[1].cast<std::vector<std::int32_t>>());
    r.map.sensors = pointsOfFlat(map[2].cast<std::vector<std::int32_t>>());
    for (const auto& covered : map[3].cast<std::vector<std::vector<std::int32_t>>>()) {
        // The order of the coverage lists is kept, so each list returns to the index it had when
        // pickled.
        r.map.coverage.push_back(pointsOfFlat(covered));
    }
    r.map.neighbourhoodSize = map[4].cast<std::uint64_t>();
    r.map.maxOverlap = map[5].cast<double>();
    r.map.meanOverlap = map[6].cast<double>();
    // Absent from the states of placements pickled before maps told candidates apart.
    if (map.size() > 7) r.map.candidates = pointsOfFlat(map[7].cast<std::vector<std::int32_t>>());
    r.seconds = t[11].cast<double>();
    // The locations set the size n for the rest. The three matrices are flat lists of n * n
    // entries, so 3 sensors need 9 in each; squareArray is given n as their side, and geojson
    // indexes the counts by it.
    const std::size_t n = r.report.locations.size();
    // The sign is tested before the conversion to an unsigned type, which would turn -1 into a
    // huge number. The counts, ldm and qem must be square even when n is 0, where each has to be
    // empty.
    if (r.generatorCount < 0 || n != static_cast<std::size_t>(r.generatorCount) || r.overlapCounts.size() != n * n ||
        r.ldm.size() != n * n || r.qem.size() != n * n || r.map.sensors.size() != n) {
        throw std::invalid_argument("inconsistent sizes");
    }
    return r;
}

}  // namespace

// The request of place() and of a cluster worker's part of its proof, from
// its keyword arguments (see _trelk.pyi); the run checks its values.
PlacementRequest placementRequest(const py::kwargs& given) {
    // The accepted keywords. An argument read further down must also be listed here, or a caller
    // who passes it gets a TypeError.
    static const char* const names[] = {"generators",  "boundary_path",    "boundary_points",    "keep_path",
                                        "kept_points", "optimise_seconds", "interactive_budget", "evaluated",
                                        "threads",     "input_warnings"};
    for (const auto& [key, value] : given) {
        const std::string name = key.cast<std::string>();
        // Without this test a misspelt keyword would be ignored and the run would go ahead with a
        // default, giving a plausible but wrong result.
        if (std::find(std::begin(names), std::end(names), name) == std::end(names)) {
            throw py::type_error("a placement request has no argument " + name);
        }
    }
    // A keyword left out and one passed as None look the same to the code below, so Python
    // wrappers can forward their own optional arguments unchanged.
    const auto get = [&given](const char* name) -> py::object {
        if (given.contains(name)) return given[name];
        return py::none();
    };
    PlacementRequest request;
    // The one required argument is tested by presence, so its absence gets a message of its own.
    // An explicit None passes this test and fails in the cast instead.
    if (!given.contains("generators")) throw py::type_error("a placement request needs generators");
    request.generatorCount = given["generators"].cast<std::int32_t>();
    request.refuseShortNeighbourhoods = true;  // as the command line does
    if (const py::object warnings = get("input_warnings"); !warnings.is_none())
        request.inputWarnings = warnings.cast<std::vector<std::string>>();
    if (const py::object threads = get("threads"); !threads.is_none()) request.threads = threads.cast<std::int64_t>();
    // A path takes precedence: when both are given, boundary_points is not even read.
    if (const py::object path = get("boundary_path"); !path.is_none()) {
        request.boundaryGiven = true;
        request.boundaryPath = path.cast<std::string>();
    } else if (const py::object points = get("boundary_points"); !points.is_none()) {
        request.boundaryGiven = true;
        // The label stands where a path would, and pointsOf gets the same one for the points it
        // converts.
        request.boundaryPath = "boundary array";
        request.boundaryPoints = pointsOf(points, "boundary array");
    }
    // Giving a time is what turns the optimiser on, so even 0 counts as a request. Without it,
    // interactive_budget has no effect.
    if (const py::object seconds = get("optimise_seconds"); !seconds.is_none()) {
        request.optimise = true;
        request.optimiseSeconds = seconds.cast<double>();
        // If interactive_budget was left out, get returns None, which casts to false, and the
        // request keeps its default budgets.
        if (get("interactive_budget").cast<bool>()) request.optimiserBudgets = interactiveBudgets();
    }
    if (const py::object evaluated = get("evaluated"); !evaluated.is_none()) {
        request.evaluatedLocations = pointsOf(evaluated, "locations");
    }
    // The same precedence as for the boundary: kept_points is looked at only when there is no
    // keep_path.
    if (const py::object path = get("keep_path"); !path.is_none()) {
        request.keepPath = path.cast<std::string>();
    } else if (const py::object points = get("kept_points"); !points.is_none()) {
        request.keepPath = "keep array";
        request.keptPoints = pointsOf(points, "keep array");
    }
    return request;
}

// Binds the record class before place(), which returns it. The class is held by shared_ptr, so
// Python and C++ can own one placement together, and the placement in turn keeps its graph alive.
void registerPlacement(py::module_& m) {
    py::class_<PlacementHandle, std::shared_ptr<PlacementHandle>>(m, "PlacementRecord")
        .def_property_readonly("generators", [](const PlacementHandle& p) { return p.record.generatorCount; })
        .def_property_readonly("source_points", [](const PlacementHandle& p) { return p.record.sourcePoints; })
        .def_property_readonly("neighbourhood_size",
                               [](const PlacementHandle& p) { return p.record.neighbourhoodSize; })
        .def_property_readonly("maximum_overlap", [](const PlacementHandle& p) { return p.record.report.maxOverlap; })
        .def_property_readonly("mean_overlap", [](const PlacementHandle& p) { return p.record.report.meanOverlap; })
        .def_property_readonly("processing_time_ms",
                               [](const PlacementHandle& p) { return p.record.report.processingMilliseconds; })
        .def_property_readonly("seconds", [](const PlacementHandle& p) { return p.record.seconds; })
        .def_property_readonly("locations",
                               [](const PlacementHandle& p) { return locationArray(p.record.report.locations); })
        .def_property_readonly("overlap_counts",
                               [](const PlacementHandle& p) {
                                   // The matrix is stored as a flat list without its side, so the
                                   // number of locations is passed along as the side.
                                   return squareArray(p.record.overlapCounts, p.record.report.locations.size());
                               })
        .def_property_readonly(
            "ldm", [](const PlacementHandle& p) { return squareArray(p.record.ldm, p.record.report.locations.size()); })
        .def_property_readonly(
            "qem", [](const PlacementHandle& p) { return squareArray(p.record.qem, p.record.report.locations.size()); })
        .def_property_readonly("warnings",
                               [](const PlacementHandle& p) {
                                   // The graph's warnings come first, then the placement's own.
                                   // They are joined in a copy because the graph may be shared by
                                   // several placements, whose warnings must not pile up in it.
                                   std::vector<std::string> all = p.graph->warnings;
                                   all.insert(all.end(), p.record.warnings.begin(), p.record.warnings.end());
                                   return all;
                               })
        .def_property_readonly("optimisation",
                               [](const PlacementHandle& p) -> py::object {
                                   // None tells Python that no optimiser was asked for, as opposed
                                   // to one that ran and proved nothing.
                                   if (!p.record.optimisation) return py::none();
                                   return optimisationDict(*p.record.optimisation);
                               })
        .def_property_readonly("grid_points",
                               [](const PlacementHandle& p) { return locationArray(p.record.map.gridPoints); })
        .def_property_readonly("coverage",
                               [](const PlacementHandle& p) {
                                   // A list of arrays, not one array, because the coverage lists
                                   // can differ in length.
                                   py::list lists;
                                   for (const PointList& covered : p.record.map.coverage)
                                       lists.append(locationArray(covered));
                                   return lists;
                               })
        .def_property_readonly("covered_points", [](const PlacementHandle& p) { return p.record.coveredPoints; })
        .def_property_readonly("graph_points", [](const PlacementHandle& p) { return p.record.map.gridPoints.size(); })
        .def_property_readonly("map_candidates",
                               [](const PlacementHandle& p) { return locationArray(p.record.map.candidates); })
        .def(
            "svg",
            [](const PlacementHandle& p, const py::object& crs, const py::object& relief, const py::object& forbidden,
               const py::object& allowed) { return placementMapSvg(mapWith(p, crs, relief, forbidden, allowed)); },
            py::arg("crs") = py::none(), py::arg("relief") = py::none(), py::arg("forbidden") = py::none(),
            py::arg("allowed") = py::none())
        .def(
            "report_json",
            [](const PlacementHandle& p, const std::optional<std::string>& boundary) {
                // The command line's JSON report of this placement, rendered by the same code.
                std::vector<std::string> warnings = p.graph->warnings;
                // The same order as in the warnings property, so the report and the Python object
                // list them alike.
                warnings.insert(warnings.end(), p.record.warnings.begin(), p.record.warnings.end());
                // The figures point into the record and at the local warnings rather than copying
                // them, so both must outlive the rendering at the end of this function.
                PlacementFigures figures;
                figures.generators = p.record.generatorCount;
                figures.graph = p.graph->graph.path;
                // The boundary is taken from the caller, not from the record. None from Python
                // arrives as an empty optional.
                figures.boundary = boundary;
                figures.sourcePoints = p.record.sourcePoints;
                figures.neighbourhoodSize = p.record.neighbourhoodSize;
                figures.report = &p.record.report;
                figures.coveredPoints = p.record.coveredPoints;
                figures.graphPoints = p.record.map.gridPoints.size();
                // A null pointer stands for a placement without an optimiser; otherwise it points
                // at the value inside the record's optional.
                figures.optimisation = p.record.optimisation ? &*p.record.optimisation : nullptr;
                figures.warnings = &warnings;
                return jsonReportText(placementJson(figures));
            },
            py::arg("boundary"))
        .def(
            "geojson",
            [](const PlacementHandle& p, const std::string& crs) {
                // The sensors as trelk --geojson writes them: the diagonal of
                // the count matrix is each sensor's own coverage size.
                const PointList& locations = p.record.report.locations;
                const std::size_t n = locations.size();
                std::vector<GeoJsonSensor> sensors;
                for (std::size_t i = 0; i < n; ++i) {
                    // In a flat n by n matrix entry (i, i) lies at i * n + i: for 3 sensors at 0,
                    // 4 and 8. An empty matrix has no such entry, so the size is then given as 0.
                    sensors.push_back({sensorId(i), locations[i],
                                       p.record.overlapCounts.empty() ? 0 : p.record.overlapCounts[i * n + i]});
                }
                std::string text;
                try {
                    // The rendering uses only C++ values, so other Python threads may run
                    // meanwhile. If it throws, leaving the try block takes the GIL back before the
                    // handler creates the Python error.
                    py::gil_scoped_release release;
                    text = placementGeoJson(sensors, crs);
                } catch (const TerrainError& error) {
                    throw py::value_error(error.message + ".");
                }
                return text;
            },
            py::arg("crs"))
        .def(
            "write",
            [](const PlacementHandle& p, const std::string& directory,
               const std::vector<std::pair<std::string, std::string>>& inputs,
               const std::vector<std::pair<std::string, std::string>>& others) {
                std::vector<NamedPath> checked = runOutputs(directory, "", "");
                // The earlier outputs come after this call's own, so that a clash names this call's file first.
                for (const NamedPath& other : namedPaths(others)) checked.push_back(other);
                // The lambda runs without the GIL, so it uses only C++ data: the graph, the record
                // and the directory. Holding them by reference is enough, as writeInSession
                // returns after the work is over.
                writeInSession(checked, namedPaths(inputs), directory, [&] {
                    const WrittenFiles files = writePlacementFiles(p.graph->graph, p.record, directory, "");
                    // The callback has no return value, so throwing is how it tells the session
                    // that some files were lost.
                    if (!files.complete()) throw OutputsLost(files.lost);
                });
            },
            py::arg("directory"), py::arg("inputs"), py::arg("others"))
        .def(
            "write_map",
            [](const PlacementHandle& p, const std::string& path, const std::string& directory,
               const std::vector<std::pair<std::string, std::string>>& inputs,
               const std::vector<std::pair<std::string, std::string>>& others, const py::object& crs,
               const py::object& relief, const py::object& forbidden, const py::object& allowed) {
                // The map is built before the session starts because converting the relief and the
                // polygons needs the GIL, which is released while the file is written.
                const PlacementMap map = mapWith(p, crs, relief, forbidden, allowed);
                // The map's own path stands first and the earlier outputs follow, as in write,
                // which decides the name a clash reports.
                std::vector<NamedPath> checked{{"map", path}};
                for (const NamedPath& other : namedPaths(others)) checked.push_back(other);
                // The path is the file to write, while the directory is the folder to lock; the
                // two are passed separately by the caller.
                writeInSession(checked, namedPaths(inputs), directory, [&] { write_placement_map(path, map); });
            },
            py::arg("path"), py::arg("directory"), py::arg("inputs"), py::arg("others"), py::arg("crs") = py::none(),
            py::arg("relief") = py::none(), py::arg("forbidden") = py::none(), py::arg("allowed") = py::none())
        .def(py::pickle(
            [](const PlacementHandle& p) {
                // The const is cast away because the Python class is bound to the plain
                // GraphHandle. The pointer still shares ownership, so the graph is not copied
                // here; pickle then handles it as an object of its own.
                return py::make_tuple(std::const_pointer_cast<GraphHandle>(p.graph), recordState(p.record));
            },
            [](const py::tuple& state) {
                try {
                    // The size is checked before either part is read, so a foreign tuple gets a
                    // clear message.
                    if (state.size() != 2) throw std::invalid_argument("a state of two parts is expected");
                    auto placement = std::make_shared<PlacementHandle>();
                    placement->graph = state[0].cast<std::shared_ptr<GraphHandle>>();
                    placement->record = recordOfState(state[1].cast<py::tuple>());
                    return placement;
                } catch (const std::exception& error) {
                    // Failed casts, missing items and inconsistent sizes all derive from
                    // std::exception, so callers have one ValueError to expect from a bad state.
                    throw py::value_error(std::string("not the pickled state of a trelk placement: ") + error.what());
                }
            }));

    m.def(
        "place",
        [](const std::shared_ptr<GraphHandle>& graph, const StopFlag& stop, const py::object& progress,
           const py::object& branchRunner, const py::kwargs& given) {
            // The arguments are converted before the run starts, so a bad one raises at once and
            // no work is lost.
            PlacementRequest request = placementRequest(given);
            if (!branchRunner.is_none()) request.branchRunner = pythonBranchRunner(branchRunner);
            std::shared_ptr<const GraphHandle> shared = graph;
            // The first function does the work and makes the handle. The last one looks at the
            // finished placement and tells whether the optimiser was interrupted, which an
            // ordinary return would not show. Without an optimiser the answer is no.
            auto placement = runWatched<std::shared_ptr<PlacementHandle>>(
                [&](RunContext& context) {
                    auto placement = std::make_shared<PlacementHandle>();
                    placement->graph = shared;
                    placement->record = runPlacement(shared->graph, request, context);
                    return placement;
                },
                stop, progress,
                [](const std::shared_ptr<PlacementHandle>& placement) {
                    const auto& optimisation = placement->record.optimisation;
                    return optimisation && optimisation->stoppedBy == "interrupted";
                });
            // The optimiser stopped because the runner failed: its best
            // placement goes with the runner's exception.
            auto& optimisation = placement->record.optimisation;
            if (optimisation && optimisation->branchRunnerFailure) {
                // The failure is taken out of the placement before the placement is attached to
                // the exception. Otherwise each would hold the other, through a C++ pointer that
                // Python's garbage collector cannot follow, and neither would be freed.
                const std::exception_ptr failure = std::exchange(optimisation->branchRunnerFailure, nullptr);
                // This call does not return, so the return below serves placements without a
                // runner failure.
                raiseBranchRunnerFailure(failure, py::cast(placement));
            }
            return placement;
        },
        py::arg("graph"), py::arg("stop"), py::arg("progress"), py::arg("branch_runner") = py::none());
}
