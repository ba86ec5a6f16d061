// The Python module trelk._trelk: graphs, placements and their files over the
// run's library. Each concern registers its part (register_*.cpp).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "binding_support.h"
#include "io/sensor_ids.h"
#include "model/version.h"
#include "run/prepare_stage.h"
#include "run/run_failure.h"
#include "run/run_session.h"

PYBIND11_MODULE(_trelk, m) {
    m.doc() = "trelk's core: graphs read once, placements, and their files";
    m.attr("version") = TRELK_VERSION;
    m.def(
        "sensor_ids",
        [](std::size_t count) {
            std::vector<std::string> ids;
            // The index starts at 0 while the IDs start at "001", so a count of 2 gives "001" and
            // "002", and a count of 0 an empty list.
            for (std::size_t i = 0; i < count; ++i) ids.push_back(sensorId(i));
            return ids;
        },
        py::arg("count"), "The sensor IDs \"001\", \"002\", ... as the matrix files, the map and the JSON name them.");

    m.def(
        "require_count_fits",
        [](std::int64_t largest, std::uint64_t sourcePoints) {
            try {
                // The count is capped before narrowing: 5000000000 becomes 2147483647, where a
                // bare cast would give 705032704 and could let an impossible count through.
                requireGeneratorsFit(static_cast<std::int32_t>(std::min<std::int64_t>(largest, INT32_MAX)),
                                     sourcePoints, "the largest count of the sweep");
            } catch (...) {
                // This check runs on the calling thread without a session, so the result that
                // raiseRunFailure reads is filled in by hand. describeCurrentFailure looks at the
                // exception being handled and therefore has to be called inside this catch block.
                SessionResult refused;
                refused.stop = SessionStop::work;
                refused.error = std::current_exception();
                refused.failure = describeCurrentFailure(RunStage::starting);
                raiseRunFailure(refused);
            }
        },
        py::arg("largest"), py::arg("source_points"),
        "Raises InputError, as the command line refuses a sweep, when the largest count does not fit the graph.");

    registerProof(m);

    // The flag is atomic and can be set from another Python thread during a run. Neither method
    // clears it, so later work needs a new StopFlag.
    py::class_<StopFlag>(m, "StopFlag", "Set to end the runs that were given it, as Ctrl-C does.")
        .def(py::init<>())
        .def("set", [](StopFlag& s) { s.flag->store(true); })
        .def("is_set", [](const StopFlag& s) { return s.flag->load(); });

    registerGraph(m);
    registerTerrain(m);
    registerPlacement(m);
}
