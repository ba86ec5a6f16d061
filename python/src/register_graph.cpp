// The module's graphs: read from a file or built from columns, their
// figures and warnings, and their pickled state.
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "binding_support.h"
#include "run/array_graph.h"
#include "run/graph_serialisation.h"
#include "terrain/graph_writer.h"

namespace {

// The shortest text that reads back as the same double.
void appendShortest(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code is not looked at. to_chars ignores the locale: the decimal point
    // stays a point and cannot be mistaken for the comma between fields.
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendWhole(std::string& out, std::int32_t value) {
    // The longest value, -2147483648, takes 11 characters.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The graph's rows as a graph file holds them (the header, then a line per
// row, each source's rows in its list's order), compressed as asked; the
// distances in their shortest exact text, so that reading the file gives
// the same graph.
std::string graphFileBytes(const LoadedGraph& graph, GraphCompression compression) {
    std::ostringstream out;
    GraphByteWriter writer = startGraphWriter(out, compression);
    writeGraphBytes(writer, terrainGraphHeader);
    const AdjacencyMap& adjacency = graph.adjacency;
    std::string text;
    for (std::uint32_t source = 0; source < sourceCount(adjacency); ++source) {
        // One buffer serves all sources: clear keeps its memory, and each source's rows go to the
        // writer in one piece. A source with an empty list adds no line, so it does not appear in
        // the file as a source.
        text.clear();
        const Point from = adjacency.sources[source];
        for (std::uint64_t k = 0; k < listLength(adjacency, source); ++k) {
            const NeighbourEntry entry = neighbourAt(adjacency, source, k);
            // The order of the fields has to match the header. A row from (3, 4) to (5, 6) with
            // distances 2.5 and 2.0 becomes "3,4,5,6,2.5,2".
            appendWhole(text, from.x);
            text += ',';
            appendWhole(text, from.y);
            text += ',';
            appendWhole(text, entry.neighbour.x);
            text += ',';
            appendWhole(text, entry.neighbour.y);
            text += ',';
            appendShortest(text, entry.qemDistance);
            text += ',';
            appendShortest(text, entry.linearDistance);
            text += '\n';
        }
        writeGraphBytes(writer, text);
    }
    // The writer is finished before the stream's text is taken, because compressed output is
    // complete only once its closing bytes are written.
    finishGraphWriter(writer);
    return out.str();
}

}  // namespace

void registerGraph(py::module_& m) {
    // Python holds graphs by shared_ptr, so a placement can share the graph it was made on and
    // keep it alive after Python drops its own reference.
    py::class_<GraphHandle, std::shared_ptr<GraphHandle>>(m, "Graph")
        .def_static(
            "read",
            [](const std::string& path, const std::optional<std::int64_t>& given, const StopFlag& stop,
               const py::object& progress) {
                // The thread count is checked here, on the calling thread with the GIL held,
                // because a refusal creates a Python exception. The work below runs on another
                // thread without the GIL.
                const unsigned threads = checkedThreads(given);
                return runWatched<std::shared_ptr<GraphHandle>>(
                    [&](RunContext& context) {
                        // This runs on the worker thread and touches only C++ objects. Capturing
                        // path and threads by reference works because runWatched joins the worker
                        // before it returns or throws.
                        auto handle = std::make_shared<GraphHandle>();
                        handle->graph = loadGraph(path, threads, context);
                        // Warnings gather in the run's context, which belongs to this run, so they
                        // are copied into the handle once loading has ended.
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
                // Raw pointers carry no length, so the other five columns are compared with the
                // size of qem before one row count can stand for all six.
                const py::ssize_t rows = qem.size();
                for (const py::array* column : {static_cast<const py::array*>(&x1), static_cast<const py::array*>(&y1),
                                                static_cast<const py::array*>(&x2), static_cast<const py::array*>(&y2),
                                                static_cast<const py::array*>(&linear)}) {
                    if (column->ndim() != 1 || column->size() != rows) {
                        throw py::value_error("the six arrays must be one-dimensional and of one length");
                    }
                }
                // The columns are borrowed, not copied: the pointers stay valid because the
                // caller's arguments outlive runWatched, which waits for the worker. The
                // initialisers go by position, and swapping two columns of the same type would
                // compile without complaint.
                const GraphColumns columns{static_cast<std::size_t>(rows),
                                           x1.data(),
                                           y1.data(),
                                           x2.data(),
                                           y2.data(),
                                           qem.data(),
                                           linear.data()};
                // The same watched run as for a file, so the stop flag, Ctrl-C and progress
                // reports work alike. Only plain pointers are read on the worker, which does not
                // hold the GIL.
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
        .def(
            "columns",
            [](const GraphHandle& g) {
                const AdjacencyMap& adjacency = g.graph.adjacency;
                // The arrays are sized once from the entry count, which has to equal the sum of
                // all list lengths, since the loops below fill one place per entry.
                const auto rows = static_cast<py::ssize_t>(entryCount(adjacency));
                py::array_t<std::int32_t> x1(rows), y1(rows), x2(rows), y2(rows);
                py::array_t<double> qem(rows), linear(rows);
                std::uint64_t at = 0;
                for (std::uint32_t source = 0; source < sourceCount(adjacency); ++source) {
                    // k starts again for each source while at runs on through the whole graph.
                    // With lists of 2 and 3 entries, the first source fills places 0 and 1 and the
                    // second places 2 to 4. graphFileBytes walks the graph in the same order, so
                    // row i here is line i after the header there.
                    for (std::uint64_t k = 0; k < listLength(adjacency, source); ++k, ++at) {
                        const NeighbourEntry entry = neighbourAt(adjacency, source, k);
                        x1.mutable_at(at) = adjacency.sources[source].x;
                        y1.mutable_at(at) = adjacency.sources[source].y;
                        x2.mutable_at(at) = entry.neighbour.x;
                        y2.mutable_at(at) = entry.neighbour.y;
                        qem.mutable_at(at) = entry.qemDistance;
                        linear.mutable_at(at) = entry.linearDistance;
                    }
                }
                return py::make_tuple(x1, y1, x2, y2, qem, linear);
            },
            "The rows as six arrays x1, y1, x2, y2, qem, linear: each source's rows in its list's order.")
        .def(
            "file_bytes",
            [](const GraphHandle& g, const std::string& path) {
                // The path serves only to choose the compression, and the bytes are returned to
                // Python. An unknown ending is refused before any row is formatted.
                const std::optional<GraphCompression> compression = graphCompressionFor(path);
                if (!compression) throw py::value_error("a graph file's name ends in .csv, .csv.gz or .csv.zst");
                // The text is built as a C++ string outside the inner block, so that other Python
                // threads can run during the long formatting and compression; making the py::bytes
                // needs the GIL again.
                std::string bytes;
                {
                    py::gil_scoped_release release;
                    bytes = graphFileBytes(g.graph, *compression);
                }
                return py::bytes(bytes);
            },
            py::arg("path"), "The graph file's bytes, compressed as the path's ending asks.")
        .def("set_warnings",
             [](GraphHandle& g, std::vector<std::string> warnings) { g.warnings = std::move(warnings); })
        .def(py::pickle(
            [](const GraphHandle& g) {
                // Only the graph is serialised, so its warnings travel beside the bytes as a
                // second item; without them a run on the unpickled graph could not repeat them.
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
                    // The type is tested first because the cast to std::string accepts bytes
                    // objects as well as str.
                    if (!py::isinstance<py::str>(warning)) {
                        throw py::value_error("not the pickled state of a trelk graph: its warnings are not texts");
                    }
                    handle->warnings.push_back(warning.cast<std::string>());
                }
                // The view points into the Python bytes object without copying it. That holds
                // while the GIL is released, since state keeps the object alive and bytes objects
                // cannot change.
                const std::string_view bytes = pair[0].cast<std::string_view>();
                try {
                    // The release sits inside the try block, so unwinding takes the GIL back
                    // before the handler runs.
                    py::gil_scoped_release release;
                    handle->graph = deserialiseLoadedGraph(bytes);
                } catch (const std::invalid_argument& error) {
                    throw py::value_error(std::string("not the pickled state of a trelk graph: ") + error.what());
                }
                // The handle reaches Python only after both the warnings and the graph have been
                // read, so a bad state leaves no half-filled graph behind.
                return handle;
            }));
}
