// The run summary: which record is reported, the console text, results.txt,
// and the message when the file cannot be opened.
#include "io/run_summary.h"
#include "run/run_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/lost_outputs.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Runs each test inside its own empty working directory.
struct run_summary : ::testing::Test {
    // Members are built in declaration order and destroyed in reverse, so the directory exists
    // before inDirectory enters it and the scope ends before the directory goes. Swapped, dir.path
    // would be read before dir is built.
    ScratchDirectory dir;
    WorkingDirectoryScope inDirectory{dir.path};
};

// The lists run in parallel: index i of each belongs to the same record, so callers pass lists of
// equal length.
SearchHistory historyOf(std::vector<double> maxima, std::vector<double> seconds, std::vector<double> means,
                        std::vector<PointList> placements) {
    SearchHistory history;
    // The maxima are appended, so anything a new SearchHistory already holds in this list stays in
    // front, while the other three lists are replaced whole.
    history.maxOverlapHistory.insert(history.maxOverlapHistory.end(), maxima.begin(), maxima.end());
    history.elapsedSecondsHistory = std::move(seconds);
    history.meanOverlapHistory = std::move(means);
    history.placementHistory = std::move(placements);
    return history;
}

// Each point gives one line with its own line end, and an empty list gives an empty string.
std::string locationsText(const PointList& locations) {
    std::string text;
    for (const Point& p : locations) text += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")\n";
    return text;
}

// The numbers come in as text, so each test spells out the exact digits it expects. locations must
// carry its own line ends; when it is empty, the heading is the last line.
std::string summaryLines(const std::string& max, const std::string& ms, const std::string& mean,
                         const std::string& locations) {
    return "Maximum Pairwise overlap (decimal):\n" + max + "\nProcessing Time (ms):\n" + ms +
           "\nMean Pairwise overlap (decimal, reject if >= 0.25):\n" + mean + "\nRecommended sensor locations:\n" +
           locations;
}

}  // namespace

// The record before the last is reported, but the time comes from the last: 3.5 s gives 3500 ms,
// where the second record's own 2.0 s would give 2000.
TEST(run_summary_select, ThreeRecordsReportRecordTwoWithTheTimeOfRecordThree) {
    const PointList first{{1, 1}, {2, 2}};
    const PointList second{{3, 3}, {4, 4}};
    const PointList third{{5, 5}, {6, 6}};
    const auto report =
        selectRunReport(historyOf({0.5, 0.25, 0.75}, {1.0, 2.0, 3.5}, {0.4, 0.2, 0.6}, {first, second, third}));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->maxOverlap, 0.25);
    EXPECT_EQ(report->meanOverlap, 0.2);
    EXPECT_EQ(locationsText(report->locations), locationsText(second));
    EXPECT_EQ(report->processingMilliseconds, 3500);
}

TEST(run_summary_select, TwoRecordsReportRecordOneNotTheSeed) {
    const PointList first{{1, 1}, {2, 2}};
    const PointList second{{3, 3}, {4, 4}};
    const auto report = selectRunReport(historyOf({0.3, 0.9}, {0.5, 0.75}, {0.1, 0.9}, {first, second}));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->maxOverlap, 0.3);
    EXPECT_EQ(report->meanOverlap, 0.1);
    EXPECT_EQ(locationsText(report->locations), locationsText(first));
    EXPECT_EQ(report->processingMilliseconds, 750);
}

// A lone record has none before it, so it is reported itself with its own time, 0.25 s or 250 ms.
TEST(run_summary_select, OneRecordIsReportedAndNoRecordGivesNothing) {
    const PointList only{{7, -7}, {8, 8}};
    const auto report = selectRunReport(historyOf({1.0}, {0.25}, {1.0}, {only}));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->maxOverlap, 1.0);
    EXPECT_EQ(report->meanOverlap, 1.0);
    EXPECT_EQ(locationsText(report->locations), locationsText(only));
    EXPECT_EQ(report->processingMilliseconds, 250);

    EXPECT_FALSE(selectRunReport(SearchHistory{}).has_value());
}

TEST_F(run_summary, ConsoleAndFileShowTheSameNumbersInDefaultFormat) {
    // Overlaps print with six significant digits, so 1/3 shows as 0.333333 and 1234567 as
    // 1.23457e+06. Milliseconds are cut towards zero: 0.0019 s is 1.9 ms and prints 1, while
    // -0.0019 s prints -1 where rounding down would give -2.
    const struct {
        double max;
        double seconds;
        double mean;
        PointList locations;
        std::string expected;
    } cases[] = {
        {1.0, 0.0019, 0.25, {{-3, 5}, {0, 7}}, summaryLines("1", "1", "0.25", "(-3, 5)\n(0, 7)\n")},
        {1.0 / 3.0,
         2.0,
         5e-05,
         {{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
         summaryLines("0.333333", "2000", "5e-05", "(2147483647, -2147483648)\n")},
        {0.0, -0.0019, 0.125, {{1, 2}}, summaryLines("0", "-1", "0.125", "(1, 2)\n")},
        {0.5, 3723.4567, 2.0 / 3.0, {}, summaryLines("0.5", "3723456", "0.666667", "")},
        {1234567.0, 1e-9, 0.1, {{0, 0}}, summaryLines("1.23457e+06", "0", "0.1", "(0, 0)\n")},
    };
    for (const auto& k : cases) {
        // Where the maximum is 1 or 1234567, the second record's 0.9 is lower, yet the first is
        // still expected: position decides, not the smallest overlap.
        SCOPED_TRACE(k.expected);
        // Two records: the first is reported, the second gives the time.
        const SearchHistory history =
            historyOf({k.max, 0.9}, {99.0, k.seconds}, {k.mean, 0.8}, {k.locations, {{9, 9}}});
        std::ostringstream out;
        std::ostringstream err;
        bool fileWritten = false;
        const auto report = reportRunSummary(history, out, err, fileWritten);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(out.str(), "\n" + k.expected);
        EXPECT_EQ(err.str(), "");
        EXPECT_TRUE(fileWritten);
        // The cases share one results.txt, so each run must also replace the file of the run
        // before.
        EXPECT_EQ(readTextFile("results.txt"), k.expected);
        EXPECT_EQ(locationsText(report->locations), locationsText(k.locations));
    }
}

TEST_F(run_summary, ExistingResultsFileIsReplaced) {
    // The old content is far longer than the new summary, so a write that did not truncate the
    // file would leave a tail of x characters.
    writeTextFile("results.txt", std::string(4000, 'x') + "\nold line\n");
    std::ostringstream out;
    std::ostringstream err;
    bool fileWritten = false;
    reportRunSummary(historyOf({0.5, 0.75}, {0.0, 0.0}, {0.25, 0.75}, {{{1, 2}}, {{3, 4}}}), out, err, fileWritten);
    EXPECT_TRUE(fileWritten);
    EXPECT_EQ(readTextFile("results.txt"), summaryLines("0.5", "0", "0.25", "(1, 2)\n"));
    EXPECT_EQ(out.str(), "\n" + readTextFile("results.txt"));
}

TEST_F(run_summary, UnopenableResultsFileGivesOneErrorLineAndTheFullConsoleSummary) {
    // A directory under that name makes opening for writing fail whatever rights the user has.
    fs::create_directory("results.txt");
    std::ostringstream out;
    std::ostringstream err;
    // Starts as true, so the false checked below must have been set by the call.
    bool fileWritten = true;
    const auto report =
        reportRunSummary(historyOf({0.5, 0.75}, {0.0, 0.0}, {0.25, 0.75}, {{{1, 2}}, {{3, 4}}}), out, err, fileWritten);
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(fileWritten);
    EXPECT_EQ(out.str(), "\n" + summaryLines("0.5", "0", "0.25", "(1, 2)\n"));
    EXPECT_EQ(err.str(), "Error opening file results.txt\nError: is a directory\n");
    EXPECT_TRUE(fs::is_directory("results.txt"));
}

TEST_F(run_summary, WriteResultsToFileTakesAnyPath) {
    std::ostringstream err;
    EXPECT_TRUE(writesAll(err, [&] { write_results_to_file("named.txt", 0.5, -7, 0.25, {{-3, 5}}); }));
    EXPECT_EQ(readTextFile("named.txt"), summaryLines("0.5", "-7", "0.25", "(-3, 5)\n"));
    EXPECT_EQ(err.str(), "");

    const std::string directory = (dir.path / "sub").string();
    fs::create_directory(directory);
    EXPECT_FALSE(writesAll(err, [&] { write_results_to_file(directory, 0.5, 1, 0.25, {{-3, 5}}); }));
    EXPECT_EQ(err.str(), "Error opening file " + directory + "\nError: is a directory\n");

    // A new stream is needed because err still holds the message about the directory.
    std::ostringstream missingErr;
    const std::string missing = (dir.path / "no-such-dir" / "results.txt").string();
    EXPECT_FALSE(writesAll(missingErr, [&] { write_results_to_file(missing, 0.5, 1, 0.25, {}); }));
    EXPECT_EQ(missingErr.str(), "Error opening file " + missing + "\nError: no such file or directory\n");
}

TEST_F(run_summary, EmptyHistoryPrintsAndWritesNothing) {
    std::ostringstream out;
    std::ostringstream err;
    bool fileWritten = true;
    EXPECT_FALSE(reportRunSummary(SearchHistory{}, out, err, fileWritten).has_value());
    EXPECT_FALSE(fileWritten);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(fs::exists("results.txt"));
}
