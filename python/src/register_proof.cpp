// The module's cluster proof: the tally of an exact search's root branches
// lent to a Python branch runner, and the workers that search them.
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "binding_support.h"
#include "optimise/root_branches.h"
#include "run/worker_problem.h"

namespace {

// The tally of one exact search's root branches, lent to a Python branch
// runner for as long as the runner's call lasts.
struct TallyHandle {
    // Null once the runner's call has ended; the handle does not own the tally.
    RootBranchTally* tally = nullptr;
    RootBranchTally& get() const {
        // Python code may keep the handle after the call, when the tally may be gone. Going
        // through get() turns such a late use into a RuntimeError instead of a read through a
        // dangling pointer.
        if (tally == nullptr) throw std::runtime_error("the search this branch tally belonged to has ended");
        return *tally;
    }
};

// What a worker returns for one branch: (found, aborted, timed_out, work,
// nodes, branching_nodes, members).
using BranchTuple =
    std::tuple<bool, bool, bool, std::uint64_t, std::uint64_t, std::uint64_t, std::vector<std::uint32_t>>;

// The order must match BranchTuple. Neighbouring items share a type, so swapping two flags or two
// counts would compile and go unnoticed.
BranchTuple branchTuple(const RootBranchResult& r) {
    return {r.found, r.aborted, r.timedOut, r.work, r.nodes, r.branchingNodes, r.members};
}

RootBranchResult branchResult(const BranchTuple& t) {
    RootBranchResult r;
    // Assigns the items in the order branchTuple wrote them, so the two functions must change
    // together.
    std::tie(r.found, r.aborted, r.timedOut, r.work, r.nodes, r.branchingNodes, r.members) = t;
    return r;
}

}  // namespace

// Calls the Python runner with the GIL; the runner waits for its tasks
// without it (Dask's waits release it).
BranchRunner pythonBranchRunner(const py::object& runner) {
    // Held by a shared pointer, so that the copies the run makes of the
    // function touch no Python reference count off the GIL.
    std::shared_ptr<py::object> held(new py::object(runner), [](py::object* object) {
        // The last copy of the function may be dropped on any thread, so the deleter takes the GIL
        // itself before the reference count falls. Taking it again where it is already held does
        // no harm.
        py::gil_scoped_acquire acquire;
        delete object;
    });
    return [held](RootBranchTally& tally) {
        py::gil_scoped_acquire acquire;
        auto handle = std::make_shared<TallyHandle>();
        // The handle gets a plain pointer, so both ways out below must clear it: the normal return
        // and the exception.
        handle->tally = &tally;
        try {
            (*held)(handle);
        } catch (...) {
            handle->tally = nullptr;
            // The exception goes on unchanged once the handle is cut off, so the runner's own
            // error reaches the optimiser.
            throw;
        }
        handle->tally = nullptr;
    };
}

[[noreturn]] void raiseBranchRunnerFailure(const std::exception_ptr& failure, const py::object& best) {
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr, which the handlers
        // below then tell apart.
        std::rethrow_exception(failure);
    } catch (py::error_already_set& error) {
        // A Python exception keeps its type and traceback and merely gains the best placement as
        // an attribute, so callers can catch their own errors and still recover the result.
        py::setattr(error.value(), "_best_record", best);
        throw;
    } catch (...) {
        std::string cause = "an unknown error";
        try {
            // The inner rethrow gets at what() for standard exceptions. Anything else falls to the
            // empty handler and leaves the default text.
            throw;
        } catch (const std::exception& error) {
            cause = error.what();
        } catch (...) {
        }
        // The exception object is created by hand because the placement has to be attached to it
        // before it is raised.
        const py::object raised = py::module_::import("builtins")
                                      .attr("RuntimeError")("the optimiser's proof on the cluster failed: " + cause);
        py::setattr(raised, "_best_record", best);
        PyErr_SetObject(PyExc_RuntimeError, raised.ptr());
        throw py::error_already_set();
    }
}

void registerProof(py::module_& m) {
    py::class_<TallyHandle, std::shared_ptr<TallyHandle>>(
        m, "BranchTally", "The root branches of one exact search, handed out in chunks and reported back.")
        .def_property_readonly("threshold", [](const TallyHandle& h) { return h.get().threshold; })
        .def_property_readonly("branch_count", [](const TallyHandle& h) { return h.get().branchCount; })
        .def_property_readonly("stop_index", [](const TallyHandle& h) { return h.get().stopIndex; })
        .def(
            "next",
            [](const TallyHandle& h, std::size_t maxCount) -> py::object {
                // A chunk of zero branches marks the end and becomes None, so a runner can loop
                // until it sees None.
                const BranchChunk chunk = nextBranchChunk(h.get(), maxCount);
                if (chunk.count == 0) return py::none();
                return py::make_tuple(chunk.first, chunk.count, chunk.cap);
            },
            py::arg("max_count"), "(first, count, cap) of the next chunk, or None when every needed one is out.")
        .def(
            "report",
            [](const TallyHandle& h, std::size_t first, std::size_t count, std::uint64_t cap,
               const std::vector<BranchTuple>& results) {
                std::vector<RootBranchResult> converted;
                for (const BranchTuple& t : results) converted.push_back(branchResult(t));
                // The chunk is rebuilt from the numbers that next handed out, so the runner must
                // return them unchanged with the results.
                reportBranchChunk(h.get(), BranchChunk{first, count, cap}, std::move(converted));
            },
            py::arg("first"), py::arg("count"), py::arg("cap"), py::arg("results"))
        .def("should_stop", [](const TallyHandle& h) { return tallyShouldStop(h.get()); })
        .def("seconds_left", [](const TallyHandle& h) {
            // Measured against the steady clock, so changes of the system time do not matter. The
            // value turns negative once the deadline has passed.
            return std::chrono::duration<double>(h.get().deadline - std::chrono::steady_clock::now()).count();
        });

    py::class_<WorkerProblem, std::shared_ptr<WorkerProblem>>(
        m, "ProofWorker", "A worker's copy of an optimisation's problem, which searches root branches of its proof.")
        .def(py::init([](const std::shared_ptr<GraphHandle>& graph, const py::kwargs& given) {
                 // The same parser as for place(), so a worker accepts the same keywords and
                 // refuses unknown ones in the same way.
                 const PlacementRequest request = placementRequest(given);
                 std::shared_ptr<const GraphHandle> shared = graph;
                 return runWatched<std::shared_ptr<WorkerProblem>>(
                     [&](RunContext& context) {
                         // The built problem passes into a shared_ptr, the holder type of the
                         // class, so Python decides how long it lives.
                         return std::shared_ptr<WorkerProblem>(buildWorkerProblem(shared->graph, request, context));
                     },
                     StopFlag{}, py::none());
             }),
             py::arg("graph"))
        .def(
            "search_branches",
            [](WorkerProblem& worker, std::uint32_t threshold, std::size_t branchCount, std::size_t first,
               std::size_t count, std::uint64_t cap, double seconds, const StopFlag& stop) {
                std::vector<RootBranchResult> results;
                {
                    // The search runs without the GIL on converted arguments, so a worker's other
                    // Python threads can go on and set the stop flag. The results are turned into
                    // tuples after the block, when the GIL is held again.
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
