/*
 * Turns six parallel columns of numbers into a finished graph. Each row is checked value by value,
 * gathered into a block and appended to one AdjacencyBuilder, which finishLoadedGraph completes
 * after the last block. Rows are visited in ascending order, so the first bad value met is the one
 * reported, and its exception abandons the whole load.
 */
#include "run/array_graph.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "io/csv_reader.h"
#include "io/input_error.h"
#include "model/parallel.h"
#include "prep/adjacency.h"
#include "run/load_stage.h"
#include "run/placement_record.h"
#include "run/run_failure.h"

namespace {

// Without a precision, to_chars writes the shortest text that reads back to the same double. That
// always fits in 64 characters, so result.ec needs no test; no terminator is written, hence the
// string built from a range.
std::string numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::int32_t checkedCoordinate(std::int64_t value, std::size_t row, const char* column) {
    if (!fitsCoordinate(value)) {
        throw ArrayRowError{row, column,
                            "the arrays, row " + std::to_string(row) + ", column " + column + ": " +
                                std::to_string(value) + " is out of range (expected " + coordinateRangeText + ")"};
    }
    return static_cast<std::int32_t>(value);
}

// The reader takes the shortest text of a double back to the same double,
// except below the normal range, where it reports the value as out of range.
double checkedDistance(double value, std::size_t row, const char* column) {
    // NaN cannot be ordered among the distances; the reader refuses it too.
    if (std::isnan(value)) {
        throw ArrayRowError{row, column,
                            "the arrays, row " + std::to_string(row) + ", column " + column +
                                ": NaN (not a number), which no distance can be; an unreachable target is inf"};
    }
    // Zero and infinity have classes of their own and pass. 1e-310 is refused, and so is -1e-310,
    // although a negative distance would otherwise only drop its row.
    if (std::fpclassify(value) == FP_SUBNORMAL) {
        throw ArrayRowError{row, column,
                            "the arrays, row " + std::to_string(row) + ", column " + column + ": " + numberText(value) +
                                " is out of range (expected a decimal number within the range of a double)"};
    }
    return value;
}

}  // namespace

LoadedGraph loadGraphFromColumns(const GraphColumns& columns, unsigned threads, RunContext& context) {
    enterRunStage(context, RunStage::takingRows);
    const std::atomic<bool>* stop = runStopFlag(context);
    AdjacencyBuilder builder;
    constexpr std::size_t blockRows = 1 << 16;
    std::vector<DistanceRow> block;
    block.reserve(blockRows);
    for (std::size_t begin = 0; begin < columns.rows; begin += blockRows) {
        // The flag is looked at once per block, so a stop waits for at most 65536 rows. With
        // 150000 rows the blocks begin at 0, 65536 and 131072, and the last holds 18928.
        if (stop != nullptr && stop->load()) throw RunInterrupted{};
        const std::size_t end = std::min(columns.rows, begin + blockRows);
        block.clear();
        for (std::size_t r = begin; r < end; ++r) {
            DistanceRow row;
            // All six values are checked before the row may be dropped, so a bad coordinate throws
            // even where qem is 0.
            row.from.x = checkedCoordinate(columns.x1[r], r, "x1");
            row.from.y = checkedCoordinate(columns.y1[r], r, "y1");
            row.to.x = checkedCoordinate(columns.x2[r], r, "x2");
            row.to.y = checkedCoordinate(columns.y2[r], r, "y2");
            row.qemDistance = checkedDistance(columns.qem[r], r, "qem");
            row.linearDistance = checkedDistance(columns.linear[r], r, "linear");
            // Rows without a positive distance (0, negative) are dropped, as the reader drops them.
            if (row.qemDistance > 0) block.push_back(row);
        }
        appendRows(builder, block.data(), block.size());
    }
    // Reached both when there were no rows at all and when every row was dropped.
    if (entryCount(builder.index) == 0) {
        stopRun(exitInvalidInput, "the arrays hold no row with a quasimetric embedding distance above 0 among their " +
                                      std::to_string(columns.rows) + " rows; at least one is needed");
    }
    return finishLoadedGraph(builder, "", threads, context);
}
