// The helpers the Python module's registration files share.
#include "binding_support.h"

#include <string>

#include "io/input_error.h"
#include "run/array_graph.h"
#include "run/placement_request.h"
#include "run/run_failure.h"
#include "run/run_session.h"

// Raises the package's exception of the given name (trelk._errors) with keyword attributes.
[[noreturn]] void raisePython(const char* name, const std::string& message, const py::dict& attributes) {
    // Needs the GIL. The class is looked up by name each time, so a name absent from trelk._errors
    // surfaces as Python's AttributeError instead. The entries of attributes become keyword
    // arguments of the exception's constructor.
    const py::object type = py::module_::import("trelk._errors").attr(name);
    const py::object error = type(message, **attributes);
    // error_already_set takes over the error that is pending when it is constructed, so the error
    // has to be set before the throw.
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

py::object orNone(const std::string& text) { return text.empty() ? py::object(py::none()) : py::object(py::str(text)); }

// Turns what a run threw into the Python exception that stands for it; the
// messages are the command line's, after "Error: ".
[[noreturn]] void raiseRunFailure(const SessionResult& session) {
    // Throwing again gives the handlers below the exception's real type to choose by. A failure
    // that carries no exception is thrown as a TrelkError built from its kind and message, so both
    // sorts leave through the same handlers.
    try {
        if (session.error) std::rethrow_exception(session.error);
        throw TrelkError(session.failure.kind, session.failure.message);
    } catch (const RunInterrupted&) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    } catch (const ArrayRowError& error) {
        py::dict where;
        where["row"] = error.row;
        where["column"] = error.column;
        raisePython("InputError", std::string(error.what()) + ".", where);
    } catch (const InputError& error) {
        py::dict where;
        where["file"] = error.path;
        // The line attribute is passed only when it is positive; otherwise the exception's
        // constructor gets no such keyword at all. An empty column, by contrast, is passed as
        // None.
        if (error.line > 0) where["line"] = error.line;
        where["column"] = orNone(error.column);
        // A failed read is the system's trouble, not the data's: an OSError too.
        raisePython(error.lineFault == LineFault::ReadFailed ? "ReadError" : "InputError",
                    describeInputError(error) + ".", where);
    } catch (const py::error_already_set&) {
        // A Python exception keeps its own type and traceback. Without this clause the catch-all
        // below would replace it with one made from the session's description.
        throw;
    } catch (...) {
        // The text and kind come from the failure the session recorded, not from the exception
        // caught here, whose type is unknown at this point.
        const RunFailure& described = session.failure;
        // The table of error kinds names the exception; the built-in ones are raised as they are.
        const std::string name = errorKindEntry(described.kind).pythonException;
        if (name == "MemoryError" || name == "KeyboardInterrupt") {
            PyErr_SetString(name == "MemoryError" ? PyExc_MemoryError : PyExc_KeyboardInterrupt,
                            (described.message + ".").c_str());
            throw py::error_already_set();
        }
        raisePython(name.c_str(), described.message + ".", py::dict());
    }
}

PointList pointsOf(const py::object& given, const char* what) {
    // A list or an array of another type or layout is converted to contiguous int64 first, so
    // coordinates are still wide enough for the range test below. An array of shape (0, 2) gives
    // an empty list of points, while a flat empty list has one dimension and is refused.
    const auto array = given.cast<py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>>();
    if (array.ndim() != 2 || array.shape(1) != 2) {
        throw py::value_error(std::string(what) + " must be an (M, 2) array of x, y");
    }
    PointList points;
    const auto view = array.unchecked<2>();
    for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        const std::int64_t x = view(i, 0), y = view(i, 1);
        // The first bad row ends the conversion. For (3, 2147483648) x fits and y does not, so the
        // column is "y"; when both are out of range, "x" is named.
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
        // Both values have passed the range test, so narrowing to 32 bits loses nothing.
        points.push_back(Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
    return points;
}

py::array_t<std::int32_t> locationArray(const PointList& points) {
    // The array is a new copy, so changing it in Python leaves the points alone. No points give
    // shape (0, 2), which pointsOf accepts again.
    py::array_t<std::int32_t> array({static_cast<py::ssize_t>(points.size()), py::ssize_t{2}});
    auto view = array.mutable_unchecked<2>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        view(static_cast<py::ssize_t>(i), 0) = points[i].x;
        view(static_cast<py::ssize_t>(i), 1) = points[i].y;
    }
    return array;
}

// A map's relief in Python: None, or (heights as a 2-D float32 array, row by
// row from the top, NaN for no data; (min x, min y, max x, max y)).
py::object reliefState(const MapRelief& relief) {
    if (relief.empty()) return py::none();
    py::array_t<float> heights({static_cast<py::ssize_t>(relief.height), static_cast<py::ssize_t>(relief.width)});
    // The copy relies on relief.heights holding exactly height * width values row by row, the
    // order of a new NumPy array.
    std::copy(relief.heights.begin(), relief.heights.end(), heights.mutable_data());
    return py::make_tuple(heights, py::make_tuple(relief.minX, relief.minY, relief.maxX, relief.maxY));
}

// The inverse of reliefState: None gives back an empty relief, and a state of the wrong shape
// raises ValueError.
MapRelief reliefOfState(const py::object& state) {
    MapRelief relief;
    if (state.is_none()) return relief;
    const auto pair = state.cast<py::tuple>();
    if (pair.size() != 2) throw py::value_error("a relief is (heights, extent)");
    const auto heights = pair[0].cast<py::array_t<float, py::array::c_style | py::array::forcecast>>();
    const auto extent = pair[1].cast<std::array<double, 4>>();
    if (heights.ndim() != 2) throw py::value_error("the relief's heights must be a 2-D array");
    // Sizes are capped before narrowing: a dimension of 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    relief.height = static_cast<std::int32_t>(std::min<py::ssize_t>(heights.shape(0), INT32_MAX));
    relief.width = static_cast<std::int32_t>(std::min<py::ssize_t>(heights.shape(1), INT32_MAX));
    // The c_style cast has made the values contiguous, so a transposed or sliced array is also
    // read row by row. They are copied, and the relief keeps no hold on Python's memory.
    relief.heights.assign(heights.data(), heights.data() + heights.size());
    relief.minX = extent[0];
    relief.minY = extent[1];
    relief.maxX = extent[2];
    relief.maxY = extent[3];
    try {
        requireUsableRelief(relief);
    } catch (const TrelkError& error) {
        throw py::value_error(error.what());
    }
    return relief;
}

unsigned checkedThreads(const std::optional<std::int64_t>& threads) {
    // None skips the rule and becomes 0, the core's value for its own choice. A given number is
    // checked before the cast, because 4294967297 cast first would become 1.
    if (!threads) return 0;
    try {
        requireThreads(*threads);
    } catch (const TrelkError& error) {
        raisePython("InputError", std::string(error.what()) + ".", py::dict());
    }
    return static_cast<unsigned>(*threads);
}
