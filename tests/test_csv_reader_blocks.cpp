// The readers read their files in blocks, converted on one or more threads,
// and decompress gzip and zstd files on the fly: lines that straddle block
// ends, long lines, last lines without a line feed, the line numbers of errors
// and the notes of ignored text must come out as with a line-by-line reader,
// whatever the block size, the number of threads and the compression.
#include "io/csv_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/input_error.h"
#include "support/compressed_text.h"
#include "support/run_program.h"

namespace {

using namespace std::string_literals;

// Both sides of the row comparisons go through this key. The %a conversions write each double in
// hexadecimal without rounding, so two rows get the same text only when their distances agree to
// the last bit, and -0.0 differs from 0. Four integers of at most 11 characters and two such
// doubles stay well under 160 bytes.
std::string rowKey(const DistanceRow& row) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "(%d,%d)->(%d,%d) %a %a\n", row.from.x, row.from.y, row.to.x, row.to.y,
                  row.qemDistance, row.linearDistance);
    return buffer;
}

// Puts every part of an error into one string, so that an expected error can be compared with the
// same EXPECT_EQ as expected rows. The two fault enums appear as their numbers.
std::string errorKey(std::uint64_t line, LineFault lineFault, FieldFault fieldFault, const std::string& column,
                     const std::string& text, std::size_t found) {
    return "error at line " + std::to_string(line) + " kind " + std::to_string(static_cast<int>(lineFault)) + "/" +
           std::to_string(static_cast<int>(fieldFault)) + " column " + column + " text [" + text + "] fields " +
           std::to_string(found);
}

// The caught exception goes through the same formatting as the expected errors, so a difference in
// any of its six fields shows up as a text difference.
std::string errorKey(const InputError& error) {
    return errorKey(error.line, error.lineFault, error.fieldFault, error.column, error.text, error.fieldsFound);
}

// What a line-by-line reader makes of a graph file: one key per kept row, or
// the key of the first error. Lines of only blanks, tabs, commas and carriage
// returns are blank; a line longer than maxLine is an error.
std::string lineByLineGraph(const std::string& content, std::size_t maxLine = defaultMaxLineBytes) {
    static const char* const columns[] = {"x1", "y1", "x2", "y2", "qem", "linear"};
    std::istringstream in(content);
    std::string line;
    // The header is dropped without looking at its names; only its length is checked. For empty
    // content getline fails and leaves the line empty, so the result is the empty string, the same
    // as for a file with no rows.
    std::getline(in, line);
    if (line.size() > maxLine) return errorKey(1, LineFault::TooLong, FieldFault::None, "", "", 0);
    std::uint64_t number = 1;
    std::string rows;
    std::uint64_t firstBlank = 0;  // blank lines count only when data follows them
    // getline also returns a last line that has no line feed, but gives no extra empty line after
    // a final one. It removes only the line feed, so a carriage return stays in the line and
    // counts towards maxLine.
    while (std::getline(in, line)) {
        ++number;
        // The length is tested before blankness: 40 spaces with a limit of 25 are a line that is
        // too long, not a blank one to be forgiven at the end of the file.
        const bool tooLong = line.size() > maxLine;
        if (!tooLong && line.find_first_not_of(" \t,\r") == std::string::npos) {
            if (firstBlank == 0) firstBlank = number;
            continue;
        }
        if (firstBlank != 0) return errorKey(firstBlank, LineFault::Blank, FieldFault::None, "", "", 0);
        if (tooLong) return errorKey(number, LineFault::TooLong, FieldFault::None, "", "", 0);
        std::vector<std::string> fields;
        std::size_t start = 0;
        // At most five commas split the line, and the sixth field takes all that remains, further
        // commas included. In "1,2,3,4,0.5,7.25,9,10" it is "7.25,9,10", which still converts to
        // 7.25.
        while (fields.size() < 5) {
            const std::size_t comma = line.find(',', start);
            if (comma == std::string::npos) break;
            fields.push_back(line.substr(start, comma - start));
            start = comma + 1;
        }
        fields.push_back(line.substr(start));
        // "1,2,3,4,0.5" has four commas and so five fields; that number goes into the key as the
        // count found.
        if (fields.size() < 6) {
            return errorKey(number, LineFault::TooFewFields, FieldFault::None, "", "", fields.size());
        }
        DistanceRow row;
        int* integers[] = {&row.from.x, &row.from.y, &row.to.x, &row.to.y};
        double* doubles[] = {&row.qemDistance, &row.linearDistance};
        // Fields are converted from left to right and the first failure returns, so a line with
        // several bad fields is reported by its leftmost one. stoi and stod skip leading white
        // space and stop at the first character that does not fit: "3.9" gives the integer 3.
        for (std::size_t i = 0; i < 6; ++i) {
            try {
                if (i < 4)
                    *integers[i] = std::stoi(fields[i]);
                else
                    *doubles[i - 4] = std::stod(fields[i]);
                // stod accepts "nan" without throwing, so it needs its own test. Without it, a NaN
                // qem would fail the comparison with 0 below and drop the row silently, and a NaN
                // linear distance would be kept.
                if (i >= 4 && std::isnan(*doubles[i - 4])) {
                    return errorKey(number, LineFault::BadField, FieldFault::NaN, columns[i], fields[i], 0);
                }
            } catch (const std::invalid_argument&) {
                return errorKey(number, LineFault::BadField, FieldFault::NotANumber, columns[i], fields[i], 0);
            } catch (const std::out_of_range&) {
                return errorKey(number, LineFault::BadField, FieldFault::OutOfRange, columns[i], fields[i], 0);
            }
        }
        // Rows with a distance of 0 or less are dropped only after all six fields have converted,
        // so "1,2,3,4,0,abc" is still an error in the linear column.
        if (row.qemDistance > 0) rows += rowKey(row);
    }
    return rows;
}

// The count, the line, the column, the ignored text and the value used all go into the key, so the
// notes of two reads match only if all five agree.
std::string notesKey(const IgnoredTextNotes& notes) {
    return "notes " + std::to_string(notes.count) + " line " + std::to_string(notes.line) + " " + notes.column + " [" +
           notes.text + "] " + notes.valueUsed;
}

// Rows or the error, then the notes, as read with the given block size and threads.
std::string blockwiseGraph(const std::string& path, std::size_t blockSize, unsigned threads = 1,
                           std::string* notesText = nullptr, std::size_t maxLine = defaultMaxLineBytes) {
    // Declared outside the try block, so that the notes taken before an error can still be put
    // into notesText after it.
    IgnoredTextNotes notes;
    std::string rows;
    try {
        // The callback can be called several times, each with n rows. They are appended in the
        // order they arrive, so blocks delivered out of file order would make the comparison fail.
        readGraphRows(path, ReadOptions{blockSize, threads, &notes, maxLine},
                      [&rows](const DistanceRow* block, std::size_t n) {
                          for (std::size_t i = 0; i < n; ++i) rows += rowKey(block[i]);
                      });
    } catch (const InputError& error) {
        // Replaces the rows delivered before the error instead of adding to them, because
        // lineByLineGraph also returns the error key alone.
        rows = errorKey(error);
    }
    if (notesText != nullptr) *notesText = notesKey(notes);
    return rows;
}

// Makes NULs, carriage returns and line feeds visible in failure messages. A line feed is written
// as \n and then as a real line break, so the file's lines stay apart.
std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\0')
            out += "\\0";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n\n";
        else
            out += c;
    }
    return out;
}

// The small sizes cut inside numbers, between a carriage return and its line feed, and inside the
// three-byte mark at the start of a file. 4096 is larger than any text given to
// expectLikeLineByLine, so such a text fits in one block.
const std::vector<std::size_t> blockSizes = {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64, 100, 4096};

struct csv_reader_blocks : ::testing::Test {
    ScratchDirectory dir;
    // Numbers the files, so that each write gets a new name and the plain and compressed variants
    // of one text exist side by side.
    int files = 0;
    std::string write(const std::string& text) {
        const auto path = dir.path / ("file" + std::to_string(files++) + ".csv");
        writeTextFile(path, text);
        return path.string();
    }
    // Rows and errors are checked against the separate line-by-line reader above. The notes have
    // no such model: they are checked against one read of the plain file with the default block
    // size and one thread.
    void expectLikeLineByLine(const std::string& content, std::size_t maxLine = defaultMaxLineBytes) {
        const std::string expected = lineByLineGraph(content, maxLine);
        const std::string path = write(content);
        std::string expectedNotes;
        // Only the notes of this read are wanted; its rows are dropped, since the loops below
        // compare rows with the model for each combination.
        blockwiseGraph(path, defaultReadBlockSize, 1, &expectedNotes, maxLine);
        const std::string variants[] = {path, write(gzipped(content)), write(gzipped(content, true)),
                                        write(zstdCompressed(content))};
        // Parallel to variants: index f names the compression of the file at the same index, so
        // both lists must change together. Index 0 has to stay the plain file because of the test
        // of f below.
        const char* const kinds[] = {"plain", "gzip", "gzip, two members", "zstd"};
        for (std::size_t f = 0; f < 4; ++f) {
            for (const std::size_t blockSize : blockSizes) {
                for (const unsigned threads : {1u, 2u, 4u}) {
                    // The plain file is read with 1, 2 and 4 threads and the three compressed ones
                    // with 1 and 2, which makes 9 reads for each of the 13 block sizes, or 117 for
                    // each text.
                    if (f > 0 && threads == 4) continue;  // compression and threads are independent
                    std::string notes;
                    // EXPECT rather than ASSERT lets the loops go on, so a failure shows which of
                    // the combinations are affected.
                    EXPECT_EQ(blockwiseGraph(variants[f], blockSize, threads, &notes, maxLine), expected)
                        << kinds[f] << ", block size " << blockSize << ", threads " << threads << ", file:\n"
                        << shown(content);
                    EXPECT_EQ(notes, expectedNotes)
                        << kinds[f] << ", block size " << blockSize << ", threads " << threads << ", file:\n"
                        << shown(content);
                }
            }
        }
    }
};

TEST_F(csv_reader_blocks, ChosenFilesReadAsLineByLine) {
    const std::string header = "x1,y1,x2,y2,qem,linear\n";
    // 514 bytes with the line feed, so even blocks of 100 bytes cut it several times. The 300
    // zeros and the 200 spaces put those cuts inside a number and inside leading white space, yet
    // the values are still 1.5 and 7.
    const std::string longLine = "1,2,3,4," + std::string(300, '0') + "1.5," + std::string(200, ' ') + "7\n";
    const std::vector<std::string> contents = {
        "",
        "x1,y1,x2,y2,qem,linear",
        header,
        header + "1,2,3,4,0.5,7.25",
        header + "1,2,3,4,0.5,7.25\n",
        header + "1,2,3,4,0.5,7.25\r\n5,6,7,8,1e3,2\r\n",
        header + "1,2,3,4,0.5,7.25\n\n",
        header + "1,2,3,4,0.5,7.25\n\r\n5,6,7,8,1,2\n",
        header + "1,2,3,4,0.5,7.25\n\r",
        "\xEF\xBB\xBFx1,y1,x2,y2,qem,linear\r\n1,2,3,4,0.5,7.25\r\n",
        "\n1,2,3,4,0.5,7.25\n",
        header + "1,2,3,4,0.5,7.25,9,10\n 1 , 2 , 3.9 , 4 , 0.5 , 7.25 \n",
        header + "1,2,3,4,0,7.25\n1,2,3,4,-0.5,7.25\n1,2,3,4,nan,1\n1,2,3,4,0.5,nan\n",
        header + "1\0,2,3,4,0.5\0x,7.25\0\n\0,2,3,4,1,1\n"s,
        header + longLine + longLine + "9,9,9,9,2,2",
        header + "1,2,3,4,0.5\n",
        header + "1,2,3,4,0.5,7.25\n1,2,3,4,0.5,7.25\n1,2,3,4,0.5,abc\n",
        header + "1,2,3,4,0.5,7.25\n2147483648,2,3,4,0.5,7.25\n",
        header + "1,2,3,4,0,abc\n",
        // Plain-looking fields at the edges of the one-pass form.
        header + "-0,0,-1,1,-0.0,-0\n1,2,3,4,1.,2.\n1,2,3,4,.5,7\n1,2,3,4,+1,7\n",
        header + "123456789,-123456789,1234567890,2,1,1\n999999999,1,2,3,1,1\n",
        header + "1,2,3,4,1234567890123456,9007199254740992\n1,2,3,4,9007199254740993,1.000000000000001\n",
        header + "1,2,3,4,12345678901234567,0.12345678901234567\n1,2,3,4,1e3,2E-3\n",
        header + "1,2,3,4,0.5,7.25 \n1,2,3,4,0.5 ,7\n1,2,3,4,0.5,7\r\r\n1, 2,3,4,0.5,7\n",
        header + "1,2,3,4,0.5x,7\n1.5,2,3,4,0.5,7\n1,2,3,4,0.5,7.25abc\n",
        header + "1,2,3,4,0.5,7\n\n\r\n",
        header + "1,2,3,4,0.5,7\n\n\r\n1,2,3,4,0.5,7\n",
        header + "1,2,3,4,0.5,7\n,,,,,\r\n , \t\n",
        header + "1,2,3,4,0.5,7\n,,,,,\n1,2,3,4,0.5,7\n",
    };
    for (const std::string& content : contents) expectLikeLineByLine(content);
}

// Lines past the longest line allowed stop the read at that line, whatever
// the block size, the threads and the compression; blank lines before them
// come first.
TEST_F(csv_reader_blocks, LongLinesStopTheReadAsLineByLine) {
    // The header is 22 bytes, so it passes the limit of 25 used below, and so does the 16-byte
    // data line.
    const std::string header = "x1,y1,x2,y2,qem,linear\n";
    const std::vector<std::string> contents = {
        header + "1,2,3,4,0.5,7.25\n" + std::string(40, '1') + "\n1,2,3,4,0.5,7.25\n",
        header + "1,2,3,4,0.5,7.25\n" + std::string(40, ' '),
        header + "1,2,3,4,0.5,7.25\n\n" + std::string(40, '1'),
        header + "1,2,3,4,0.5,7.25,9999999999999999999\n",
        std::string(40, 'h') + "\n1,2,3,4,0.5,7.25\n",
        header + "1,2,3,4,0.5,7.25\n1,2,3,4,0.5,oops\n" + std::string(400, '\0'),
        std::string(400, '\0'),
    };
    for (const std::string& content : contents) expectLikeLineByLine(content, 25);
}

// Files put together from random line shapes and line ends, so that line feeds
// and carriage returns fall at every offset of the small blocks.
TEST_F(csv_reader_blocks, RandomFilesReadAsLineByLine) {
    // The order matters: the first ten shapes, 0 to 9, are read without an error, though 4 and 5
    // are then dropped for their distance, and 10 to 13 fail. A new shape must go into the right
    // group, or the 10 in the loop below must change.
    const std::vector<std::string> shapes = {
        "1,2,3,4,0.5,7.25",
        "10,20,30,40,123.456,789.012",
        "-5,6,-7,8,1e-3,2E+3",
        " 1, 2,3.9,4, .5,7.",
        "1,2,3,4,0,1",
        "1,2,3,4,-1,1",
        "1,2,3,4,0x1p3,inf",
        "1,2,3,4,0.5,7.25,9",
        "2147483647,-2147483648,0,0,1,1",
        "1,2,3,4," + std::string(40, '9') + ",1",
        "1,2,3,4,5e-400,1",
        "1,2,3,4,1,x",
        "1,2,3",
        "x,1,2,3,4,5",
    };
    // The seed is fixed and the generator's sequence is laid down by the standard, so a failure
    // comes back on the next run. Plain remainders are used since the results of the library's
    // distributions may differ between implementations.
    std::mt19937 random(12345);
    for (int file = 0; file < 60; ++file) {
        // A header of 1 byte or of 22 shifts all later lines to other offsets within the blocks.
        std::string content = random() % 4 == 0 ? "h" : "x1,y1,x2,y2,qem,linear";
        const int lines = static_cast<int>(random() % 30);
        for (int i = 0; i < lines; ++i) {
            // The line end goes before each line, not after it, so the text has no final line feed
            // until the step after the loop adds one to about half of the files.
            content += random() % 3 == 0 ? "\r\n" : "\n";
            // Lines that fail are rare, so that most files are read to their end.
            std::size_t shape = random() % shapes.size();
            // Three in four of the failing picks become shape 0. With 4 failing shapes out of 14,
            // about one line in 14 still fails.
            if (shape >= 10 && random() % 4 != 0) shape = 0;
            content += shapes[shape];
        }
        if (random() % 2 == 0) content += "\n";
        expectLikeLineByLine(content);
    }
}

// A file of several default blocks, read with the default block size: every
// row is found, and an error on the last line names its exact line number.
TEST_F(csv_reader_blocks, FileOfSeveralBlocksReadsEveryRow) {
    std::mt19937 random(99);
    std::string content = "x1,y1,x2,y2,qem,linear\n";
    DistanceRows expected;
    char buffer[128];
    // The text grows to at least three full default blocks and a remainder, so lines straddle the
    // ends of real-sized blocks.
    while (content.size() < 3 * defaultReadBlockSize + 12345) {
        DistanceRow row;
        row.from = {static_cast<int>(random() % 5000), static_cast<int>(random() % 5000)};
        row.to = {static_cast<int>(random() % 5000) - 2500, static_cast<int>(random() % 5000)};
        // The added 0.001 keeps the distance above 0. A row with 0 would be dropped by the reader
        // and the row counts would no longer match.
        row.qemDistance = static_cast<double>(random() % 10000000) / 1000.0 + 0.001;
        row.linearDistance = static_cast<double>(random()) / 7.0;
        // 17 significant digits are enough to get the same double back from the text, which the
        // exact comparison through rowKey relies on.
        std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d,%.17g,%.17g%s", row.from.x, row.from.y, row.to.x, row.to.y,
                      row.qemDistance, row.linearDistance, random() % 2 == 0 ? "\r\n" : "\n");
        content += buffer;
        expected.push_back(row);
    }
    const std::string good = write(content);
    const DistanceRows rows = read_csv(good);
    // Must stop the test on failure, because the loop below uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rowKey(rows[i]), rowKey(expected[i])) << "row " << i;
    }

    // The same rows through the parallel reader, from plain and compressed files.
    std::string expectedKeys;
    for (const DistanceRow& row : expected) expectedKeys += rowKey(row);
    for (const std::string& path : {good, write(gzipped(content)), write(zstdCompressed(content))}) {
        for (const unsigned threads : {2u, 4u}) {
            // A quarter of the default block size cuts the text into at least 12 blocks, so there
            // is work to share between four threads.
            EXPECT_EQ(blockwiseGraph(path, defaultReadBlockSize / 4, threads), expectedKeys) << threads << " threads";
        }
    }

    // The content ends with a line feed, so the bad text is a line of its own: the header, then N
    // rows, then line N + 2. It has no line feed itself, so the error is in an unfinished last
    // line.
    const std::string bad = write(content + "1,2,3,4,0.5,oops");
    for (const unsigned threads : {2u, 4u}) {
        EXPECT_EQ(blockwiseGraph(bad, defaultReadBlockSize / 4, threads),
                  errorKey(expected.size() + 2, LineFault::BadField, FieldFault::NotANumber, "linear", "oops", 0))
            << threads << " threads";
    }
    try {
        read_csv(bad);
        // Without this the test would pass when read_csv returns normally, as the checks in the
        // handler would not run.
        ADD_FAILURE() << "no InputError was thrown";
    } catch (const InputError& error) {
        EXPECT_EQ(error.line, expected.size() + 2);
        EXPECT_EQ(error.column, "linear");
        EXPECT_EQ(error.text, "oops");
    }
}

TEST_F(csv_reader_blocks, BoundaryFilesReadAlikeForEveryBlockSize) {
    const std::vector<std::string> contents = {
        "x,y\n3,4\n5,6",
        "x,y\r\n3,4,5\r\n-7,8\r\n",
        "\xEF\xBB\xBFx,y\n1,2\n" + std::string(50, ' ') + "3,4\n",
    };
    // Entry c belongs to contents[c]. The extra field in "3,4,5" is ignored, and the 50 spaces
    // before the 3 are skipped even when they fill whole blocks.
    const std::vector<std::vector<std::pair<int, int>>> expected = {
        {{3, 4}, {5, 6}},
        {{3, 4}, {-7, 8}},
        {{1, 2}, {3, 4}},
    };
    for (std::size_t c = 0; c < contents.size(); ++c) {
        const std::string path = write(contents[c]);
        for (const std::size_t blockSize : blockSizes) {
            std::vector<std::pair<int, int>> points;
            for (const Point& p : read_csv_boundary_in_blocks(path, blockSize)) points.emplace_back(p.x, p.y);
            EXPECT_EQ(points, expected[c]) << "file " << c << ", block size " << blockSize;
        }
    }
    const std::string blankBeforeData = write("x,y\n1,2\n\n\n3,4\n");
    for (const std::size_t blockSize : blockSizes) {
        try {
            read_csv_boundary_in_blocks(blankBeforeData, blockSize);
            ADD_FAILURE() << "no InputError was thrown, block size " << blockSize;
        } catch (const InputError& error) {
            EXPECT_EQ(error.line, 3u) << "block size " << blockSize;
            EXPECT_EQ(error.lineFault, LineFault::Blank) << "block size " << blockSize;
        }
    }
}

// A compressed file that is damaged or cut short is an error naming the file,
// never a silent short read, whatever the number of threads.
TEST_F(csv_reader_blocks, DamagedOrTruncatedCompressedFilesAreErrors) {
    std::string content = "x1,y1,x2,y2,qem,linear\n";
    // The text is over 300,000 bytes, many times the 4096-byte block used below, and its changing
    // numbers keep the compressed forms long enough for a cut or a flip to fall well inside the
    // data.
    for (int i = 0; i < 20000; ++i) content += std::to_string(i % 97) + ",1,2,3," + std::to_string(i + 1) + ".5,7\n";
    const std::string gz = gzipped(content);
    const std::string zst = zstdCompressed(content);
    std::string flippedGz = gz;
    // The exclusive or with 0x55 inverts four bits, so the byte is different whatever it was
    // before.
    flippedGz[gz.size() / 2] = static_cast<char>(flippedGz[gz.size() / 2] ^ 0x55);
    std::string flippedZst = zst;
    flippedZst[zst.size() / 2] = static_cast<char>(flippedZst[zst.size() / 2] ^ 0x55);
    // A gzip member ends with 8 bytes of checksum and length, so cutting 9 also takes the last
    // byte of the compressed data. Two bytes are just enough for the gzip magic number. Bytes
    // after a complete member count as damage, not as something to skip.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {gz.substr(0, gz.size() - 9), "the gzip data end in the middle of a member (the file is truncated)"},
        {gz.substr(0, 2), "the gzip data end in the middle of a member (the file is truncated)"},
        {flippedGz, "the gzip data are damaged"},
        {gz + "trailing junk", "the gzip data are damaged"},
        {zst.substr(0, zst.size() - 5), "the zstd data end in the middle of a frame (the file is truncated)"},
        {flippedZst, "the zstd data are damaged"},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.bytes);
        for (const unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.message) + ", threads " + std::to_string(threads));
            try {
                readGraphRows(path, ReadOptions{4096, threads, nullptr}, [](const DistanceRow*, std::size_t) {});
                ADD_FAILURE() << "no InputError was thrown";
            } catch (const InputError& error) {
                EXPECT_EQ(error.lineFault, LineFault::Damaged);
                // rfind with position 0 can match only at the start, so this requires the message
                // to begin with the path and the expected text, and leaves open what follows.
                EXPECT_EQ(describeInputError(error).rfind(path + ": " + c.message, 0), 0u) << describeInputError(error);
            }
        }
    }
}

}  // namespace

namespace {

// A zstd skippable frame (magic 0x184D2A5n, little-endian) holding payload.
std::string skippableFrame(unsigned magicLow, const std::string& payload) {
    // magicLow must be from 0 to 15: it fills the low half of the first byte, so 0xa gives 0x5a.
    std::string frame = {static_cast<char>(0x50 | magicLow), '\x2a', '\x4d', '\x18'};
    const auto size = static_cast<std::uint32_t>(payload.size());
    // The length follows in four bytes, lowest first: a payload of 19 bytes gives 13 00 00 00 in
    // hexadecimal.
    for (int i = 0; i < 4; ++i) frame += static_cast<char>((size >> (8 * i)) & 0xff);
    return frame + payload;
}

std::string readFailure(const std::string& path) {
    try {
        readGraphRows(path, ReadOptions{}, [](const DistanceRow*, std::size_t) {});
    } catch (const InputError& error) {
        return describeInputError(error);
    }
    // An empty result means the read succeeded, so a test that expects a message fails instead of
    // passing unnoticed.
    return "";
}

}  // namespace

TEST_F(csv_reader_blocks, ZstdDataStartingWithASkippableFrameAreRecognised) {
    const std::string content = "x1,y1,x2,y2,qem,linear\n1,2,3,4,0.5,7.25\n5,6,7,8,1,2\n";
    const std::string expected = lineByLineGraph(content);
    // The first, a middle and the last of the sixteen values.
    for (const unsigned low : {0x0u, 0xau, 0xfu}) {
        SCOPED_TRACE(static_cast<int>(low));
        const std::string data = skippableFrame(low, "metadata, not rows\n") + zstdCompressed(content);
        EXPECT_EQ(blockwiseGraph(write(data), defaultReadBlockSize), expected);
        // Blocks of 3 bytes are shorter than the four-byte magic number, and the rows must still
        // come out the same.
        EXPECT_EQ(blockwiseGraph(write(data), 3), expected);
    }
    // Only the sixteen skippable magic numbers count: a file starting with
    // other bytes is plain text, here a header line.
    EXPECT_EQ(blockwiseGraph(write("\x60\x2a\x4d\x18\n1,2,3,4,0.5,7.25\n"), defaultReadBlockSize),
              rowKey({{1, 2}, {3, 4}, 0.5, 7.25}));
}

TEST_F(csv_reader_blocks, AZstdWindowLargerThanTheDecoderAllowsIsNamedWithItsSize) {
    // A frame header without a content size whose window descriptor asks for
    // 2^30 bytes (exponent 20, mantissa 0), then an empty raw last block.
    const std::string frame("\x28\xb5\x2f\xfd\x00\xa0\x01\x00\x00", 9);
    const std::string path = write(frame);
    // The window is 2^(10 + 20) bytes, eight times the 128 MiB allowed.
    EXPECT_EQ(readFailure(path), path +
                                     ": the zstd data need a window of 1 GiB of memory to decompress, more than "
                                     "the 128 MiB this reader allows; compress the file again without a long "
                                     "window (for example without --long, or with --long=27 at most)");
    // The same after a whole frame of rows.
    const std::string second = write(zstdCompressed("h\n1,2,3,4,0.5,7.25\n") + frame);
    // The first frame is within the limit, so the size of the window has to be checked again when
    // the second frame starts.
    EXPECT_NE(readFailure(second).find("need a window of 1 GiB"), std::string::npos) << readFailure(second);
}

// Compressed data that decompress to an endless line stop at the limit
// without decompressing the rest.
TEST_F(csv_reader_blocks, CompressedDataOfOneEndlessLineStopAtTheLimit) {
    // 8 MiB without a line feed, eight times the longest line allowed. NULs do not count as blank,
    // and they compress to very little.
    const std::string zeros(8 << 20, '\0');
    for (const std::string& data : {zstdCompressed(zeros), gzipped(zeros)}) {
        const std::string path = write(data);
        EXPECT_EQ(readFailure(path), path +
                                         ", line 1: the line is longer than 1 MiB without a line end; a line of "
                                         "this file holds 6 short fields (x1, y1, x2, y2, qem, linear), so this "
                                         "is not such a file");
    }
}
