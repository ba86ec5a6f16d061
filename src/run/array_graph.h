// Graphs for callers other than the console: built from columns of numbers, or read with a stop flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "model/error.h"

#include "run/run_context.h"
#include "run/run_types.h"

// Six columns of `rows` values each, row r being x1[r], y1[r], x2[r], y2[r],
// qem[r], linear[r]. Coordinates come as 64-bit integers so that values outside
// the 32-bit range can be named rather than wrapped.
struct GraphColumns {
    std::size_t rows = 0;
    const std::int64_t* x1 = nullptr;
    const std::int64_t* y1 = nullptr;
    const std::int64_t* x2 = nullptr;
    const std::int64_t* y2 = nullptr;
    const double* qem = nullptr;
    const double* linear = nullptr;
};

// A row whose value no graph file line could hold: row counts from 0,
// column is x1, y1, x2, y2, qem or linear; message says what is wrong.
struct ArrayRowError : TrelkError {
    ArrayRowError(std::uint64_t row_, std::string column_, const std::string& message)
        : TrelkError(ErrorKind::invalidInput, message), row(row_), column(std::move(column_)) {}
    std::uint64_t row = 0;
    std::string column;
};

// Builds the graph that a graph file with these rows in this order gives: a
// coordinate outside the 32-bit range, or a distance that is not a normal
// double, 0 or infinite (a line the reader rejects as out of range), throws
// ArrayRowError, as does NaN in a distance (the reader refuses it); a row
// whose qem distance is not above 0 (0, negative) is dropped; a graph without any row left stops the run (exit 2). The rows
// are taken on the calling thread; the index is finished on `threads`
// threads (0: as many as the machine offers). Ends with RunInterrupted
// between blocks of rows once the caller's stop flag is set.
LoadedGraph loadGraphFromColumns(const GraphColumns& columns, unsigned threads, RunContext& context);
