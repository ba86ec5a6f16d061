// The Python module trelk._trelk: graphs, placements and their files over the run's library.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "io/crs_label.h"
#include "io/directory_lock.h"
#include "io/input_error.h"
#include "io/map_relief.h"
#include "io/output_file.h"
#include "io/placement_map.h"
#include "io/sensor_ids.h"
#include "model/parallel.h"
#include "model/version.h"
#include "run/array_graph.h"
#include "run/graph_serialisation.h"
#include "run/load_stage.h"
#include "run/output_checks.h"
#include "run/placement_record.h"
#include "run/run_failure.h"
#include "run/run_json.h"
#include "run/worker_problem.h"
#include "terrain/dem_raster.h"
#include "terrain/geojson.h"
#include "terrain/graph_writer.h"
#include "terrain/polygon_mask.h"
#include "terrain/terrain_error.h"
#include "terrain/terrain_graph.h"

namespace py = pybind11;

namespace {

// A graph with the warnings its reading gave, which every run on it repeats
// first, as the command line gives them.
struct GraphHandle {
    // Placements reach the graph through a pointer to const, so several of them can share one
    // loaded graph with no copy, and it lives until the last of them and the Python object are
    // gone.
    LoadedGraph graph;
    // Kept apart from the warnings of a placement's own run. PlacementHandle's properties read
    // this list at the moment they are asked, so a later set_warnings also changes what existing
    // placements on this graph report.
    std::vector<std::string> warnings;
};

// Set from Python (Ctrl-C, a sweep that stops) to end the runs that share it.
struct StopFlag {
    // Copies of a StopFlag share one atomic through the pointer, so a flag set in one Python
    // thread is seen by a run that was started with it in another. Nothing here sets it back to
    // false: a flag that has ended one run, also through Ctrl-C in runWatched, still asks the next
    // run given it to stop.
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

// A finished placement, with the graph it was made on (for its files).
struct PlacementHandle {
    // The record holds figures and points but not the graph itself. Writing the files, the report
    // and the warnings need it, so the placement keeps it alive.
    std::shared_ptr<const GraphHandle> graph;
    PlacementRecord record;
};

// What a run's worker thread tells the waiting Python thread.
struct WatchState {
    // Guards the fields below, which the worker's callbacks write and the waiting thread reads.
    // The result and the failure of the work are not among them: these pass from one thread to the
    // other through the join.
    std::mutex mutex;
    std::condition_variable changed;
    // Set after the result or the failure has been stored, so a waiter that sees it can go on to
    // join.
    bool done = false;
    // Set by the callbacks and cleared by the waiter once it has copied the fields. Several
    // updates within one tenth of a second therefore reach Python as one report, the latest.
    bool progressChanged = false;
    std::string stage;
    double percent = -1.0;  // -1: the stage gives no percentage (yet)
};

// Raises the package's exception of the given name (trelk._errors) with keyword attributes.
[[noreturn]] void raisePython(const char* name, const std::string& message, const py::dict& attributes) {
    // The GIL must be held. The class is looked up at the moment of raising, by a name that must
    // exist in trelk._errors.
    const py::object type = py::module_::import("trelk._errors").attr(name);
    const py::object error = type(message, **attributes);
    // The order matters: error_already_set takes over the exception that is pending in the
    // interpreter when it is made, so the error has to be set before the throw.
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// Python sees None where the C++ side uses an empty string for a value that is absent, such as the
// path of a graph that has none.
py::object orNone(const std::string& text) { return text.empty() ? py::object(py::none()) : py::object(py::str(text)); }

// Turns what a run threw into the Python exception that stands for it; the
// messages are the command line's, after "Error: ".
[[noreturn]] void raiseRunFailure(const std::exception_ptr& failure, RunStage stage) {
    // Throwing the stored exception again lets the catch clauses pick the Python class by its C++
    // type. This runs on the calling thread with the GIL held, after the worker has ended, because
    // the clauses create Python objects.
    try {
        std::rethrow_exception(failure);
    } catch (const RunInterrupted&) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    } catch (const ArrayRowError& error) {
        // An error in arrays has no file to name, so it carries the row and the column alone.
        py::dict where;
        where["row"] = error.row;
        where["column"] = error.column;
        raisePython("InputError", std::string(error.what()) + ".", where);
    } catch (const InputError& error) {
        py::dict where;
        where["file"] = error.path;
        // A fault that belongs to no particular line has no positive line number; the attribute is
        // then left out rather than passed as zero.
        if (error.line > 0) where["line"] = error.line;
        where["column"] = orNone(error.column);
        // A failed read is the system's trouble, not the data's: an OSError too.
        raisePython(error.lineFault == LineFault::ReadFailed ? "ReadError" : "InputError",
                    describeInputError(error) + ".", where);
    } catch (const py::error_already_set&) {
        // An exception raised by Python code that the work called, such as a branch runner, keeps
        // its own type and traceback.
        throw;
    } catch (...) {
        // Has to be called inside this handler, since it describes the exception being handled.
        // The stage is the one the worker was in when it failed.
        const RunFailure described = describeCurrentFailure(stage);
        // The table of error kinds names the exception; the built-in ones are raised as they are.
        const std::string name = errorKindEntry(described.kind).pythonException;
        // These two names are Python's built-in classes and are set through the C API, while
        // raisePython looks its names up in trelk._errors.
        if (name == "MemoryError" || name == "KeyboardInterrupt") {
            PyErr_SetString(name == "MemoryError" ? PyExc_MemoryError : PyExc_KeyboardInterrupt,
                            (described.message + ".").c_str());
            throw py::error_already_set();
        }
        raisePython(name.c_str(), described.message + ".", py::dict());
    }
}

// Runs work on a thread of its own while the calling thread, without the
// GIL, waits for it: every tenth of a second it looks for a signal (Ctrl-C,
// on Python's main thread) and hands new progress to `progress`. A signal, or
// an exception from `progress`, sets the stop flag; the work then ends at its
// next check and that exception is raised. The work's own failures become
// the package's exceptions.
//
// keepAfterStop tells whether a result finished after a first Ctrl-C is
// still the answer (an optimiser that was stopped keeps its best placement);
// then it is returned, unless a second Ctrl-C came. Otherwise the
// KeyboardInterrupt is raised.
template <typename Result>
Result runWatched(const std::function<Result(RunContext&)>& work, const StopFlag& stop, const py::object& progress,
                  const std::function<bool(const Result&)>& keepAfterStop = nullptr) {
    // The callbacks capture this pointer by value, so copies of them made by the run keep the
    // state alive.
    auto state = std::make_shared<WatchState>();
    // The stop flag goes in as a bare pointer. It stays valid because the caller's StopFlag
    // outlives this call, and this call does not return before the worker has been joined.
    RunCallbacks callbacks;
    callbacks.stopRequested = stop.flag.get();
    // The percentage is put back to -1, or the last figure of the previous stage would be reported
    // as progress of the new one.
    callbacks.stageStarted = [state](RunStage stage) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stage = stageName(stage);
        state->percent = -1.0;
        state->progressChanged = true;
    };
    // A detail replaces the stage's name in the report: with the detail "x" Python is given
    // "optimising: x", without one the plain stage name.
    callbacks.progress = [state](RunStage stage, double percent, const char* detail) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stage = detail != nullptr ? std::string("optimising: ") + detail : std::string(stageName(stage));
        state->percent = percent;
        state->progressChanged = true;
    };
    // Written by the worker and read here after the join, which orders the two accesses, so no
    // lock is needed. The optional also spares Result a default constructor.
    std::optional<Result> result;
    std::exception_ptr failure;
    RunStage failedStage = RunStage::starting;
    // The three pointers own their references once PyErr_Fetch has filled them. They must be given
    // up exactly once: either released when a result is returned after all, or handed to
    // PyErr_Restore, which takes them over.
    PyObject* pendingType = nullptr;
    PyObject* pendingValue = nullptr;
    PyObject* pendingTrace = nullptr;
    bool signalled = false;  // the first exception was a signal's (Ctrl-C)
    bool secondSignal = false;
    {
        // Released before the worker starts, so that other Python threads can run meanwhile and
        // the work can take the GIL itself, as a branch runner does.
        py::gil_scoped_release release;
        std::thread worker([&] {
            // Made outside the try block, so that the handler below can still ask it for the
            // current stage.
            RunContext context(callbacks);
            try {
                result.emplace(work(context));
            } catch (...) {
                // Nothing may escape from here: an exception that leaves a thread's function ends
                // the whole process. It is stored and turned into a Python exception on the
                // calling thread.
                failure = std::current_exception();
                failedStage = context.stages.current;
            }
            {
                // The flag changes under the mutex, so the change cannot fall between the waiter's
                // test of it and its going to sleep, where the notification would be lost.
                std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
            }
            state->changed.notify_all();
        });
        // The loop ends only when the work is done. A stop does not leave it early, because the
        // worker refers to local variables of this function until it has ended.
        for (;;) {
            std::unique_lock<std::mutex> lock(state->mutex);
            // Gives the value of the condition: true as soon as the work is done, false when 100
            // ms have passed without that, and then the round below looks after signals and
            // progress.
            if (state->changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->done; })) break;
            // Copied under the lock, which is then dropped before the GIL is taken. If this thread
            // kept the mutex while waiting for the GIL, and the worker held the GIL while a
            // callback waited for the mutex, neither could go on.
            const bool report = state->progressChanged;
            const std::string stage = state->stage;
            const double percent = state->percent;
            state->progressChanged = false;
            lock.unlock();
            // Held to the end of this round, also through the continue below, and released again
            // before the next wait.
            py::gil_scoped_acquire acquire;
            // Once an exception is pending the rounds look for a further signal and nothing else;
            // progress is not called again.
            if (pendingType != nullptr) {
                // A second Ctrl-C while the work winds down: nothing is kept.
                if (PyErr_CheckSignals() != 0) {
                    // The first exception is the one that will be raised, so this one is cleared
                    // and just its occurrence is kept.
                    PyErr_Clear();
                    secondSignal = true;
                }
                continue;
            }
            // Runs the Python signal handlers that are due and tells whether one raised. Python
            // runs them on its main thread alone, so a run started from another thread does not
            // learn of Ctrl-C here and has to be ended through its StopFlag.
            bool raised = PyErr_CheckSignals() != 0;
            signalled = raised;
            // A round with nothing new since the last report makes no call, and a round whose
            // signal raised goes straight to stopping the work.
            if (!raised && report && !progress.is_none()) {
                try {
                    progress(stage, percent);
                } catch (py::error_already_set& error) {
                    // Puts the exception of the progress function back as the interpreter's
                    // current one, so that the fetch below picks it up in the same way as a
                    // signal's. It differs in that signalled stays false, and then no result is
                    // kept.
                    error.restore();
                    raised = true;
                }
            }
            if (raised) {
                // Takes the exception out of the interpreter. Left in place, it would disturb the
                // Python calls of the following rounds, which expect to start without an error
                // set.
                PyErr_Fetch(&pendingType, &pendingValue, &pendingTrace);
                stop.flag->store(true);
            }
        }
        // Joined while the GIL is still released: a worker that needs it for its last steps would
        // otherwise wait for this thread for ever.
        worker.join();
    }
    // Looked at before the work's own failure, since a stopped run usually fails with
    // RunInterrupted, and the exception that caused the stop is the one to raise.
    if (pendingType != nullptr) {
        const bool interrupt = PyErr_GivenExceptionMatches(pendingType, PyExc_KeyboardInterrupt) != 0;
        // Five things must hold for a result to survive: the stop came from a signal, its handler
        // raised a KeyboardInterrupt and not something else, no second signal came, the work
        // returned a result, and the caller's test accepts it. A caller that passes no test gets
        // the exception.
        if (signalled && interrupt && !secondSignal && result && keepAfterStop && keepAfterStop(*result)) {
            Py_XDECREF(pendingType);
            Py_XDECREF(pendingValue);
            Py_XDECREF(pendingTrace);
            return std::move(*result);
        }
        PyErr_Restore(pendingType, pendingValue, pendingTrace);
        throw py::error_already_set();
    }
    if (secondSignal) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    // Without a pending exception the outcome is the work's own. A stop set through StopFlag from
    // elsewhere arrives here too: as a KeyboardInterrupt if the work threw RunInterrupted, or as a
    // normal return if it finished with a result.
    if (failure) raiseRunFailure(failure, failedStage);
    // Without a failure the worker has filled the result, so there is a value to move out.
    return std::move(*result);
}

// Turns an array given from Python into points. `what` names the array in the messages; an array
// of shape (0, 2) gives an empty list. The GIL must be held, so callers do this before they start
// a run.
PointList pointsOf(const py::object& given, const char* what) {
    // Converts what was given to 64-bit integers in row order, so that a value too large for a
    // coordinate can still be seen and reported, not wrapped.
    const auto array = given.cast<py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>>();
    if (array.ndim() != 2 || array.shape(1) != 2) {
        throw py::value_error(std::string(what) + " must be an (M, 2) array of x, y");
    }
    PointList points;
    const auto view = array.unchecked<2>();
    for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        const std::int64_t x = view(i, 0), y = view(i, 1);
        // Rows are counted from 0, and x is looked at first. In row 3, (5, 2147483648) names
        // column "y"; if both values are out of range, the column named is "x".
        if (!fitsCoordinate(x) || !fitsCoordinate(y)) {
            py::dict where;
            where["row"] = i;
            where["column"] = fitsCoordinate(x) ? "y" : "x";
            raisePython("InputError",
                        std::string("the ") + what + ", row " + std::to_string(i) + ": (" + std::to_string(x) + ", " +
                            std::to_string(y) +
                            ") is out of range (expected whole numbers from -2147483648 to "
                            "2147483647).",
                        where);
        }
        // The narrowing loses nothing, since both values have passed the range check.
        points.push_back(Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
    return points;
}

// Copies a flat matrix into an n by n array, row after row: with n = 3, cells[5] becomes [1, 2].
// `cells` must hold n * n values, as the copy writes as many as it finds; recordOfState makes sure
// of this for records that come from a pickle.
template <typename T>
py::array_t<T> squareArray(const std::vector<T>& cells, std::size_t n) {
    py::array_t<T> array({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    std::copy(cells.begin(), cells.end(), array.mutable_data());
    return array;
}

// Copies the points into an array of shape (M, 2), x before y, the shape pointsOf takes. No points
// give shape (0, 2), so Python code can index the columns without a special case.
py::array_t<std::int32_t> locationArray(const PointList& points) {
    py::array_t<std::int32_t> array({static_cast<py::ssize_t>(points.size()), py::ssize_t{2}});
    auto view = array.mutable_unchecked<2>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        view(static_cast<py::ssize_t>(i), 0) = points[i].x;
        view(static_cast<py::ssize_t>(i), 1) = points[i].y;
    }
    return array;
}

// The hillshade of a relief as a 2-D array of grey levels.
py::array_t<std::uint8_t> squareShade(const MapRelief& relief) {
    // The height comes first because an array's first index is the row. The levels are copied as
    // they lie, row by row, and must number height times width.
    py::array_t<std::uint8_t> grey({static_cast<py::ssize_t>(relief.height), static_cast<py::ssize_t>(relief.width)});
    const std::vector<std::uint8_t> levels = reliefShade(relief);
    std::copy(levels.begin(), levels.end(), grey.mutable_data());
    return grey;
}

// A map's relief in Python: None, or (heights as a 2-D float32 array, row by
// row from the top, NaN for no data; (min x, min y, max x, max y)).
py::object reliefState(const MapRelief& relief) {
    // An empty relief becomes None, which reliefOfState turns back into an empty one, so a relief
    // can go out to Python and come back for a map or a hillshade.
    if (relief.empty()) return py::none();
    py::array_t<float> heights({static_cast<py::ssize_t>(relief.height), static_cast<py::ssize_t>(relief.width)});
    std::copy(relief.heights.begin(), relief.heights.end(), heights.mutable_data());
    return py::make_tuple(heights, py::make_tuple(relief.minX, relief.minY, relief.maxX, relief.maxY));
}

// The way back from reliefState. Values from Python are not taken on faith: the form of the pair
// is checked first, then the filled relief as a whole, and a fault raises ValueError.
MapRelief reliefOfState(const py::object& state) {
    MapRelief relief;
    if (state.is_none()) return relief;
    const auto pair = state.cast<py::tuple>();
    if (pair.size() != 2) throw py::value_error("a relief is (heights, extent)");
    const auto heights = pair[0].cast<py::array_t<float, py::array::c_style | py::array::forcecast>>();
    const auto extent = pair[1].cast<std::array<double, 4>>();
    if (heights.ndim() != 2) throw py::value_error("the relief's heights must be a 2-D array");
    // Array sizes are 64-bit. Capping them first keeps the cast from wrapping a huge size into a
    // small or negative one.
    relief.height = static_cast<std::int32_t>(std::min<py::ssize_t>(heights.shape(0), INT32_MAX));
    relief.width = static_cast<std::int32_t>(std::min<py::ssize_t>(heights.shape(1), INT32_MAX));
    // The cast above gave one contiguous block in row order, so the whole array can be copied as a
    // range. The relief then no longer depends on the Python object.
    relief.heights.assign(heights.data(), heights.data() + heights.size());
    relief.minX = extent[0];
    relief.minY = extent[1];
    relief.maxX = extent[2];
    relief.maxY = extent[3];
    // Comes last because it judges the sizes, the heights and the extent together; an empty text
    // means that it found nothing wrong.
    const std::string problem = reliefProblem(relief);
    if (!problem.empty()) throw py::value_error(problem);
    return relief;
}

// The placement's map with what Python knows of its graph: the coordinate
// system (None: unknown) and the relief (None: none).
PlacementMap mapWith(const PlacementHandle& p, const py::object& crs, const py::object& relief) {
    // Works on a copy, so that one placement can be drawn with different coordinate systems and
    // reliefs while its record stays as it was. With crs None the label the record holds is kept,
    // whereas the relief is replaced in either case, by an empty one for None.
    PlacementMap map = p.record.map;
    if (!crs.is_none()) map.crs = crsLabelOf(crs.cast<std::string>());
    map.relief = reliefOfState(relief);
    return map;
}

// Puts the optimiser's report into nested dictionaries. The inner one, "literal", is a placement
// report of its own, with its own locations and warnings. The reason for a missing comparison is
// None when the two can be compared.
py::dict optimisationDict(const OptimisationReport& o) {
    py::dict literal;
    literal["maximum_overlap"] = o.literal.maxOverlap;
    literal["mean_overlap"] = o.literal.meanOverlap;
    literal["locations"] = locationArray(o.literal.locations);
    literal["warnings"] = o.literal.warnings;
    py::dict result;
    result["literal"] = literal;
    result["literal_comparable"] = o.literalComparable;
    result["literal_incomparable_reason"] =
        o.literalComparable ? py::object(py::none()) : py::object(py::str(o.notComparableReason));
    result["lower_bound"] = o.lowerBound;
    result["proven_optimal"] = o.provenOptimal;
    result["stopped_by"] = o.stoppedBy;
    result["seconds"] = o.seconds;
    result["sum_proven_optimal"] = o.sumProvenOptimal;
    return result;
}

// The optimiser's work budgets when Python asks for no time of its own: a few
// seconds at 2,500 points on two threads, a fraction of the command line's,
// and as deterministic as those (the time limit only caps them).
OptimiserBudgets interactiveBudgets() {
    // Fields not set here keep their defaults. The limits count iterations and work, not time, so
    // a run that ends by them does not depend on the speed of the machine.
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
    return budgets;
}

// The files of the placement's run an output must not replace, and the other
// outputs it must not be: each a (what, path) pair from Python.
std::vector<NamedPath> namedPaths(const std::vector<std::pair<std::string, std::string>>& given) {
    // The order is kept, since it decides which file a clash is reported for first.
    std::vector<NamedPath> paths;
    for (const auto& [what, path] : given) paths.push_back({what, path});
    return paths;
}

// The command line's checks on outputs, then the lock on their folder, each
// raising OutputError (nothing written) when it fails; the lock is held
// while the returned object lives.
std::unique_ptr<DirectoryLock> checkAndLockOutputs(const std::vector<NamedPath>& outputs,
                                                   const std::vector<NamedPath>& inputs, const std::string& directory) {
    // Made before the checks, which receive it to take the folder. If they report a problem,
    // raisePython throws and the unwinding destroys the lock, so a failed call leaves none behind.
    // The GIL must be held for that raise.
    auto lock = std::make_unique<DirectoryLock>();
    const std::string problem = claimOutputs(outputs, inputs, directory, *lock);
    if (!problem.empty()) raisePython("OutputError", problem + "; nothing was written.", py::dict());
    return lock;
}

// Point lists travel through pickles as flat lists of x, y.
std::vector<std::int32_t> flatPoints(const PointList& points) {
    // The points (3, 4) and (5, 6) become 3, 4, 5, 6. A list of plain integers can be unpickled
    // without this module having to register a point type.
    std::vector<std::int32_t> flat;
    flat.reserve(points.size() * 2);
    for (const Point& p : points) {
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    return flat;
}

PointList pointsOfFlat(const std::vector<std::int32_t>& flat) {
    // An odd count would make the last step of the loop read past the end. The exception becomes a
    // ValueError where the placement's state is unpickled.
    if (flat.size() % 2 != 0) throw std::invalid_argument("odd number of coordinates");
    PointList points;
    points.reserve(flat.size() / 2);
    for (std::size_t i = 0; i < flat.size(); i += 2) points.push_back(Point{flat[i], flat[i + 1]});
    return points;
}

py::tuple reportState(const RunReport& r) {
    // reportOfState reads these values by position, so a change of order here has to be made there
    // as well.
    return py::make_tuple(r.maxOverlap, r.processingMilliseconds, r.meanOverlap, flatPoints(r.locations), r.warnings);
}

// A missing entry or one of the wrong type throws, which the unpickling of a placement turns into
// a ValueError.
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
    // Stays None for a placement made without the optimiser, and recordOfState then leaves the
    // optional empty.
    py::object optimisation = py::none();
    if (r.optimisation) {
        const OptimisationReport& o = *r.optimisation;
        // The last value may be missing when a state is read, so a further one belongs after it,
        // with a test of the size like the one in recordOfState. Putting it in the middle would
        // shift the positions that older states use.
        optimisation = py::make_tuple(reportState(o.literal), o.lowerBound, o.provenOptimal, o.stoppedBy, o.seconds,
                                      o.literalComparable, o.notComparableReason, o.sumProvenOptimal);
    }
    std::vector<std::vector<std::int32_t>> coverage;
    for (const PointList& covered : r.map.coverage) coverage.push_back(flatPoints(covered));
    // The coordinate system and the relief of the map are not part of the state; mapWith takes
    // them from Python when a map is drawn.
    const py::tuple map = py::make_tuple(r.map.graphName, flatPoints(r.map.gridPoints), flatPoints(r.map.sensors),
                                         coverage, r.map.neighbourhoodSize, r.map.maxOverlap, r.map.meanOverlap);
    return py::make_tuple(r.generatorCount, r.sourcePoints, r.neighbourhoodSize, reportState(r.report), r.overlapCounts,
                          r.coveredPoints, r.ldm, r.qem, r.warnings, optimisation, map, r.seconds);
}

// Rebuilds a record from the twelve values of recordState by their positions. Sizes are checked at
// the end, when the parts can be compared with one another.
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
        // Creates the report inside the record and fills it there, so the presence of the optional
        // again says that the placement was optimised.
        OptimisationReport& optimisation = r.optimisation.emplace();
        optimisation.literal = reportOfState(o[0].cast<py::tuple>());
        optimisation.lowerBound = o[1].cast<double>();
        optimisation.provenOptimal = o[2].cast<bool>();
        optimisation.stoppedBy = o[3].cast<std::string>();
        optimisation.seconds = o[4].cast<double>();
        optimisation.literalComparable = o[5].cast<bool>();
        optimisation.notComparableReason = o[6].cast<std::string>();
        optimisation.sumProvenOptimal = o.size() > 7 && o[7].cast<bool>();  // absent from older states
    }
    const auto map = t[10].cast<py::tuple>();
    r.map.graphName = map[0].cast<std::string>();
    r.map.gridPoints = pointsOfFlat(map[1].cast<std::vector<std::int32_t>>());
    r.map.sensors = pointsOfFlat(map[2].cast<std::vector<std::int32_t>>());
    for (const auto& covered : map[3].cast<std::vector<std::vector<std::int32_t>>>()) {
        r.map.coverage.push_back(pointsOfFlat(covered));
    }
    r.map.neighbourhoodSize = map[4].cast<std::uint64_t>();
    r.map.maxOverlap = map[5].cast<double>();
    r.map.meanOverlap = map[6].cast<double>();
    r.seconds = t[11].cast<double>();
    // The number of locations sets the sizes of the rest: with 4 sensors the three matrices must
    // hold 16 values each and the map 4 sensors. Later code relies on this, since squareArray
    // fills an n by n array and the GeoJSON export indexes the diagonal. The sign of
    // generatorCount is tested before the cast, which would turn a negative count into a huge one.
    const std::size_t n = r.report.locations.size();
    if (r.generatorCount < 0 || n != static_cast<std::size_t>(r.generatorCount) || r.overlapCounts.size() != n * n ||
        r.ldm.size() != n * n || r.qem.size() != n * n || r.map.sensors.size() != n) {
        throw std::invalid_argument("inconsistent sizes");
    }
    return r;
}

using Int64Column = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using DoubleColumn = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A distance as the graph reader takes it from trelk-graph's file: rounded
// through its text, so that a graph built in memory equals the file's.
double asWrittenDistance(double value) {
    std::string text;
    appendDistance(text, value);
    // Starts as the exact value: from_chars leaves its target alone when it cannot read the text,
    // so the distance would then be kept unrounded.
    double parsed = value;
    (void)std::from_chars(text.data(), text.data() + text.size(), parsed);
    return parsed;
}

// One row of a terrain graph, packed into the bytes a worker hands on.
struct PackedRow {
    // Coordinates are widened to 64 bits because GraphColumns takes such columns, the same as
    // those that come from Python arrays. With six fields of 8 bytes a row takes 48 bytes and has
    // no gaps.
    std::int64_t x1, y1, x2, y2;
    double qem, linear;
};

// What Graph.from_dem builds: the graph, its coordinate system (WKT) and
// the points where sensors may stand.
struct DemGraph {
    // Filled in stages by buildDemGraph: first the warnings of the model, then the graph, then the
    // warnings that loading the graph gave.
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
                       const std::string& allowedPath, const std::string& forbiddenPath, unsigned threads,
                       RunContext& context) {
    // A model given from Python has had just the shape of its array checked by rasterOfArray. The
    // rest is checked here, on the worker, so that a fault goes through runWatched's translation
    // into the package's exceptions.
    if (fromMemory) checkDemRaster(raster);
    DemGraph built;
    built.handle = std::make_shared<GraphHandle>();
    for (const std::string& warning : raster.warnings) built.handle->warnings.push_back(warning + ".");
    // The relief for the map is made in the same step, because the heights it comes from are
    // dropped straight afterwards.
    const TerrainGraph graph = buildTerrainGraph(raster, step, &built.relief);
    raster = DemRaster();  // the moves hold what the searches need
    // An empty optional means that no such file was given and becomes a null pointer below, which
    // differs from a file that was read and holds no polygons.
    std::optional<PolygonSet> allowed;
    std::optional<PolygonSet> forbidden;
    // The polygons are asked for in the graph's coordinate system, since they are compared with
    // the graph's points.
    if (!allowedPath.empty()) allowed = readPolygons(allowedPath, graph.crsWkt);
    if (!forbiddenPath.empty()) forbidden = readPolygons(forbiddenPath, graph.crsWkt);
    built.candidates =
        candidateLocations(graph.points.locations, allowed ? &*allowed : nullptr, forbidden ? &*forbidden : nullptr);
    built.crs = graph.crsWkt;

    // One entry per row in each vector, all six growing together, so that index i describes the
    // same row in each of them.
    std::vector<std::int64_t> x1, y1, x2, y2;
    std::vector<double> qem, linear;
    // May be null, so it is tested before it is read.
    const std::atomic<bool>* stop = context.callbacks.stopRequested;
    // Takes two functions: the first packs the rows of one source into bytes, the second takes
    // these bytes and appends them to the columns. The second writes to the shared vectors without
    // a lock, so it relies on being called for one source at a time, and the order of those calls
    // is the order of the rows.
    computeTerrainRows(
        graph, neighbours, threads,
        [&graph](std::uint32_t source, const std::vector<TerrainRow>& rows) {
            // The size is fixed at the start and the rows are copied in as bytes, since a string's
            // buffer need not be aligned for a PackedRow. A source that reaches nothing gives an
            // empty string and adds no rows.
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
            // Leaves the computation through an exception, which runWatched reports as a
            // KeyboardInterrupt unless one of its own is already pending.
            if (stop != nullptr && stop->load()) throw RunInterrupted{};
            // The length is a multiple of the row size by the way the bytes were made: 3 rows give
            // 144 bytes, read at 0, 48 and 96.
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
    // Holds bare pointers into the six vectors, so these must neither grow nor go away until the
    // graph has been loaded from them.
    const GraphColumns columns{qem.size(), x1.data(), y1.data(), x2.data(), y2.data(), qem.data(), linear.data()};
    built.handle->graph = loadGraphFromColumns(columns, threads, context);
    // Appended after the model's own warnings, so that they appear in the order in which the steps
    // ran.
    for (const std::string& warning : context.warnings) built.handle->warnings.push_back(warning);
    return built;
}

// A model made in memory from a 2-D array of heights (NaN: no data), a
// GDAL geotransform and a coordinate system; checked on the run's thread.
DemRaster rasterOfArray(const DoubleColumn& heights, const std::array<double, 6>& transform, const std::string& crs) {
    if (heights.ndim() != 2) throw py::value_error("the heights must be a two-dimensional array");
    // Checked before the casts below, which would otherwise wrap a longer side into a wrong size.
    if (heights.shape(0) > INT32_MAX || heights.shape(1) > INT32_MAX) {
        throw py::value_error("the heights array is too large");
    }
    DemRaster raster;
    // The first index of the array is the row, so the number of rows is the height. The values lie
    // row after row, and the flat index i means the same cell in the array and in the raster.
    raster.height = static_cast<std::int32_t>(heights.shape(0));
    raster.width = static_cast<std::int32_t>(heights.shape(1));
    raster.geoTransform = transform;
    raster.crs = crs;
    const double* values = heights.data();
    const std::size_t cells = static_cast<std::size_t>(heights.size());
    raster.heights.resize(cells);
    raster.hasData.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        // Infinite values count as no data just as NaN does. The heights 10.5 and NaN give heights
        // 10.5 and 0 with the mask 1 and 0; the 0 is a filler, and the mask is what tells it from
        // a real height of 0.
        const bool finite = std::isfinite(values[i]);
        raster.heights[i] = finite ? static_cast<float>(values[i]) : 0.0f;
        raster.hasData[i] = finite ? 1 : 0;
    }
    return raster;
}

// The request of place() and of a cluster worker's part of its proof.
PlacementRequest placementRequest(std::int32_t generators, const py::object& boundaryPath,
                                  const py::object& boundaryPoints, const py::object& keepPath,
                                  const py::object& keptPoints, const py::object& optimiseSeconds,
                                  bool interactiveBudget, const py::object& evaluated, unsigned threads) {
    // Reads Python objects, so it runs with the GIL held and before the work starts; a wrong array
    // is thus reported without a run. The finished request holds plain C++ values, which the
    // worker can read without the GIL.
    PlacementRequest request;
    request.generatorCount = generators;
    request.threads = threads;
    // A path goes before an array if both are given.
    if (!boundaryPath.is_none()) {
        request.boundaryGiven = true;
        request.boundaryPath = boundaryPath.cast<std::string>();
    } else if (!boundaryPoints.is_none()) {
        // Set for an array as well, so that an empty one still counts as a boundary that was
        // given. The path field then holds the label that pointsOf uses in its messages.
        request.boundaryGiven = true;
        request.boundaryPath = "boundary array";
        request.boundaryPoints = pointsOf(boundaryPoints, "boundary array");
    }
    // A time is what asks for the optimiser: with None, no optimisation is requested and
    // interactiveBudget has no effect.
    if (!optimiseSeconds.is_none()) {
        request.optimise = true;
        request.optimiseSeconds = optimiseSeconds.cast<double>();
        if (interactiveBudget) request.optimiserBudgets = interactiveBudgets();
    }
    if (!evaluated.is_none()) request.evaluatedLocations = pointsOf(evaluated, "locations");
    if (!keepPath.is_none()) {
        request.keepPath = keepPath.cast<std::string>();
    } else if (!keptPoints.is_none()) {
        // The same pattern as for the boundary: the path first, otherwise the array's points under
        // a label.
        request.keepPath = "keep array";
        request.keptPoints = pointsOf(keptPoints, "keep array");
    }
    return request;
}

// The tally of one exact search's root branches, lent to a Python branch
// runner for as long as the runner's call lasts.
struct TallyHandle {
    // Not owned. pythonBranchRunner sets it for the length of one call and clears it afterwards.
    RootBranchTally* tally = nullptr;
    // The Python methods of BranchTally reach the tally through here. A handle that Python kept
    // after the runner returned therefore raises RuntimeError instead of reading a search that is
    // over.
    RootBranchTally& get() const {
        if (tally == nullptr) throw std::runtime_error("the search this branch tally belonged to has ended");
        return *tally;
    }
};

// What a worker returns for one branch: (found, aborted, timed_out, work,
// nodes, branching_nodes, members).
using BranchTuple =
    std::tuple<bool, bool, bool, std::uint64_t, std::uint64_t, std::uint64_t, std::vector<std::uint32_t>>;

// The order must match BranchTuple and branchResult. Several neighbours have the same type, so the
// compiler would not notice two values that were swapped.
BranchTuple branchTuple(const RootBranchResult& r) {
    return {r.found, r.aborted, r.timedOut, r.work, r.nodes, r.branchingNodes, r.members};
}

RootBranchResult branchResult(const BranchTuple& t) {
    RootBranchResult r;
    // Assigns by position, the reverse of branchTuple.
    std::tie(r.found, r.aborted, r.timedOut, r.work, r.nodes, r.branchingNodes, r.members) = t;
    return r;
}

// Calls the Python runner with the GIL; the runner waits for its tasks
// without it (Dask's waits release it).
BranchRunner pythonBranchRunner(const py::object& runner) {
    // Held by a shared pointer, so that the copies the run makes of the
    // function touch no Python reference count off the GIL.
    std::shared_ptr<py::object> held(new py::object(runner), [](py::object* object) {
        // Deleting the object drops a Python reference, which needs the GIL, and the last copy of
        // the function may go away on a thread that does not hold it. Taking it again where it is
        // already held does no harm.
        py::gil_scoped_acquire acquire;
        delete object;
    });
    return [held](RootBranchTally& tally) {
        // The search calls this from the run's side, where the GIL is released.
        py::gil_scoped_acquire acquire;
        // Shared with Python, which may keep the handle after the call. It can therefore not just
        // be destroyed at the end; its pointer is cleared instead.
        auto handle = std::make_shared<TallyHandle>();
        handle->tally = &tally;
        try {
            (*held)(handle);
        } catch (...) {
            // Cleared on this way out too, before the runner's exception travels on through the
            // search.
            handle->tally = nullptr;
            throw;
        }
        handle->tally = nullptr;
    };
}

// Registers the two ends of a proof shared among workers. In the process that runs the search, the
// runner takes chunks with next() and gives their results to report(); in a worker, ProofWorker
// searches such a chunk with search_branches. What passes between them is numbers and tuples, so
// it can be pickled, and the tally itself stays where the search runs.
void defineClusterProof(py::module_& m) {
    py::class_<TallyHandle, std::shared_ptr<TallyHandle>>(
        m, "BranchTally", "The root branches of one exact search, handed out in chunks and reported back.")
        .def_property_readonly("threshold", [](const TallyHandle& h) { return h.get().threshold; })
        .def_property_readonly("branch_count", [](const TallyHandle& h) { return h.get().branchCount; })
        .def_property_readonly("stop_index", [](const TallyHandle& h) { return h.get().stopIndex; })
        .def(
            "next",
            [](const TallyHandle& h, std::size_t maxCount) -> py::object {
                // A count of zero means that there is nothing more to hand out, which Python sees
                // as None and can use to end its loop.
                const BranchChunk chunk = nextBranchChunk(h.get(), maxCount);
                if (chunk.count == 0) return py::none();
                return py::make_tuple(chunk.first, chunk.count, chunk.cap);
            },
            py::arg("max_count"), "(first, count, cap) of the next chunk, or None when every needed one is out.")
        .def(
            "report",
            [](const TallyHandle& h, std::size_t first, std::size_t count, std::uint64_t cap,
               const std::vector<BranchTuple>& results) {
                // Converted first and then handed over together with the chunk, which is put
                // together again from the first, count and cap that next() gave.
                std::vector<RootBranchResult> converted;
                for (const BranchTuple& t : results) converted.push_back(branchResult(t));
                reportBranchChunk(h.get(), BranchChunk{first, count, cap}, std::move(converted));
            },
            py::arg("first"), py::arg("count"), py::arg("cap"), py::arg("results"))
        .def("should_stop", [](const TallyHandle& h) { return tallyShouldStop(h.get()); })
        .def("seconds_left", [](const TallyHandle& h) {
            // A remaining time and not a point in time, because a steady clock's readings mean
            // nothing on another machine. It is negative once the deadline has passed.
            return std::chrono::duration<double>(h.get().deadline - std::chrono::steady_clock::now()).count();
        });

    py::class_<WorkerProblem, std::shared_ptr<WorkerProblem>>(
        m, "ProofWorker", "A worker's copy of an optimisation's problem, which searches root branches of its proof.")
        .def(py::init([](const std::shared_ptr<GraphHandle>& graph, std::int32_t generators,
                         const py::object& boundaryPath, const py::object& boundaryPoints, const py::object& keepPath,
                         const py::object& keptPoints, unsigned threads) {
                 // A time has to be given for the request to ask for an optimisation at all, since
                 // None would leave that out. The optimiser's budgets keep their defaults, and no
                 // locations are evaluated.
                 PlacementRequest request = placementRequest(generators, boundaryPath, boundaryPoints, keepPath,
                                                             keptPoints, py::float_(60.0), false, py::none(), threads);
                 std::shared_ptr<const GraphHandle> shared = graph;
                 // Built with a stop flag of its own and without a progress function, so that of
                 // the two ways to stop, only a signal can end it early.
                 return runWatched<std::shared_ptr<WorkerProblem>>(
                     [&](RunContext& context) {
                         return std::shared_ptr<WorkerProblem>(buildWorkerProblem(shared->graph, request, context));
                     },
                     StopFlag{}, py::none());
             }),
             py::arg("graph"), py::arg("generators"), py::arg("boundary_path"), py::arg("boundary_points"),
             py::arg("keep_path"), py::arg("kept_points"), py::arg("threads"))
        .def(
            "search_branches",
            [](WorkerProblem& worker, std::uint32_t threshold, std::size_t branchCount, std::size_t first,
               std::size_t count, std::uint64_t cap, double seconds, const StopFlag& stop) {
                std::vector<RootBranchResult> results;
                {
                    // There is no watching thread here: the search runs on the calling thread with
                    // the GIL released and is ended by its limits or by the stop flag. The results
                    // become Python values after the GIL is back.
                    py::gil_scoped_release release;
                    results = searchWorkerBranches(worker, threshold, branchCount, BranchChunk{first, count, cap},
                                                   seconds, stop.flag.get());
                }
                std::vector<BranchTuple> tuples;
                for (const RootBranchResult& r : results) tuples.push_back(branchTuple(r));
                return tuples;
            },
            py::arg("threshold"), py::arg("branch_count"), py::arg("first"), py::arg("count"), py::arg("cap"),
            py::arg("seconds"), py::arg("stop"),
            "Searches the root branches first..first+count-1 at threshold within cap bitset words, as the "
            "one-thread search does, for at most seconds; a list of (found, aborted, timed_out, work, nodes, "
            "branching_nodes, members).");
}

}  // namespace

// Long calls in this module share one pattern: the arguments are turned into C++ values while the
// GIL is held, the work runs in runWatched or under a release of the GIL, and the Python objects
// of the result are made after it. Code inside the released part must not touch a py:: object.
PYBIND11_MODULE(_trelk, m) {
    m.doc() = "trelk's core: graphs read once, placements, and their files";
    m.attr("version") = TRELK_VERSION;
    m.def(
        "sensor_ids",
        [](std::size_t count) {
            std::vector<std::string> ids;
            // The index counts from 0 and the IDs from 1, so i = 0 gives "001".
            for (std::size_t i = 0; i < count; ++i) ids.push_back(sensorId(i));
            return ids;
        },
        py::arg("count"), "The sensor IDs \"001\", \"002\", ... as the matrix files, the map and the JSON name them.");
    m.def(
        "crs_label",
        [](const std::string& crs) {
            const CrsLabel label = crsLabelOf(crs);
            return py::make_tuple(label.name, label.metres);
        },
        py::arg("crs"), "The name the map gives a coordinate system, and whether its coordinates are metres.");
    m.def(
        "relief_shade", [](const py::object& relief) { return squareShade(reliefOfState(relief)); }, py::arg("relief"),
        "The grey levels (0 to 255) of the map's hillshade of a relief (heights, extent), as a 2-D uint8 array.");

    defineClusterProof(m);

    // Works from a second Python thread while a run is going on, because runWatched releases the
    // GIL as it waits.
    py::class_<StopFlag>(m, "StopFlag", "Set to end the runs that were given it, as Ctrl-C does.")
        .def(py::init<>())
        .def("set", [](StopFlag& s) { s.flag->store(true); })
        .def("is_set", [](const StopFlag& s) { return s.flag->load(); });

    // Held by shared_ptr, so that placements can go on using the graph after Python has dropped
    // its own reference.
    py::class_<GraphHandle, std::shared_ptr<GraphHandle>>(m, "Graph")
        .def_static(
            "read",
            [](const std::string& path, unsigned threads, const StopFlag& stop, const py::object& progress) {
                return runWatched<std::shared_ptr<GraphHandle>>(
                    [&](RunContext& context) {
                        auto handle = std::make_shared<GraphHandle>();
                        handle->graph = loadGraph(path, threads, context);
                        // Taken after the loading, which is what fills the list.
                        handle->warnings = context.warnings;
                        return handle;
                    },
                    stop, progress);
            },
            py::arg("path"), py::arg("threads"), py::arg("stop"), py::arg("progress"))
        .def_static(
            "from_columns",
            [](const Int64Column& x1, const Int64Column& y1, const Int64Column& x2, const Int64Column& y2,
               const DoubleColumn& qem, const DoubleColumn& linear, unsigned threads, const StopFlag& stop,
               const py::object& progress) {
                // The other columns are compared with this length, because GraphColumns has a
                // single row count for six bare pointers and a shorter column would be read past
                // its end.
                const py::ssize_t rows = qem.size();
                for (const py::array* column : {static_cast<const py::array*>(&x1), static_cast<const py::array*>(&y1),
                                                static_cast<const py::array*>(&x2), static_cast<const py::array*>(&y2),
                                                static_cast<const py::array*>(&linear)}) {
                    if (column->ndim() != 1 || column->size() != rows) {
                        throw py::value_error("the six arrays must be one-dimensional and of one length");
                    }
                }
                // The pointers lead into the NumPy arrays, which the arguments keep alive until
                // runWatched returns. An array that already has the right type and layout is read
                // in place, not copied, so its contents must stay unchanged during the run.
                const GraphColumns columns{static_cast<std::size_t>(rows),
                                           x1.data(),
                                           y1.data(),
                                           x2.data(),
                                           y2.data(),
                                           qem.data(),
                                           linear.data()};
                return runWatched<std::shared_ptr<GraphHandle>>(
                    [&](RunContext& context) {
                        auto handle = std::make_shared<GraphHandle>();
                        handle->graph = loadGraphFromColumns(columns, threads, context);
                        handle->warnings = context.warnings;
                        return handle;
                    },
                    stop, progress);
            },
            py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"), py::arg("qem"), py::arg("linear"),
            py::arg("threads"), py::arg("stop"), py::arg("progress"))
        .def_static(
            "from_dem",
            [](const py::object& path, const py::object& heights, const std::array<double, 6>& transform,
               const std::string& crs, std::int32_t step, std::size_t neighbours, const std::string& allowed,
               const std::string& forbidden, unsigned threads, const StopFlag& stop, const py::object& progress) {
                // Without a path the model comes from the array. That one is copied here, as it
                // needs the GIL, while a file is read on the run's thread.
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
                        // The raster is moved out, which is sound because the work is called once.
                        // A thread count of 0 stands for the machine's default.
                        return buildDemGraph(fromMemory ? std::move(given) : readDemRaster(demPath), fromMemory, step,
                                             neighbours, allowed, forbidden,
                                             threads != 0 ? threads : defaultThreadCount(), context);
                    },
                    stop, progress);
                return py::make_tuple(built.handle, built.crs, locationArray(built.candidates),
                                      reliefState(built.relief));
            },
            py::arg("path"), py::arg("heights"), py::arg("transform"), py::arg("crs"), py::arg("step"),
            py::arg("neighbours"), py::arg("allowed"), py::arg("forbidden"), py::arg("threads"), py::arg("stop"),
            py::arg("progress"))
        .def_property_readonly("path", [](const GraphHandle& g) { return orNone(g.graph.path); })
        .def_property_readonly("source_points", [](const GraphHandle& g) { return g.graph.rankedPoints.size(); })
        .def_property_readonly("rows", [](const GraphHandle& g) { return g.graph.rows; })
        .def_property_readonly("warnings", [](const GraphHandle& g) { return g.warnings; })
        .def("set_warnings",
             [](GraphHandle& g, std::vector<std::string> warnings) { g.warnings = std::move(warnings); })
        .def(py::pickle(
            [](const GraphHandle& g) {
                std::string bytes;
                {
                    // Writing out a large graph takes time and touches no Python object, so other
                    // threads may run meanwhile.
                    py::gil_scoped_release release;
                    bytes = serialiseLoadedGraph(g.graph);
                }
                // Wrapped as bytes explicitly: a plain std::string would be converted to a str,
                // which fails for data that is not UTF-8.
                return py::make_tuple(py::bytes(bytes), g.warnings);
            },
            [](const py::tuple& state) {
                // A state that is no (bytes, list of str) pair, or bytes that
                // are no serialised graph, raise ValueError, never load.
                if (state.size() != 2 || !py::isinstance<py::bytes>(state[0]) || !py::isinstance<py::list>(state[1])) {
                    throw py::value_error(
                        "not the pickled state of a trelk graph: not a trelk graph's state (bytes and warnings)");
                }
                const py::tuple& pair = state;
                auto handle = std::make_shared<GraphHandle>();
                for (const py::handle warning : pair[1].cast<py::list>()) {
                    // Tested by hand because the conversion to std::string would accept a bytes
                    // object as well.
                    if (!py::isinstance<py::str>(warning)) {
                        throw py::value_error("not the pickled state of a trelk graph: its warnings are not texts");
                    }
                    handle->warnings.push_back(warning.cast<std::string>());
                }
                // A view into the Python bytes object, without a copy. The state holds that
                // object, and bytes do not change, so the view remains valid while the GIL is
                // released.
                const std::string_view bytes = pair[0].cast<std::string_view>();
                try {
                    // Inside the try block, so that the GIL has been taken back by the unwinding
                    // before the handler runs and the ValueError is raised.
                    py::gil_scoped_release release;
                    handle->graph = deserialiseLoadedGraph(bytes);
                } catch (const std::invalid_argument& error) {
                    throw py::value_error(std::string("not the pickled state of a trelk graph: ") + error.what());
                }
                return handle;
            }));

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
                                   return squareArray(p.record.overlapCounts, p.record.report.locations.size());
                               })
        .def_property_readonly(
            "ldm", [](const PlacementHandle& p) { return squareArray(p.record.ldm, p.record.report.locations.size()); })
        .def_property_readonly(
            "qem", [](const PlacementHandle& p) { return squareArray(p.record.qem, p.record.report.locations.size()); })
        .def_property_readonly("warnings",
                               [](const PlacementHandle& p) {
                                   // A copy of the graph's list, so that adding the run's own
                                   // warnings leaves the graph unchanged.
                                   std::vector<std::string> all = p.graph->warnings;
                                   all.insert(all.end(), p.record.warnings.begin(), p.record.warnings.end());
                                   return all;
                               })
        .def_property_readonly("optimisation",
                               [](const PlacementHandle& p) -> py::object {
                                   if (!p.record.optimisation) return py::none();
                                   return optimisationDict(*p.record.optimisation);
                               })
        .def_property_readonly("grid_points",
                               [](const PlacementHandle& p) { return locationArray(p.record.map.gridPoints); })
        .def_property_readonly("coverage",
                               [](const PlacementHandle& p) {
                                   // A list and not one array, because the entries may cover
                                   // different numbers of points.
                                   py::list lists;
                                   for (const PointList& covered : p.record.map.coverage)
                                       lists.append(locationArray(covered));
                                   return lists;
                               })
        .def_property_readonly("covered_points", [](const PlacementHandle& p) { return p.record.coveredPoints; })
        .def_property_readonly("graph_points", [](const PlacementHandle& p) { return p.record.map.gridPoints.size(); })
        .def(
            "svg",
            [](const PlacementHandle& p, const py::object& crs, const py::object& relief) {
                return placementMapSvg(mapWith(p, crs, relief));
            },
            py::arg("crs") = py::none(), py::arg("relief") = py::none())
        .def(
            "report_json",
            [](const PlacementHandle& p, const std::optional<std::string>& boundary) {
                // The command line's JSON report of this placement, rendered by the same code.
                std::vector<std::string> warnings = p.graph->warnings;
                warnings.insert(warnings.end(), p.record.warnings.begin(), p.record.warnings.end());
                // Holds pointers to the report, the optimisation and the local list of warnings,
                // so these must live until the text has been made. The boundary comes from Python,
                // as the record does not store it.
                PlacementFigures figures;
                figures.generators = p.record.generatorCount;
                figures.graph = p.graph->graph.path;
                figures.boundary = boundary;
                figures.sourcePoints = p.record.sourcePoints;
                figures.neighbourhoodSize = p.record.neighbourhoodSize;
                figures.report = &p.record.report;
                figures.coveredPoints = p.record.coveredPoints;
                figures.graphPoints = p.record.map.gridPoints.size();
                // A null pointer stands for a placement made without the optimiser.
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
                    // The matrix is flat, so sensor i has its own count at i * n + i: with n = 4
                    // and i = 2, at index 10. Without a matrix the count is given as 0.
                    sensors.push_back({sensorId(i), locations[i],
                                       p.record.overlapCounts.empty() ? 0 : p.record.overlapCounts[i * n + i]});
                }
                std::string text;
                try {
                    // As in the unpickling of a graph, the release ends with the try block, so the
                    // handler raises with the GIL held.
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
                std::vector<NamedPath> outputs = runOutputs(directory, "", "");
                // The files this call writes, to which the earlier outputs are added for the check
                // alone.
                std::vector<NamedPath> checked = outputs;
                for (const NamedPath& other : namedPaths(others)) checked.push_back(other);
                // The earlier outputs come after this call's own, so that a clash names this call's file first.
                const auto lock = checkAndLockOutputs(checked, namedPaths(inputs), directory);
                // Collects the messages of the writing, which become the text of the exception.
                // The lock above is held to the end of this function, so the files are written
                // under it.
                std::ostringstream err;
                bool complete = false;
                {
                    py::gil_scoped_release release;
                    complete = writePlacementFiles(p.graph->graph, p.record, directory, "", err).complete;
                }
                // A clash found beforehand raises OutputError and nothing is written. This is the
                // other case: writing had begun and did not complete, which is an OSError.
                if (!complete) {
                    PyErr_SetString(PyExc_OSError, err.str().c_str());
                    throw py::error_already_set();
                }
            },
            py::arg("directory"), py::arg("inputs"), py::arg("others"))
        .def(
            "write_map",
            [](const PlacementHandle& p, const std::string& path, const std::string& directory,
               const std::vector<std::pair<std::string, std::string>>& inputs,
               const std::vector<std::pair<std::string, std::string>>& others, const py::object& crs,
               const py::object& relief) {
                // Made before the folder is locked, so that a wrong relief raises its ValueError
                // first. The map holds C++ values alone and can be drawn without the GIL.
                const PlacementMap map = mapWith(p, crs, relief);
                std::vector<NamedPath> checked{{"map", path}};
                for (const NamedPath& other : namedPaths(others)) checked.push_back(other);
                // The folder to lock is given separately and is not derived here from the map's
                // path.
                const auto lock = checkAndLockOutputs(checked, namedPaths(inputs), directory);
                std::ostringstream err;
                bool complete = false;
                {
                    py::gil_scoped_release release;
                    complete = write_placement_map(path, map, err);
                }
                if (!complete) {
                    PyErr_SetString(PyExc_OSError, err.str().c_str());
                    throw py::error_already_set();
                }
            },
            py::arg("path"), py::arg("directory"), py::arg("inputs"), py::arg("others"), py::arg("crs") = py::none(),
            py::arg("relief") = py::none())
        .def(py::pickle(
            [](const PlacementHandle& p) {
                // The cast removes the const because the class is registered with a pointer to a
                // non-const handle. The graph goes into the state as a Graph object and is pickled
                // by that class's own rules.
                return py::make_tuple(std::const_pointer_cast<GraphHandle>(p.graph), recordState(p.record));
            },
            [](const py::tuple& state) {
                // Wraps the whole reading, so that wrong sizes, missing entries and values of the
                // wrong type all end in one ValueError.
                try {
                    if (state.size() != 2) throw std::invalid_argument("a state of two parts is expected");
                    auto placement = std::make_shared<PlacementHandle>();
                    placement->graph = state[0].cast<std::shared_ptr<GraphHandle>>();
                    placement->record = recordOfState(state[1].cast<py::tuple>());
                    return placement;
                } catch (const std::exception& error) {
                    throw py::value_error(std::string("not the pickled state of a trelk placement: ") + error.what());
                }
            }));

    m.def(
        "place",
        [](const std::shared_ptr<GraphHandle>& graph, std::int32_t generators, const py::object& boundaryPath,
           const py::object& boundaryPoints, const py::object& keepPath, const py::object& keptPoints,
           const py::object& optimiseSeconds, bool interactiveBudget, const py::object& evaluated, unsigned threads,
           const StopFlag& stop, const py::object& progress, const py::object& branchRunner) {
            // Built before the run starts, so faults in the arrays are raised at once and the
            // worker gets a request it can read without the GIL.
            PlacementRequest request = placementRequest(generators, boundaryPath, boundaryPoints, keepPath, keptPoints,
                                                        optimiseSeconds, interactiveBudget, evaluated, threads);
            // Set only when Python gives a runner; otherwise the request's default stays.
            // pythonBranchRunner takes the GIL for each call, so the search may call it from the
            // worker.
            if (!branchRunner.is_none()) request.branchRunner = pythonBranchRunner(branchRunner);
            // The placement keeps this pointer, which prevents the run and the record from
            // changing the graph through it.
            std::shared_ptr<const GraphHandle> shared = graph;
            return runWatched<std::shared_ptr<PlacementHandle>>(
                [&](RunContext& context) {
                    auto placement = std::make_shared<PlacementHandle>();
                    placement->graph = shared;
                    placement->record = runPlacement(shared->graph, request, context);
                    return placement;
                },
                stop, progress,
                [](const std::shared_ptr<PlacementHandle>& placement) {
                    // Asked only after Ctrl-C. An optimiser that was cut short returns its best
                    // placement so far, and that is the answer. A placement without the optimiser,
                    // or one that ended for another reason, is given up and the KeyboardInterrupt
                    // is raised.
                    const auto& optimisation = placement->record.optimisation;
                    return optimisation && optimisation->stoppedBy == "interrupted";
                });
        },
        py::arg("graph"), py::arg("generators"), py::arg("boundary_path"), py::arg("boundary_points"),
        py::arg("keep_path"), py::arg("kept_points"), py::arg("optimise_seconds"), py::arg("interactive_budget"),
        py::arg("evaluated"), py::arg("threads"), py::arg("stop"), py::arg("progress"),
        py::arg("branch_runner") = py::none());
}
