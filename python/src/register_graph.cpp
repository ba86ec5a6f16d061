// The module's graphs: read from a file or built from columns, their
// figures and warnings, and their pickled state.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "binding_support.h"
#include "run/array_graph.h"
#include "run/graph_serialisation.h"

void registerGraph(py::module_& m) {
    py::class_<GraphHandle, std::shared_ptr<GraphHandle>>(m, "Graph")
        .def_static(
            "read",
            [](const std::string& path, const std::optional<std::int64_t>& given, const StopFlag& stop,
               const py::object& progress) {
                const unsigned threads = checkedThreads(given);
                return runWatched<std::shared_ptr<GraphHandle>>(
                    [&](RunContext& context) {
                        auto handle = std::make_shared<GraphHandle>();
                        handle->graph = loadGraph(path, threads, context);
                        handle->warnings = context.warnings;
                        return handle;
                    },
                    stop, progress);
            },
            py::arg("path"), py::arg("threads"), py::arg("stop"), py::arg("progress"))
        .def_static(
            "from_columns",
            [](const Int64Column& x1, const Int64Column& y1, const Int64Column& x2, const Int64Column& y2,
               const DoubleColumn& qem, const DoubleColumn& linear, const std::optional<std::int64_t>& given,
               const StopFlag& stop, const py::object& progress) {
                const unsigned threads = checkedThreads(given);
                const py::ssize_t rows = qem.size();
                for (const py::array* column : {static_cast<const py::array*>(&x1), static_cast<const py::array*>(&y1),
                                                static_cast<const py::array*>(&x2), static_cast<const py::array*>(&y2),
                                                static_cast<const py::array*>(&linear)}) {
                    if (column->ndim() != 1 || column->size() != rows) {
                        throw py::value_error("the six arrays must be one-dimensional and of one length");
                    }
                }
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
        .def_property_readonly("path", [](const GraphHandle& g) { return orNone(g.graph.path); })
        .def_property_readonly("source_points", [](const GraphHandle& g) { return g.graph.rankedPoints.size(); })
        .def_property_readonly("rows", [](const GraphHandle& g) { return g.graph.rows; })
        // The source points as an (P, 2) array of x, y, in order of first occurrence: the
        // points a position given in Python snaps to.
        .def_property_readonly("source_coordinates",
                               [](const GraphHandle& g) { return locationArray(g.graph.adjacency.sources); })
        .def_property_readonly("warnings", [](const GraphHandle& g) { return g.warnings; })
        .def("set_warnings",
             [](GraphHandle& g, std::vector<std::string> warnings) { g.warnings = std::move(warnings); })
        .def(py::pickle(
            [](const GraphHandle& g) {
                std::string bytes;
                {
                    py::gil_scoped_release release;
                    bytes = serialiseLoadedGraph(g.graph);
                }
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
                    if (!py::isinstance<py::str>(warning)) {
                        throw py::value_error("not the pickled state of a trelk graph: its warnings are not texts");
                    }
                    handle->warnings.push_back(warning.cast<std::string>());
                }
                const std::string_view bytes = pair[0].cast<std::string_view>();
                try {
                    py::gil_scoped_release release;
                    handle->graph = deserialiseLoadedGraph(bytes);
                } catch (const std::invalid_argument& error) {
                    throw py::value_error(std::string("not the pickled state of a trelk graph: ") + error.what());
                }
                return handle;
            }));
}
