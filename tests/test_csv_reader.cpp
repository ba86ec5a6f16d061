// The graph and boundary readers: field conversion, dropped rows, and the
// InputError raised for a line that cannot be read.
#include "io/csv_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "io/input_error.h"
#include "support/run_program.h"

namespace {

const std::string header = "x1,y1,x2,y2,qem,linear\n";

// Exact text of a row, with enough digits to tell any two doubles apart.
std::string rowText(const DistanceRow& row) {
    std::ostringstream text;
    text.precision(17);
    // Comparing text instead of doubles also tells -0 from 0, which compare equal as numbers, and
    // a failure shows the whole row.
    text << "(" << row.from.x << "," << row.from.y << ")->(" << row.to.x << "," << row.to.y << ") qem "
         << row.qemDistance << " linear " << row.linearDistance;
    return text.str();
}

std::vector<std::string> rowTexts(const DistanceRows& rows) {
    std::vector<std::string> texts;
    for (const DistanceRow& row : rows) texts.push_back(rowText(row));
    return texts;
}

// Lets a case write its expected rows as a braced list; they pass through the same formatting as
// the rows that were read.
std::vector<std::string> rowTexts(std::initializer_list<DistanceRow> rows) { return rowTexts(DistanceRows(rows)); }

std::vector<std::string> pointTexts(const PointList& points) {
    std::vector<std::string> texts;
    for (const Point& p : points) texts.push_back("(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
    return texts;
}

// The row for the line "1,2,3,4,0.5,7.25", which most cases use as their good line. Both distances
// are exact in binary.
const DistanceRow sampleRow{{1, 2}, {3, 4}, 0.5, 7.25};

// GoogleTest builds a new fixture for each test, so tests don't share a scratch directory. Within
// one test the cases reuse file names, and each write has to replace the previous content.
struct csv_reader : ::testing::Test {
    ScratchDirectory dir;
    std::string write(const std::string& name, const std::string& text) {
        const auto path = dir.path / name;
        writeTextFile(path, text);
        return path.string();
    }
};

// Runs read and returns the InputError it throws; any other outcome fails the test.
InputError thrownInputError(const std::function<void()>& read) {
    try {
        read();
    } catch (const InputError& error) {
        // Returns a copy, so the caller can check the fields after the handler has ended.
        return error;
    }
    // ADD_FAILURE marks the test as failed but doesn't leave it, so the caller goes on with a
    // default InputError and may report further mismatches. An exception of another type isn't
    // caught here and reaches GoogleTest.
    ADD_FAILURE() << "no InputError was thrown";
    return {};
}

struct RowsCase {
    const char* name;
    std::string content;  // the whole file
    std::vector<std::string> expected;
};

// One data section whose read must fail on a single field. The line number counts from 1 and
// includes the header, and the text is the field as it stands in the file, with its blanks and any
// carriage return.
struct FieldErrorCase {
    const char* name;
    std::string dataLines;  // after the header
    std::uint64_t line;
    const char* column;
    std::string text;
    FieldFault fault;
    bool integerColumn;
};

// For lines rejected as a whole, before any field is converted. A blank line has 0 as its number
// of fields found.
struct LineErrorCase {
    const char* name;
    std::string dataLines;
    std::uint64_t line;
    LineFault fault;
    std::size_t fieldsFound;
};

}  // namespace

// A field gives the longest number at its start, and the rest is ignored. In integer columns the
// number ends at the first character that isn't a digit, so 12.7 gives 12, -3.9 gives -3 and 0x1A
// gives 0. Distances also take exponents, hexadecimal and infinity: 0x1.8p1 is 1.5 * 2 = 3, and a
// dangling exponent as in "1.5e+" leaves 1.5.
TEST_F(csv_reader, GraphLinesConvertLikeTheNumberAtTheirStart) {
    // Rows are dropped without an error when qem is zero or negative, with -0 and -inf included;
    // the linear distance has no such condition. The sixth field runs to the end of the line, so
    // "7.25,9" still reads as 7.25. The first line is skipped whatever it holds, even if it is
    // data.
    const RowsCase cases[] = {
        {"plain", header + "1,2,3,4,0.5,7.25\n", rowTexts({sampleRow})},
        {"blanks around numbers and 3.9 in an integer column", header + " 1 ,\t2\t, 3.9 ,  4, 0.5 , 7.25 \n",
         rowTexts({sampleRow})},
        {"integer fields read their leading digits", header + "12.7,-3.9,0x1A,+5,1,2\n",
         rowTexts({{{12, -3}, {0, 5}, 1.0, 2.0}})},
        {"32-bit limits", header + "-2147483648,2147483647,0,-0,1,2\n",
         rowTexts({{{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
                    {0, 0},
                    1.0,
                    2.0}})},
        {"seventh field belongs to the sixth", header + "1,2,3,4,0.5,7.25,9\n", rowTexts({sampleRow})},
        {"text after a number is ignored", header + "1x,2;,3 3,4abc,0.5m,7.25 km\n", rowTexts({sampleRow})},
        {"CRLF line ends", header + "1,2,3,4,0.5,7.25\r\n", rowTexts({sampleRow})},
        {"CRLF header", "x1,y1,x2,y2,qem,linear\r\n1,2,3,4,0.5,7.25\r\n", rowTexts({sampleRow})},
        {"no final line feed", header + "5,6,7,8,1,2\n1,2,3,4,0.5,7.25",
         rowTexts({{{5, 6}, {7, 8}, 1.0, 2.0}, sampleRow})},
        {"byte-order mark in the header", "\xEF\xBB\xBF" + header + "1,2,3,4,0.5,7.25\n", rowTexts({sampleRow})},
        {"first data line is taken as the header", "1,2,3,4,9,9\n1,2,3,4,0.5,7.25\n", rowTexts({sampleRow})},
        {"header only", header, {}},
        {"empty file", "", {}},
        {"header without line feed", "x1,y1,x2,y2,qem,linear", {}},
        {"decimal forms", header + "0,0,0,1,.5,5.\n0,0,0,2,2.5e-3,1E+6\n",
         rowTexts({{{0, 0}, {0, 1}, 0.5, 5.0}, {{0, 0}, {0, 2}, 0.0025, 1e6}})},
        {"hex float and infinity", header + "0,0,0,1,0x1.8p1,-0x10\n0,0,0,2,inf,-INFINITY\n",
         rowTexts(
             {{{0, 0}, {0, 1}, 3.0, -16.0},
              {{0, 0}, {0, 2}, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}})},
        {"qem 0 and negative are dropped",
         header + "9,9,9,9,0,1\n9,9,9,9,-0.5,1\n9,9,9,9,-0,1\n9,9,9,9,-inf,1\n1,2,3,4,0.5,7.25\n",
         rowTexts({sampleRow})},
        {"number prefixes: dangling exponent, plus sign, leading zeros",
         header + "00012,-0012,+7,2147483647.9,1e,+0.5\n9,9,9,9,1.5e+,0e-400\n",
         rowTexts({{{12, -12}, {7, 2147483647}, 1.0, 0.5}, {{9, 9}, {9, 9}, 1.5, 0.0}})},
        {"smallest normal qem is kept", header + "1,2,3,4,2.2250738585072014e-308,0\n",
         rowTexts({{{1, 2}, {3, 4}, 2.2250738585072014e-308, 0.0}})},
        {"linear distance may be any value", header + "1,2,3,4,0.5,-7.25\n1,2,3,4,0.5,0\n",
         rowTexts({{{1, 2}, {3, 4}, 0.5, -7.25}, {{1, 2}, {3, 4}, 0.5, 0.0}})},
        {"duplicates and self rows are kept in file order", header + "1,2,1,2,3,3\n1,2,3,4,0.5,7.25\n1,2,1,2,3,3\n",
         rowTexts({{{1, 2}, {1, 2}, 3.0, 3.0}, sampleRow, {{1, 2}, {1, 2}, 3.0, 3.0}})},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowTexts(read_csv(write("graph.csv", c.content))), c.expected);
    }
}

// Fields are converted from left to right and the first failure is reported, so "abc,2147483648"
// names x1. Conversion comes before the check that drops rows: a row with qem 0 still fails on a
// bad linear field.
TEST_F(csv_reader, GraphFieldThatDoesNotConvertNamesLineColumnAndText) {
    const FieldErrorCase cases[] = {
        {"x1 above the 32-bit range", "2147483648,2,3,4,0.5,7.25\n", 2, "x1", "2147483648", FieldFault::OutOfRange,
         true},
        {"y1 above the 32-bit range", "1,2147483648,3,4,0.5,7.25\n", 2, "y1", "2147483648", FieldFault::OutOfRange,
         true},
        {"x2 below the 32-bit range", "1,2,-2147483649,4,0.5,7.25\n", 2, "x2", "-2147483649", FieldFault::OutOfRange,
         true},
        {"y2 far out of range", "1,2,3, 99999999999999999999 ,0.5,7.25\n", 2, "y2", " 99999999999999999999 ",
         FieldFault::OutOfRange, true},
        {"letters in x1", "abc,2,3,4,0.5,7.25\n", 2, "x1", "abc", FieldFault::NotANumber, true},
        {"quoted integer", "\"1\",2,3,4,0.5,7.25\n", 2, "x1", "\"1\"", FieldFault::NotANumber, true},
        {"sign without digits", "1,-,3,4,0.5,7.25\n", 2, "y1", "-", FieldFault::NotANumber, true},
        {"empty integer field", "1,,3,4,0.5,7.25\n", 2, "y1", "", FieldFault::NotANumber, true},
        {"letters in qem", "1,2,3,4,abc,7.25\n", 2, "qem", "abc", FieldFault::NotANumber, false},
        {"empty qem field", "1,2,3,4,,7.25\n", 2, "qem", "", FieldFault::NotANumber, false},
        {"qem overflows", "1,2,3,4,1e999,7.25\n", 2, "qem", "1e999", FieldFault::OutOfRange, false},
        {"linear underflows", "1,2,3,4,0.5,1e-310\n", 2, "linear", "1e-310", FieldFault::OutOfRange, false},
        {"qem underflows to zero", "1,2,3,4,1e-400,7.25\n", 2, "qem", "1e-400", FieldFault::OutOfRange, false},
        {"negative subnormal linear", "1,2,3,4,0.5,-2e-310\n", 2, "linear", "-2e-310", FieldFault::OutOfRange, false},
        {"linear keeps its carriage return", "1,2,3,4,0.5,abc\r\n", 2, "linear", "abc\r", FieldFault::NotANumber,
         false},
        {"linear runs to the line end", "1,2,3,4,0.5,x,7\n", 2, "linear", "x,7", FieldFault::NotANumber, false},
        {"a dropped row still fails on its sixth field", "1,2,3,4,0,abc\n", 2, "linear", "abc", FieldFault::NotANumber,
         false},
        {"the line number counts the header and earlier lines", "1,2,3,4,0.5,7.25\n1,2,3,4,0,1\n1,2,3,4,0.5,.\n", 4,
         "linear", ".", FieldFault::NotANumber, false},
        {"the first failing column is named", "abc,2147483648,3,4,0.5,7.25\n", 2, "x1", "abc", FieldFault::NotANumber,
         true},
        // NaN cannot be ordered among distances: in either column, in any spelling.
        {"nan qem", "1,2,3,4,0.5,7.25\n1,2,3,4,nan,7.25\n", 3, "qem", "nan", FieldFault::NaN, false},
        {"NAN(12) qem", "1,2,3,4,NAN(12),7.25\n", 2, "qem", "NAN(12)", FieldFault::NaN, false},
        {"negative nan qem with blanks", "1,2,3,4, -nan ,7.25\n", 2, "qem", " -nan ", FieldFault::NaN, false},
        {"nan linear", "1,2,3,4,0.5,nan\r\n", 2, "linear", "nan\r", FieldFault::NaN, false},
        {"nan linear on a dropped row", "1,2,3,4,0,NaN\n", 2, "linear", "NaN", FieldFault::NaN, false},
    };
    for (const FieldErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("graph.csv", header + c.dataLines);
        const InputError error = thrownInputError([&] { read_csv(path); });
        EXPECT_EQ(error.path, path);
        EXPECT_EQ(error.line, c.line);
        // For a bad field the line fault only says that a field failed; the field fault tells the
        // reason, and column and text tell the place.
        EXPECT_EQ(error.lineFault, LineFault::BadField);
        EXPECT_EQ(error.fieldFault, c.fault);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.text, c.text);
        EXPECT_EQ(error.integerColumn, c.integerColumn);
    }
}

TEST_F(csv_reader, GraphLineThatIsBlankOrShortIsRejected) {
    const LineErrorCase cases[] = {
        {"blank line in the middle", "1,2,3,4,0.5,7.25\n\n1,2,3,4,0.5,7.25\n", 3, LineFault::Blank, 0},
        {"blank CRLF line before data", "1,2,3,4,0.5,7.25\r\n\r\n\r\n1,2,3,4,0.5,7.25\r\n", 3, LineFault::Blank, 0},
        {"blank first data line", "\n1,2,3,4,0.5,7.25\n", 2, LineFault::Blank, 0},
        {"five fields", "1,2,3,4,0.5\n", 2, LineFault::TooFewFields, 5},
        {"one field", "1,2,3,4,0.5,7.25\n17\n", 3, LineFault::TooFewFields, 1},
    };
    for (const LineErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("graph.csv", header + c.dataLines);
        const InputError error = thrownInputError([&] { read_csv(path); });
        EXPECT_EQ(error.path, path);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.lineFault, c.fault);
        // The expected count and the column list are filled in for blank lines as well as for
        // short ones, since both messages print them.
        EXPECT_EQ(error.fieldsExpected, 6u);
        EXPECT_EQ(error.fieldsFound, c.fieldsFound);
        EXPECT_EQ(error.columnList, "x1, y1, x2, y2, qem, linear");
    }
}

// The second field ends at the second comma, unlike the last field of a graph line, which runs to
// the line end. So "3,4,abc," is accepted and gives (3,4). Coordinates follow the same integer
// rule as in graph files: 4.9 reads as 4.
TEST_F(csv_reader, BoundaryLinesGiveTheirFirstTwoFields) {
    const std::string boundaryHeader = "x,y\n";
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain", boundaryHeader + "3,4\n-1,0\n", {"(3,4)", "(-1,0)"}},
        {"third field ignored", boundaryHeader + "3,4,5\n", {"(3,4)"}},
        {"anything after the second comma ignored", boundaryHeader + "3,4,abc,\n", {"(3,4)"}},
        {"blanks, decimals and CRLF", boundaryHeader + " 3 ,\t4.9 \r\n", {"(3,4)"}},
        {"no final line feed", boundaryHeader + "3,4\n5,6", {"(3,4)", "(5,6)"}},
        {"byte-order mark in the header", "\xEF\xBB\xBF" + boundaryHeader + "3,4\n", {"(3,4)"}},
        {"first data line is taken as the header", "1,1\n3,4\n", {"(3,4)"}},
        {"duplicates kept in file order", boundaryHeader + "3,4\n5,6\n3,4\n", {"(3,4)", "(5,6)", "(3,4)"}},
        {"header only", boundaryHeader, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointTexts(read_csv_boundary(write("bounds.csv", c.content))), c.expected);
    }
}

TEST_F(csv_reader, BoundaryLineThatDoesNotConvertIsRejected) {
    const std::string boundaryHeader = "x,y\n";
    {
        const std::string path = write("bounds.csv", boundaryHeader + "3,4\n2147483648,1\n");
        const InputError error = thrownInputError([&] { read_csv_boundary(path); });
        EXPECT_EQ(error.path, path);
        EXPECT_EQ(error.line, 3u);
        EXPECT_EQ(error.lineFault, LineFault::BadField);
        EXPECT_EQ(error.fieldFault, FieldFault::OutOfRange);
        EXPECT_EQ(error.column, "x");
        EXPECT_EQ(error.text, "2147483648");
        EXPECT_TRUE(error.integerColumn);
    }
    {
        // The text is "abc" without the ",5" behind it, because the comma ends the second field.
        const std::string path = write("bounds.csv", boundaryHeader + "3,abc,5\n");
        const InputError error = thrownInputError([&] { read_csv_boundary(path); });
        EXPECT_EQ(error.line, 2u);
        EXPECT_EQ(error.fieldFault, FieldFault::NotANumber);
        EXPECT_EQ(error.column, "y");
        EXPECT_EQ(error.text, "abc");
    }
    {
        const std::string path = write("bounds.csv", boundaryHeader + "3\n");
        const InputError error = thrownInputError([&] { read_csv_boundary(path); });
        EXPECT_EQ(error.line, 2u);
        EXPECT_EQ(error.lineFault, LineFault::TooFewFields);
        EXPECT_EQ(error.fieldsFound, 1u);
        EXPECT_EQ(error.fieldsExpected, 2u);
        EXPECT_EQ(error.columnList, "x, y");
    }
    {
        // A blank line followed by data is rejected in boundary files just as in graph files.
        const std::string path = write("bounds.csv", boundaryHeader + "3,4\n\n5,6\n");
        const InputError error = thrownInputError([&] { read_csv_boundary(path); });
        EXPECT_EQ(error.line, 3u);
        EXPECT_EQ(error.lineFault, LineFault::Blank);
    }
}

// Each ending starts with the line feed or CRLF that closes the last data line; what follows it is
// blank up to the end of the file. The last ending leaves a final line that holds only a carriage
// return.
TEST_F(csv_reader, BlankLinesAtTheEndAreIgnored) {
    const char* const endings[] = {"\n", "\n\n", "\r\n\r\n", "\n\n\n\r\n", "\n\r"};
    for (const char* ending : endings) {
        // The endings consist of control characters, so the trace shows them in printable form.
        SCOPED_TRACE(printableText(ending));
        const DistanceRows rows = read_csv(write("g.csv", header + "1,2,3,4,0.5,7.25" + ending));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].linearDistance, 7.25);
        EXPECT_EQ(pointTexts(read_csv_boundary(write("b.csv", std::string("x,y\n3,4") + ending))),
                  std::vector<std::string>{"(3,4)"});
    }
}

// A note is made only when the ignored rest would alter the value. In "3.0" and "4." the rest adds
// nothing, but 1e1 means 10 and is read as 1, and 0.9 is read as 0. The reading itself succeeds in
// each case.
TEST_F(csv_reader, FieldsWhoseIgnoredRestChangesTheirMeaningAreCountedWithTheFirstPlace) {
    const struct {
        const char* name;
        std::string dataLines;
        std::uint64_t count;
        std::uint64_t line;
        const char* column;
        const char* text;
        const char* valueUsed;
    } cases[] = {
        {"clean file", "1,2,3,4,0.5,7.25\n", 0, 0, "", "", ""},
        {"blanks, CR, extra fields and zero fractions are harmless", " 1 ,\t2,3.0,4.,0.5 , 7.25,9,x\r\n", 0, 0, "", "",
         ""},
        {"exponent in a coordinate", "1,2,3,4,0.5,7.25\n1e1,2,3,4,0.5,7.25\n", 1, 3, "x1", "1e1", "1"},
        {"fraction in a coordinate, then letters in a distance", "1,2,3,0.9,0.5,7.25\n1,2,3,4,26.4x,7.25\n", 2, 2, "y2",
         "0.9", "0"},
        {"letters after the last field", "1,2,3,4,0.5,7.25m,9\n", 1, 2, "linear", "7.25m", "7.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IgnoredTextNotes notes;
        const std::string path = write("g.csv", header + c.dataLines);
        read_csv(path, &notes);
        EXPECT_EQ(notes.count, c.count);
        // Without a noted field there is no first place to compare.
        if (c.count == 0) continue;
        EXPECT_EQ(notes.line, c.line);
        EXPECT_EQ(notes.column, c.column);
        EXPECT_EQ(notes.text, c.text);
        EXPECT_EQ(notes.valueUsed, c.valueUsed);
    }
    IgnoredTextNotes boundaryNotes;
    const std::string boundary = write("b.csv", "x,y\n3,4.5\n5,6\n7x,8\n");
    read_csv_boundary(boundary, &boundaryNotes);
    EXPECT_EQ(describeIgnoredText(boundaryNotes, boundary),
              "2 number fields in " + boundary +
                  " have text after the number that changes its meaning; only the number at the start "
                  "was used; the first: line 2, column y: \"4.5\" read as 4");
}

// A file that can't be read as one gives an empty list and no InputError, the same result as a
// file with only a header. A caller that must tell the two apart has to check the path itself.
TEST_F(csv_reader, MissingFileOrEmptyPathGivesEmptyLists) {
    const std::string missing = (dir.path / "no-such-file.csv").string();
    EXPECT_TRUE(read_csv(missing).empty());
    EXPECT_TRUE(read_csv_boundary(missing).empty());
    EXPECT_TRUE(read_csv("").empty());
    EXPECT_TRUE(read_csv_boundary("").empty());
    // The path of a directory exists but is treated like a missing file.
    EXPECT_TRUE(read_csv(dir.path.string()).empty());
    EXPECT_TRUE(read_csv_boundary(dir.path.string()).empty());
}

// The expected range in brackets depends on the column: coordinates ask for a 32-bit whole number,
// distances for a decimal number. The texts are compared in full, so a change of wording in
// describeInputError has to be made here too.
TEST_F(csv_reader, DescribedErrorNamesFileLineColumnTextAndKind) {
    {
        const std::string path = write("g.csv", header + "1,2,3,4,0.5,7.25\n2147483648,2,3,4,0.5,7.25\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv(path); })),
                  path +
                      ", line 3, column x1: \"2147483648\" is out of range"
                      " (expected a whole number from -2147483648 to 2147483647)");
    }
    {
        // The file holds a real tab after abc, while the message must show it as a backslash and a
        // t.
        const std::string path = write("g.csv", header + "1,2,3,4,abc\t,7.25\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv(path); })),
                  path +
                      ", line 2, column qem: \"abc\\t\" is not a number"
                      " (expected a decimal number within the range of a double)");
    }
    {
        const std::string path = write("g.csv", header + "1,2,3,4,0.5,1e999\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv(path); })),
                  path +
                      ", line 2, column linear: \"1e999\" is out of range"
                      " (expected a decimal number within the range of a double)");
    }
    {
        const std::string path = write("b.csv", "x,y\nq,1\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv_boundary(path); })),
                  path +
                      ", line 2, column x: \"q\" is not a number"
                      " (expected a whole number from -2147483648 to 2147483647)");
    }
    {
        const std::string path = write("g.csv", header + "1,2,3,4,0.5,7.25\n\n1,2,3,4,0.5,7.25\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv(path); })),
                  path +
                      ", line 3: the line is blank; every data line needs 6 fields"
                      " (x1, y1, x2, y2, qem, linear)");
    }
    {
        const std::string path = write("g.csv", header + "1,2\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv(path); })),
                  path + ", line 2: 2 fields found, 6 needed (x1, y1, x2, y2, qem, linear)");
    }
    {
        // A single field is reported as "1 field", where the case above has the plural "2 fields".
        const std::string path = write("b.csv", "x,y\n7\n");
        EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv_boundary(path); })),
                  path + ", line 2: 1 field found, 2 needed (x, y)");
    }
}

// The limit of 40 counts bytes of the original text, not of the output. Thus 39 letters and two
// carriage returns are cut after the first return, which shows as two characters, and the result
// before the dots is 41 long. Tab and carriage return have short escapes; other control bytes,
// line feed included, are shown in hexadecimal.
TEST(csv_reader_text, PrintableFieldTextEscapesControlBytesAndCutsLongTexts) {
    // Texts that contain a NUL byte are built with an explicit length, because a plain C string
    // would end at that byte.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"abc 1.5", "abc 1.5"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("\n\x01\x1f\x7f", 4), "\\x0a\\x01\\x1f\\x7f"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xC3\xA9", "\xC3\xA9"},  // bytes above 0x7f are passed through
        {std::string(40, 'z'), std::string(40, 'z')},
        {std::string(41, 'z'), std::string(40, 'z') + "..."},
        {std::string(39, 'z') + "\r\r", std::string(39, 'z') + "\\r..."},
    };
    for (const auto& c : cases) EXPECT_EQ(printableFieldText(c.text), c.shown) << c.shown;
}

namespace {

// Reads a graph or boundary file with the given longest line; the InputError
// it throws, or none.
std::optional<InputError> readError(const std::string& path, bool graph, std::size_t maxLineBytes, unsigned threads = 1,
                                    std::size_t blockSize = defaultReadBlockSize) {
    ReadOptions options;
    options.maxLineBytes = maxLineBytes;
    options.threads = threads;
    options.blockSize = blockSize;
    try {
        if (graph) {
            // The rows are thrown away, as only the error matters to the callers of this helper.
            readGraphRows(path, options, [](const DistanceRow*, std::size_t) {});
        } else {
            readBoundaryPoints(path, options);
        }
    } catch (const InputError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

TEST_F(csv_reader, ALineLongerThanTheLimitStopsTheReadAtThatLine) {
    // A limit of 16 therefore just admits this row, and one more byte, be it a digit or a carriage
    // return, exceeds it.
    const std::string row = "1,2,3,4,0.5,7.25\n";  // 16 bytes before its line feed
    const struct {
        const char* name;
        bool graph;
        std::string content;
        std::size_t limit;
        std::uint64_t line;  // 0: no error
        LineFault fault;
    } cases[] = {
        {"a line of exactly the limit is read", true, std::string("h\n") + row, 16, 0, LineFault::TooLong},
        {"one byte more is not", true, std::string("h\n") + row + "1,2,3,4,0.5,7.250\n", 16, 3, LineFault::TooLong},
        {"a carriage return counts", true, std::string("h\n") + "1,2,3,4,0.5,7.25\r\n", 16, 2, LineFault::TooLong},
        {"a last line without a line end", true, std::string("h\n") + row + std::string(17, '7'), 16, 3,
         LineFault::TooLong},
        {"a long header", true, std::string(100, 'h') + "\n" + row, 64, 1, LineFault::TooLong},
        {"a file of NUL bytes", true, std::string(5000, '\0'), 64, 1, LineFault::TooLong},
        {"a long line of blanks at the end is not blank", true, std::string("h\n") + row + std::string(100, ' '), 64, 3,
         LineFault::TooLong},
        {"blank lines before a long line come first", true, std::string("h\n") + row + "\n\n" + std::string(100, '1'),
         64, 3, LineFault::Blank},
        {"boundary", false, "x,y\n1,2\n" + std::string(30, '3') + ",4\n5,6\n", 16, 3, LineFault::TooLong},
    };
    for (const auto& c : cases) {
        const std::string path = write("long.csv", c.content);
        // Blocks of 1 and 7 bytes split each row over several blocks, while 4096 bytes hold most
        // of these files whole. The error and its line number must not depend on where a block
        // ends or on the number of threads.
        for (const std::size_t blockSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            for (const unsigned threads : {1u, 2u}) {
                SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(blockSize) + ", threads " +
                             std::to_string(threads));
                const std::optional<InputError> error = readError(path, c.graph, c.limit, threads, blockSize);
                if (c.line == 0) {
                    // GoogleTest evaluates the streamed message only when the expectation fails,
                    // that is when an error is present, so the dereference never meets an empty
                    // optional.
                    EXPECT_FALSE(error) << describeInputError(*error);
                    continue;
                }
                // ASSERT_TRUE leaves the test when there is no error, which keeps the dereferences
                // below it valid.
                ASSERT_TRUE(error);
                EXPECT_EQ(error->line, c.line);
                EXPECT_EQ(error->lineFault, c.fault);
                EXPECT_EQ(error->path, path);
            }
        }
    }
}

TEST_F(csv_reader, TheDefaultLimitIsOneMebibyteAndItsErrorSaysSo) {
    const std::size_t limit = std::size_t{1} << 20;
    // An ignored seventh field makes the line exactly as long as the limit.
    std::string line = "1,2,3,4,0.5,7.25,";
    // The start of the line is 17 bytes long, so 1048576 - 17 = 1048559 nines fill it up to the
    // limit.
    line += std::string(limit - line.size(), '9');
    const std::string atLimit = write("at.csv", header + line + "\n1,2,3,4,1,1\n");
    // Two rows show that reading goes on normally after a line of the full length.
    EXPECT_EQ(read_csv(atLimit).size(), 2u);
    // One more nine makes the line a single byte too long.
    const std::string past = write("past.csv", header + line + "9\n");
    const InputError error = thrownInputError([&] { read_csv(past); });
    EXPECT_EQ(describeInputError(error),
              past +
                  ", line 2: the line is longer than 1 MiB without a line end; a line of this file holds 6 short "
                  "fields (x1, y1, x2, y2, qem, linear), so this is not such a file");
    // These digits would also be out of range for x, but the expected message is about the length,
    // because the limit is checked before any field is converted.
    const std::string boundary = write("b.csv", "x,y\n" + std::string(limit + 1, '1') + "\n");
    EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv_boundary(boundary); })),
              boundary +
                  ", line 2: the line is longer than 1 MiB without a line end; a line of this file holds 2 "
                  "short fields (x, y), so this is not such a file");
}

// NaN has its own message, apart from the one for text that isn't a number. It points to inf,
// which the reader accepts as a distance.
TEST_F(csv_reader, NanDistanceIsDescribedAsSuch) {
    const std::string path = write("g.csv", header + "1,2,3,4,nan,7.25\n");
    EXPECT_EQ(describeInputError(thrownInputError([&] { read_csv(path); })),
              path +
                  ", line 2, column qem: \"nan\" reads as NaN (not a number), which no distance can be; an "
                  "unreachable target is written inf");
}

// A line counts as blank when it holds nothing but blanks, commas and line-end characters. At the
// end of a file such lines are skipped, with or without a final line feed.
TEST_F(csv_reader, LinesOfOnlyBlanksAndCommasAtTheEndAreIgnored) {
    const char* const endings[] = {"\n,,,,,\n", "\n,,,,,\r\n,,,,,", "\n , ,\t\r\n\n", "\n   "};
    for (const char* ending : endings) {
        SCOPED_TRACE(printableText(ending));
        const DistanceRows rows = read_csv(write("g.csv", header + "1,2,3,4,0.5,7.25" + ending));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(pointTexts(read_csv_boundary(write("b.csv", std::string("x,y\n3,4") + ending))),
                  std::vector<std::string>{"(3,4)"});
    }
    // Followed by data, such a line is a blank line in the middle: an error.
    const std::string path = write("g.csv", header + "1,2,3,4,0.5,7.25\n,,,,,\n1,2,3,4,0.5,7.25\n");
    // The line ",,,,,," of empty fields is reported as blank and not as a failed conversion of x1.
    const InputError error = thrownInputError([&] { read_csv(path); });
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.lineFault, LineFault::Blank);
}

TEST_F(csv_reader, HexadecimalAndInfiniteDistancesAreNotedWithTheFirstPlace) {
    IgnoredTextNotes notes;
    read_csv(write("g.csv", header + "1,2,3,4,0.5,7.25\n1,2,3,4,0x1.8p1,inf\n1,2,3,4,INFINITY,-0X10\n0x1A,2,3,4,1,1\n"),
             &notes);
    EXPECT_EQ(notes.hexadecimal.count, 2u);
    EXPECT_EQ(notes.hexadecimal.line, 3u);
    EXPECT_EQ(notes.hexadecimal.column, "qem");
    EXPECT_EQ(notes.hexadecimal.text, "0x1.8p1");
    // The value used is written as a decimal number: 0x1.8p1 is 1.5 * 2 = 3.
    EXPECT_EQ(notes.hexadecimal.valueUsed, "3");
    EXPECT_EQ(notes.infinite.count, 2u);
    EXPECT_EQ(notes.infinite.line, 3u);
    EXPECT_EQ(notes.infinite.column, "linear");
    EXPECT_EQ(notes.infinite.text, "inf");
    // A hexadecimal integer reads as 0 with ignored text, which is noted as such.
    EXPECT_EQ(notes.count, 1u);
    EXPECT_EQ(notes.line, 5u);

    IgnoredTextNotes plain;
    // 1e308 is close to the largest double but still finite, so it must not be noted as infinite.
    read_csv(write("g.csv", header + "1,2,3,4,0.5,7.25\n1,2,3,4,1e308,0\n"), &plain);
    EXPECT_EQ(plain.hexadecimal.count + plain.infinite.count, 0u);
}

// The first line is skipped in any case; the note only tells the caller that it may have been
// data. It needs a number in each required field: one name among them, or five fields instead of
// six, is enough to leave it out. The text in the note comes without the byte-order mark and the
// carriage return.
TEST_F(csv_reader, AFirstLineOfNumbersIsNotedAsAHeaderThatMayBeData) {
    const struct {
        const char* name;
        bool graph;
        std::string content;
        bool noted;
        std::string shown;
    } cases[] = {
        {"graph without a header", true, "1,2,3,4,0.5,7.25\n5,6,7,8,1,1\n", true, "1,2,3,4,0.5,7.25"},
        {"with a byte-order mark and CRLF", true,
         "\xEF\xBB\xBF"
         "1,2,3,4,0.5,7.25\r\n5,6,7,8,1,1\r\n",
         true, "1,2,3,4,0.5,7.25"},
        {"only the header line", true, "1,2,3,4,0.5,7.25", true, "1,2,3,4,0.5,7.25"},
        {"a named header", true, header + "1,2,3,4,0.5,7.25\n", false, ""},
        {"a header of numbers but one name", true, "1,2,3,4,0.5,linear\n", false, ""},
        {"too few fields", true, "1,2,3,4,0.5\n", false, ""},
        {"boundary without a header", false, "3,4\n5,6\n", true, "3,4"},
        {"boundary with a header", false, "x,y\n5,6\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IgnoredTextNotes notes;
        const std::string path = write("f.csv", c.content);
        if (c.graph) {
            // Blocks of 3 bytes cut the first line into pieces, and in one case separate the
            // byte-order mark from the digits, so the check must work on the joined line.
            for (const std::size_t blockSize : {std::size_t{3}, defaultReadBlockSize}) {
                IgnoredTextNotes blockNotes;
                readGraphRows(path, ReadOptions{blockSize, 2, &blockNotes}, [](const DistanceRow*, std::size_t) {});
                EXPECT_EQ(blockNotes.headerReadsAsNumbers, c.noted) << "block size " << blockSize;
            }
            read_csv(path, &notes);
        } else {
            read_csv_boundary(path, &notes);
        }
        EXPECT_EQ(notes.headerReadsAsNumbers, c.noted);
        EXPECT_EQ(notes.headerText, c.shown);
    }
}

TEST_F(csv_reader, LinesEndingInACarriageReturnAloneAreNamedAsSuch) {
    const std::string crOnlyBody = [] {
        std::string body;
        // Each piece is 17 bytes, so the body has 80000 * 17 = 1360000 bytes, more than the 1 MiB
        // of the default line limit, and not one line feed.
        for (int k = 0; k < 80000; ++k) body += "1,2,3,4,0.5,7.25\r";
        return body;
    }();
    const struct {
        const char* name;
        bool graph;
        std::string content;
        std::uint64_t line;  // of the error; 0: no error
    } cases[] = {
        {"graph", true, "x1,y1,x2,y2,qem,linear\r1,2,3,4,0.5,7.25\r", 1},
        {"graph followed by blank lines", true, "x1,y1,x2,y2,qem,linear\r1,2,3,4,0.5,7.25\r\n\n", 1},
        {"boundary", false, "x,y\r1,2\r3,4\r", 1},
        {"graph past the line limit", true, "h\r" + crOnlyBody, 1},
        {"graph whose data past its header are one line past the limit", true, "h\n" + crOnlyBody, 2},
        {"a header ending in a carriage return alone", false, "x,y\r", 0},
        {"CRLF line ends", false, "x,y\r\n1,2\r\n", 0},
    };
    for (const auto& c : cases) {
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const std::string path = write("f.csv", c.content);
            const auto read = [&] {
                if (c.graph) {
                    // Blocks of 7 bytes make the reader find the carriage returns across many
                    // block borders, with one thread and with two.
                    readGraphRows(path, ReadOptions{7, threads}, [](const DistanceRow*, std::size_t) {});
                } else {
                    readBoundaryPoints(path, ReadOptions{7, threads});
                }
            };
            if (c.line == 0) {
                EXPECT_NO_THROW(read());
                continue;
            }
            const InputError error = thrownInputError(read);
            // This fault takes precedence over TooLong for the bodies that exceed the limit, so
            // the message names the line ends as the cause and not the length that results from
            // them.
            EXPECT_EQ(error.lineFault, LineFault::CarriageReturnsOnly);
            EXPECT_EQ(describeInputError(error),
                      path + ", line " + std::to_string(c.line) +
                          ": the lines end in a carriage return alone (CR), without a line feed, so the file reads "
                          "as one line; save it with LF or CRLF line ends");
        }
    }
}
