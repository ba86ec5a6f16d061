// What the Python module's registration files share: the handles Python
// holds (graphs, placements, stop flags), the run on a watched thread, the
// conversions of points and reliefs, and the package's exceptions.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/map_relief.h"
#include "model/records.h"
#include "optimise/root_branches.h"
#include "run/load_stage.h"
#include "run/placement_record.h"
#include "run/run_context.h"
#include "run/run_session.h"

namespace py = pybind11;

// A graph with the warnings its reading gave, which every run on it repeats
// first, as the command line gives them.
struct GraphHandle {
    LoadedGraph graph;
    std::vector<std::string> warnings;
};

// Set from Python (Ctrl-C, a sweep that stops) to end the runs that share it.
struct StopFlag {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

// A finished placement, with the graph it was made on (for its files).
struct PlacementHandle {
    std::shared_ptr<const GraphHandle> graph;
    PlacementRecord record;
};

// What a run's worker thread tells the waiting Python thread.
struct WatchState {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool progressChanged = false;
    std::string stage;
    double percent = -1.0;  // -1: the stage gives no percentage (yet)
};

using Int64Column = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using DoubleColumn = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Raises the package's exception of the given name (trelk._errors) with keyword attributes.
[[noreturn]] void raisePython(const char* name, const std::string& message, const py::dict& attributes);

// None for an empty text, else the text.
py::object orNone(const std::string& text);

// Turns what a run threw into the Python exception that stands for it; the
// messages are the command line's, after "Error: ".
[[noreturn]] void raiseRunFailure(const SessionResult& session);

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
    auto state = std::make_shared<WatchState>();
    RunCallbacks callbacks;
    callbacks.stopRequested = stop.flag.get();
    callbacks.onStage = [state](RunStage stage) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stage = stageName(stage);
        state->percent = -1.0;
        state->progressChanged = true;
    };
    callbacks.onProgress = [state](RunStage stage, double percent, const char* detail) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stage = detail != nullptr ? std::string("optimising: ") + detail : std::string(stageName(stage));
        state->percent = percent;
        state->progressChanged = true;
    };
    std::optional<Result> result;
    SessionResult session;
    PyObject* pendingType = nullptr;
    PyObject* pendingValue = nullptr;
    PyObject* pendingTrace = nullptr;
    bool signalled = false;  // the first exception was a signal's (Ctrl-C)
    bool secondSignal = false;
    {
        py::gil_scoped_release release;
        std::thread worker([&] {
            // The run's session frame, without an output set: a placement writes no files.
            SessionWork framed;
            framed.events = std::make_shared<RunCallbacks>(callbacks);
            framed.collectOutputs = false;
            framed.run = [&](RunContext& context) { result.emplace(work(context)); };
            std::ostringstream unused;
            session = runSessionWork(framed, unused);
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
            }
            state->changed.notify_all();
        });
        for (;;) {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (state->changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->done; })) break;
            const bool report = state->progressChanged;
            const std::string stage = state->stage;
            const double percent = state->percent;
            state->progressChanged = false;
            lock.unlock();
            py::gil_scoped_acquire acquire;
            if (pendingType != nullptr) {
                // A second Ctrl-C while the work winds down: nothing is kept.
                if (PyErr_CheckSignals() != 0) {
                    PyErr_Clear();
                    secondSignal = true;
                }
                continue;
            }
            bool raised = PyErr_CheckSignals() != 0;
            signalled = raised;
            if (!raised && report && !progress.is_none()) {
                try {
                    progress(stage, percent);
                } catch (py::error_already_set& error) {
                    error.restore();
                    raised = true;
                }
            }
            if (raised) {
                PyErr_Fetch(&pendingType, &pendingValue, &pendingTrace);
                stop.flag->store(true);
            }
        }
        worker.join();
    }
    if (pendingType != nullptr) {
        const bool interrupt = PyErr_GivenExceptionMatches(pendingType, PyExc_KeyboardInterrupt) != 0;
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
    if (session.failed()) raiseRunFailure(session);
    return std::move(*result);
}

// An (M, 2) array of x, y as points; `what` names it in the errors.
PointList pointsOf(const py::object& given, const char* what);

template <typename T>
py::array_t<T> squareArray(const std::vector<T>& cells, std::size_t n) {
    py::array_t<T> array({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    std::copy(cells.begin(), cells.end(), array.mutable_data());
    return array;
}

// Points as an (M, 2) int32 array of x, y.
py::array_t<std::int32_t> locationArray(const PointList& points);

// A map's relief in Python: None, or (heights as a 2-D float32 array, row by
// row from the top, NaN for no data; (min x, min y, max x, max y)).
py::object reliefState(const MapRelief& relief);
MapRelief reliefOfState(const py::object& state);

// Calls a Python branch runner (register_proof.cpp) for a run's exact searches.
BranchRunner pythonBranchRunner(const py::object& runner);

// Raises what a branch runner threw (its own Python exception, or a
// RuntimeError for a native one) with the run's best placement as the
// exception's `_best_record`, which the package turns into its `placement`.
[[noreturn]] void raiseBranchRunnerFailure(const std::exception_ptr& failure, const py::object& best);

// The request of place() and of a cluster worker's part of its proof, from
// their keyword arguments (register_placement.cpp).
PlacementRequest placementRequest(const py::kwargs& given);

// A thread count from Python (none: as many as the machine offers, 0 for the
// core) checked by the request's rule; InputError when it breaks it.
unsigned checkedThreads(const std::optional<std::int64_t>& threads);

// Each concern's part of the module, called in this order by module.cpp.
void registerProof(py::module_& m);
void registerGraph(py::module_& m);
void registerTerrain(py::module_& m);  // after registerGraph: it adds Graph.from_dem
void registerPlacement(py::module_& m);
