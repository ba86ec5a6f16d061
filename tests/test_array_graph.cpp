// A graph built from columns of numbers equals the graph of the file holding the same rows.
#include "run/array_graph.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "run/graph_serialisation.h"
#include "run/load_stage.h"
#include "run/placement_record.h"
#include "run/run_failure.h"
#include "support/random_graph.h"
#include "support/run_program.h"

namespace {

// Rows as the caller's columns: coordinates widened, distances as given.
struct Columns {
    // Entry r of all six vectors together makes row r, so they must stay equally long.
    std::vector<std::int64_t> x1, y1, x2, y2;
    std::vector<double> qem, linear;

    void add(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, double q, double l) {
        x1.push_back(a), y1.push_back(b), x2.push_back(c), y2.push_back(d), qem.push_back(q), linear.push_back(l);
    }
    // The view borrows the vectors' storage: it is valid only until a row is added or the columns
    // are destroyed.
    GraphColumns view() const {
        return GraphColumns{qem.size(), x1.data(), y1.data(), x2.data(), y2.data(), qem.data(), linear.data()};
    }
};

// The shortest text that reads back as exactly the same double, so the file loses nothing.
// to_chars writes no terminating null; ptr marks the end.
std::string shortest(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The graph file that holds the rows, each number in its shortest text.
std::string fileText(const Columns& c) {
    std::string text = "x1,y1,x2,y2,qem,linear\n";
    for (std::size_t r = 0; r < c.qem.size(); ++r) {
        text += std::to_string(c.x1[r]) + "," + std::to_string(c.y1[r]) + "," + std::to_string(c.x2[r]) + "," +
                std::to_string(c.y2[r]) + "," + shortest(c.qem[r]) + "," + shortest(c.linear[r]) + "\n";
    }
    return text;
}

// The graph without its origin, as bytes: equal bytes, equal graphs.
std::string graphBytes(LoadedGraph graph) {
    // The path differs between a file and arrays holding the same rows, and would make equal
    // graphs compare unequal. The graph is a copy, so the caller's keeps its path.
    graph.path.clear();
    return serialiseLoadedGraph(graph);
}

std::string fromFile(const Columns& c) {
    ScratchDirectory dir;
    writeTextFile(dir.path / "g.csv", fileText(c));
    RunContext context{RunCallbacks{}};
    return graphBytes(loadGraph((dir.path / "g.csv").string(), 2, context));
}

std::string fromColumns(const Columns& c, unsigned threads = 2) {
    RunContext context{RunCallbacks{}};
    return graphBytes(loadGraphFromColumns(c.view(), threads, context));
}

}  // namespace

TEST(ArrayGraph, RandomGraphsEqualTheirFiles) {
    // The seed is fixed, so a failing case number can be reproduced, but only by drawing the cases
    // before it as well.
    std::mt19937_64 random(7);
    for (int graphCase = 0; graphCase < 40; ++graphCase) {
        const RandomGraphCase g = makeRandomGraphCase(random, 20);
        Columns c;
        for (const DistanceRow& row : g.rows) {
            c.add(row.from.x, row.from.y, row.to.x, row.to.y, row.qemDistance, row.linearDistance);
        }
        // The arrays are loaded with 1 and 2 threads in turn and the file always with 2, so this
        // also checks that the thread count leaves the graph unchanged.
        EXPECT_EQ(fromColumns(c, 1 + graphCase % 2), fromFile(c)) << graphCase;
    }
}

TEST(ArrayGraph, RowsTheReaderDropsAreDroppedAndOddValuesKept) {
    const double inf = std::numeric_limits<double>::infinity();
    Columns c;
    c.add(0, 0, 1, 0, 2.5, 10);
    c.add(0, 0, 2, 0, 0.0, 20);      // dropped: not above 0
    c.add(0, 0, 3, 0, -0.0, 20);     // dropped
    c.add(0, 0, 4, 0, -1.5, 20);     // dropped
    c.add(0, 0, 6, 0, -inf, 20);     // dropped
    c.add(1, 0, 0, 0, inf, 10);      // kept: "inf" reads as infinity
    c.add(1, 0, 2, 0, 1e-300, inf);  // kept: a linear distance may be infinite
    // These coordinates are the lowest and highest accepted; the next test goes one beyond each.
    c.add(-2147483648, 2147483647, 1, 0, 3, -inf);
    c.add(2, 0, 1, 0, 1.7976931348623157e308, 2.2250738585072014e-308);
    // With fewer digits the second number would read back as 0.3, so this row shows that the text
    // keeps every bit.
    c.add(2, 0, 2, 0, 0.1, 0.30000000000000004);
    EXPECT_EQ(fromColumns(c), fromFile(c));
    RunContext context{RunCallbacks{}};
    // Ten rows went in and four were dropped, so six remain.
    EXPECT_EQ(loadGraphFromColumns(c.view(), 1, context).rows, 6u);
}

// Puts one bad value into the middle of three rows and loads them both ways. The arrays must name
// the row, column and reason, and the file must fail on the same field.
TEST(ArrayGraph, ValuesNoLineCouldHoldNameTheirRowAndColumnAsTheReaderDoes) {
    struct Case {
        int column;  // 0 to 5
        // Columns 0 to 3 take the coordinate and columns 4 and 5 the value; the other one is
        // ignored.
        double value;
        std::int64_t coordinate;
        const char* name;
        const char* reason;
    };
    const double tiny = std::numeric_limits<double>::denorm_min();
    const Case cases[] = {
        {0, 0, std::int64_t{2147483648}, "x1", "2147483648 is out of range (expected a whole number"},
        {1, 0, std::int64_t{-2147483649}, "y1", "-2147483649 is out of range (expected a whole number"},
        {3, 0, std::int64_t{1} << 40, "y2", "1099511627776 is out of range (expected a whole number"},
        {4, tiny, 0, "qem", "5e-324 is out of range (expected a decimal number within the range of a double)"},
        {5, -1e-310, 0, "linear", "-1e-310 is out of range (expected a decimal number within the range of a double)"},
        {4, std::numeric_limits<double>::quiet_NaN(), 0, "qem", "NaN (not a number), which no distance can be"},
        {5, std::numeric_limits<double>::quiet_NaN(), 0, "linear", "NaN (not a number), which no distance can be"},
    };
    for (const Case& k : cases) {
        Columns c;
        c.add(0, 0, 1, 0, 1, 1);
        c.add(0, 0, 2, 0, 1, 1);
        c.add(1, 0, 0, 0, 1, 1);
        // These point into the vectors, so no row may be added after this line.
        std::int64_t* coordinates[] = {&c.x1[1], &c.y1[1], &c.x2[1], &c.y2[1]};
        if (k.column < 4) *coordinates[k.column] = k.coordinate;
        if (k.column == 4) c.qem[1] = k.value;
        if (k.column == 5) c.linear[1] = k.value;
        RunContext context{RunCallbacks{}};
        try {
            loadGraphFromColumns(c.view(), 1, context);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << k.name;
        } catch (const ArrayRowError& error) {
            EXPECT_EQ(error.row, 1u);
            EXPECT_EQ(error.column, k.name);
            // rfind from position 0 finds the text only at the very start, so this checks the
            // beginning of the message and leaves its end open.
            EXPECT_EQ(std::string(error.what())
                          .rfind(std::string("the arrays, row 1, column ") + k.name + ": " + k.reason, 0),
                      0u)
                << std::string(error.what());
        }
        // The file holding the same row fails on the same field.
        ScratchDirectory dir;
        writeTextFile(dir.path / "g.csv", fileText(c));
        try {
            loadGraph((dir.path / "g.csv").string(), 1, context);
            ADD_FAILURE() << k.name;
        } catch (const InputError& error) {
            EXPECT_EQ(error.line, 3u);
            EXPECT_EQ(error.column, k.name);
            // isnan picks the expected fault: the two NaN cases must be told apart from numbers
            // that are out of range.
            EXPECT_EQ(error.fieldFault, std::isnan(k.value) ? FieldFault::NaN : FieldFault::OutOfRange);
        }
    }
}

TEST(ArrayGraph, ColumnsWithoutARowAboveZeroStopTheRun) {
    Columns c;
    // The single row has a qem distance of 0 and is dropped, so there is input but nothing to
    // build from. The message must still count it among the rows given.
    c.add(0, 0, 1, 0, 0, 1);
    RunContext context{RunCallbacks{}};
    try {
        loadGraphFromColumns(c.view(), 1, context);
        ADD_FAILURE();
    } catch (const RunStop& stop) {
        EXPECT_EQ(stop.exitStatus(), exitInvalidInput);
        EXPECT_EQ(std::string(stop.what()),
                  "the arrays hold no row with a quasimetric embedding distance above 0 among their 1 rows; at least "
                  "one is needed");
    }
    // With no rows at all the column pointers may be null. The temporary Columns lives until the
    // call has ended, so its view stays valid.
    EXPECT_THROW(loadGraphFromColumns(Columns{}.view(), 1, context), RunStop);
}

TEST(ArrayGraph, ReadingAFileEndsOnTheStopFlag) {
    ScratchDirectory dir;
    // All three rows are sound, so only the flag can end the first load.
    writeTextFile(dir.path / "g.csv", "h\n0,0,1,0,1,1\n1,0,0,0,2,1\n0,0,2,0,3,1\n");
    const std::string path = (dir.path / "g.csv").string();
    // The flag is set before loading starts, so the result does not depend on timing.
    std::atomic<bool> stop{true};
    RunCallbacks callbacks;
    // The callbacks keep the flag's address, so it must outlive both contexts.
    callbacks.stopRequested = &stop;
    RunContext stopped{callbacks};
    EXPECT_THROW(loadGraph(path, 1, stopped), RunInterrupted);
    stop = false;
    // Loading the same file with the flag cleared shows that the flag alone stopped the first run.
    RunContext running{callbacks};
    EXPECT_EQ(loadGraph(path, 1, running).rows, 3u);
}
