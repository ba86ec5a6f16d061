// The distance matrix files config.<metric> between the recommended locations.
#include "io/matrix_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/literal_prep.h"
#include "support/lost_outputs.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Checks the text write_file leaves in config.<metric> in the current directory: the header, then
// one comma-separated row per location. Graphs are written as literal lists and turned by
// compactCopy into the form write_file takes. The fixture's written makes the call, expects no
// error output and reads the file back, so most tests compare one string. GoogleTest builds a new
// fixture for each test, so files from one test do not reach the next.
const Point a{1, 1};
const Point b{2, 2};
const Point c{-5, 3};

// Runs each test inside its own empty working directory.
struct matrix_writer : ::testing::Test {
    ScratchDirectory dir;
    // Must stay declared after dir: members are built in this order, and this one needs dir.path.
    // They are destroyed in reverse, so this scope ends before dir does.
    WorkingDirectoryScope inDirectory{dir.path};

    // Writes config.<metric> and returns its content; the call must succeed silently.
    std::string written(const std::string& metric, const PointList& locations, const std::string& header,
                        const AdjacencyMap& adjacency) {
        std::ostringstream err;
        EXPECT_TRUE(writesAll(err, [&] { write_file(metric, locations, header, adjacency); }));
        EXPECT_EQ(err.str(), "");
        return readTextFile("config." + metric);
    }
};

// Rows a -> b (qem 1.5, linear 4) and b -> a (qem 2.5, linear 6).
AdjacencyMap twoPointGraph() {
    literal::AdjacencyMap lists;
    // An entry is the target, the qem value, then the linear one. The two directions differ, so
    // swapped rows and columns would show.
    lists[a] = {{b, 1.5, 4.0}};
    lists[b] = {{a, 2.5, 6.0}};
    return compactCopy(lists);
}

}  // namespace

TEST_F(matrix_writer, LinearAndQemMatricesOfTwoLocations) {
    const AdjacencyMap adjacency = twoPointGraph();
    EXPECT_EQ(written("ldm", {a, b}, "001, 002\n", adjacency), "001, 002\n0,4\n6,0\n");
    EXPECT_EQ(written("qem", {a, b}, "001, 002\n", adjacency), "001, 002\n0,1.5\n2.5,0\n");
    // Rows and columns both follow the location list: with b first, its distance 2.5 to a moves to
    // the top row.
    EXPECT_EQ(written("qem", {b, a}, "001, 002\n", adjacency), "001, 002\n0,2.5\n1.5,0\n");
}

TEST_F(matrix_writer, EmptyLocationListGivesHeaderOnly) {
    EXPECT_EQ(written("ldm", {}, "001, 002, 003\n", twoPointGraph()), "001, 002, 003\n");
    EXPECT_EQ(written("qem", {}, "", twoPointGraph()), "");
}

TEST_F(matrix_writer, HeaderIsWrittenUnchanged) {
    // The header depends on the sensor count alone, not on the rows below it.
    EXPECT_EQ(written("ldm", {a, b}, "001, 002, 003\n", twoPointGraph()), "001, 002, 003\n0,4\n6,0\n");
    // No separator is added after the header, so the first row continues its line.
    EXPECT_EQ(written("ldm", {a}, "no line end", twoPointGraph()), "no line end0\n");
}

TEST_F(matrix_writer, LocationThatIsNoSourcePointGivesRowOfZerosButKeepsItsColumn) {
    literal::AdjacencyMap lists;
    lists[a] = {{b, 1.5, 4.0}, {c, 7.0, 8.0}};
    lists[b] = {{a, 2.5, 6.0}};
    const AdjacencyMap adjacency = compactCopy(lists);
    // c has no list of its own, so its row is zeros, yet a's entry for c still fills the second
    // column with 8. A pair without an entry, such as b to c, is 0.
    EXPECT_EQ(written("ldm", {a, c, b}, "H\n", adjacency), "H\n0,8,4\n0,0,0\n6,0,0\n");
    EXPECT_EQ(written("qem", {a, c, b}, "H\n", adjacency), "H\n0,7,1.5\n0,0,0\n2.5,0,0\n");
    EXPECT_EQ(sourceCount(adjacency), 2u);  // looked up without inserting
    EXPECT_FALSE(findSource(adjacency, c));
}

TEST_F(matrix_writer, OnlyExactlyLdmSelectsLinearDistance) {
    const AdjacencyMap adjacency = twoPointGraph();
    for (const std::string metric : {"LDM", "ldm ", "Ldm", "lin", ""}) {
        SCOPED_TRACE("[" + metric + "]");
        // Any other metric gets the qem values, while the file name keeps the metric as given.
        EXPECT_EQ(written(metric, {a, b}, "001, 002\n", adjacency), "001, 002\n0,1.5\n2.5,0\n");
        EXPECT_TRUE(fs::is_regular_file("config." + metric));
    }
    EXPECT_FALSE(fs::exists("config.ldm"));
}

TEST_F(matrix_writer, ExistingFileIsReplaced) {
    // The old content is far longer than the new, so a file not cut to zero length would show
    // leftover bytes.
    writeTextFile("config.ldm", std::string(5000, 'z') + "\n");
    EXPECT_EQ(written("ldm", {a, b}, "001, 002\n", twoPointGraph()), "001, 002\n0,4\n6,0\n");
}

TEST_F(matrix_writer, RepeatedRowsTakeTheFirstEntryInListOrder) {
    literal::AdjacencyMap lists;
    // First wins over smallest: a to b gives 20, not 10. The diagonal is looked up like any other
    // cell, so a to a gives 30 rather than 0.
    lists[a] = {{b, 2.0, 20.0}, {b, 1.0, 10.0}, {a, 3.0, 30.0}, {a, 0.5, 5.0}};
    const AdjacencyMap adjacency = compactCopy(lists);
    EXPECT_EQ(written("ldm", {a, b}, "", adjacency), "30,20\n0,0\n");
    EXPECT_EQ(written("qem", {a, b}, "", adjacency), "3,2\n0,0\n");
}

TEST_F(matrix_writer, ValuesUseTheDefaultFloatingFormat) {
    // Rows from a to itself, so that each matrix is one cell.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2"},
        {12.5, "12.5"},
        {1.0 / 3.0, "0.333333"},
        {1234567.0, "1.23457e+06"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {999999.0, "999999"},
        {-4.25, "-4.25"},
        {123456.75, "123457"},
        {1e100, "1e+100"},
    };
    // The default format keeps six significant digits and turns to an exponent from 1e6 up or
    // below 1e-4: 999999 stays, 1234567 becomes 1.23457e+06.
    for (const auto& k : cases) {
        literal::AdjacencyMap lists;
        lists[a] = {{a, 1.0, k.value}};
        const AdjacencyMap adjacency = compactCopy(lists);
        EXPECT_EQ(written("ldm", {a}, "", adjacency), std::string(k.text) + "\n") << k.text;
    }
}

TEST_F(matrix_writer, UnopenableFileIsReported) {
    // A directory of that name makes opening for writing fail without relying on file permissions.
    fs::create_directory("config.ldm");
    std::ostringstream err;
    EXPECT_FALSE(writesAll(err, [&] { write_file("ldm", {a, b}, "001, 002\n", twoPointGraph()); }));
    EXPECT_EQ(err.str(), "Error opening file config.ldm\nError: is a directory\n");
}
