// How a progress line appears on a stream (every rewrite or each value once), what callbacks receive of it,
// and how a stop request ends a stage.
#include "io/progress_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/status_line.h"
#include "run/run_context.h"

namespace {

// Values as a stage produces them: repeats, fractions that are not shown, repeats again.
const double values[] = {0.0, 0.0, 0.4, 1.0, 1.0, 1.0, 2.5, 2.0, 100.0, 100.0};

void report(RunEvents& events) {
    StageProgress progress = startStageProgress(events, RunStage::searching);
    for (const double value : values) reportProgress(progress, value);
}

std::string shown(std::ostringstream& out) {
    ConsoleText console(out);
    report(console);
    out.flush();
    return out.str();
}

// Builds the expected text from whole percents: 2 becomes the label followed by "2%", with no
// decimals.
std::string texts(std::initializer_list<int> percents) {
    std::string text;
    for (const int p : percents) text += std::string(searchLabel) + std::to_string(p) + "%";
    return text;
}

}  // namespace

TEST(ProgressLine, AStreamShowsEveryRewriteOrEachValueOnce) {
    std::ostringstream terminal;
    // Of the ten values, 0.4 and 2.5 are not whole and are left out; the other eight appear,
    // repeats included.
    EXPECT_EQ(shown(terminal), texts({0, 0, 1, 1, 1, 2, 100, 100}));

    std::ostringstream piped;
    setProgressStyle(piped, ProgressStyle::eachValueOnce);
    EXPECT_EQ(progressStyle(piped), ProgressStyle::eachValueOnce);
    // Repeats collapse to one showing. The 2.5 between 1.0 and 2.0 leaves no trace, so 2 still
    // counts as new.
    EXPECT_EQ(shown(piped), texts({0, 1, 2, 100}));
    // The style belongs to the stream it was set on.
    std::ostringstream other;
    EXPECT_EQ(progressStyle(other), ProgressStyle::everyRewrite);
}

TEST(ProgressLine, EachNoticeStartsANewLineAndOtherStagesShowNoText) {
    std::ostringstream piped;
    setProgressStyle(piped, ProgressStyle::eachValueOnce);
    ConsoleText console(piped);
    console.notice(RunNotice::readingGraph);
    console.progress(RunStage::buildingQueue, 100.0, queueOfBoundaryPoints);
    console.progress(RunStage::optimising, 50.0, "largest count");
    console.notice(RunNotice::searchStarting);
    console.progress(RunStage::searching, 100.0, nullptr);
    // Piped, the same value is shown again after a notice: it is a new line.
    console.notice(RunNotice::readingFiles);
    console.progress(RunStage::searching, 100.0, nullptr);
    EXPECT_EQ(piped.str(), std::string(readingGraphNotice) + "\n" + pairQueueBoundaryLabel + "100%\n" +
                               searchStartNotice + "\n" + searchLabel + "100%" + readingFilesNotice + "\n" +
                               searchLabel + "100%");
}

TEST(ProgressLine, CallbacksReceiveEachNewValueOnce) {
    std::vector<std::pair<RunStage, double>> seen;
    RunCallbacks callbacks;
    callbacks.onProgress = [&seen](RunStage stage, double value, const char*) { seen.emplace_back(stage, value); };
    report(callbacks);
    const std::vector<std::pair<RunStage, double>> expected = {{RunStage::searching, 0.0},
                                                               {RunStage::searching, 1.0},
                                                               {RunStage::searching, 2.0},
                                                               {RunStage::searching, 100.0}};
    EXPECT_EQ(seen, expected);
}

TEST(ProgressLine, AStopFlagEndsTheStageAtItsNextStepAndStopsNothingWhileClear) {
    std::ostringstream out;
    ConsoleText console(out);
    std::atomic<bool> stop{false};
    StageProgress progress = startStageProgress(console, RunStage::searching);
    progress.stop = &stop;
    reportProgress(progress, 1.0);
    reportProgress(progress, 1.5);
    stop = true;
    EXPECT_THROW(reportProgress(progress, 2.0), ProgressStopped);
    EXPECT_THROW(reportProgress(progress, 2.5), ProgressStopped);  // not whole: still stops
    EXPECT_EQ(out.str(), std::string(searchLabel) + "1%");
    // A stage takes its flag from its events.
    RunCallbacks callbacks;
    callbacks.stopRequested = &stop;
    StageProgress stopped = startStageProgress(callbacks, RunStage::buildingQueue);
    EXPECT_THROW(reportProgress(stopped, 0.0), ProgressStopped);
    EXPECT_NO_THROW(reportProgress(progress = startStageProgress(console, RunStage::searching), 3.0));
}

TEST(StatusLine, ShowsStagePercentAndTimeAndClearsOnlyWhatItDrew) {
    // The percent is shown whole and the time with one decimal, so 3.14 becomes 3.1. A negative
    // percent, as in the next check, means there is none to show and drops that part.
    EXPECT_EQ(statusText("searching for a placement", 42.0, 3.14), "trelk: searching for a placement 42% 3.1 s");
    EXPECT_EQ(statusText("reading the graph file", -1.0, 0.0), "trelk: reading the graph file 0.0 s");

    std::ostringstream off;
    // A disabled line must write nothing at all, not even the erase sequence when cleared, or
    // redirected output would collect control characters.
    StatusLine hidden = startStatusLine(off, false);
    statusStage(hidden, "reading the graph file");
    clearStatusLine(hidden);
    EXPECT_EQ(off.str(), "");

    std::ostringstream on;
    StatusLine status = startStatusLine(on, true);
    statusStage(status, "reading the graph file");
    // Within the redraw interval further values are not drawn.
    statusPercent(status, 5.0);
    statusPercent(status, 6.0);
    clearStatusLine(status);
    clearStatusLine(status);
    const std::string text = on.str();
    // The stage is drawn at once, before any percent is known. The carriage return goes back to
    // the start of the row, and ESC [K erases what a longer earlier text would leave to the right.
    EXPECT_TRUE(text.starts_with("\rtrelk: reading the graph file 0.0 s\x1b[K")) << text;
    EXPECT_EQ(text.find("5%"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\x1b[K\r\x1b[K")) << "cleared once: " << text;
}

// What the log has written so far, read under the lock its thread writes under.
std::string logged(StatusLine& status, const std::ostringstream& out) {
    const std::lock_guard<std::mutex> hold(status.log->mutex);
    return out.str();
}

TEST(StatusLog, WritesNothingOnARunShorterThanItsIntervalAndALineOfTheStatusOnALongerOne) {
    std::ostringstream brief;
    StatusLine quick = startStatusLine(brief, false);
    {
        StatusLog log(quick);
        statusStage(quick, "reading the graph file");
        statusPercent(quick, 50.0);
    }
    EXPECT_EQ(brief.str(), "");
    EXPECT_EQ(quick.log, nullptr);

    std::ostringstream out;
    StatusLine status = startStatusLine(out, false);
    StatusLog log(status, std::chrono::milliseconds(20));
    statusStage(status, "searching for a placement");
    statusPercent(status, 42.0);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((text = logged(status, out)).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whole lines, no terminal controls: "trelk: <stage> 42% <seconds> s".
    ASSERT_TRUE(text.starts_with("trelk: searching for a placement 42% ")) << text;
    EXPECT_TRUE(text.ends_with(" s\n")) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST(StatusLog, ClearingTheStatusHoldsTheNextLineBackAWholeInterval) {
    std::ostringstream out;
    StatusLine status = startStatusLine(out, false);
    StatusLog log(status, std::chrono::seconds(1));
    statusStage(status, "searching for a placement");
    // Messages written more often than the interval: each clear starts it
    // again, so no status line cuts in, though the run lasts longer than it.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
        clearStatusLine(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(logged(status, out), "");
    // Once the messages stop, the status comes back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (logged(status, out).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logged(status, out).starts_with("trelk: searching for a placement ")) << logged(status, out);
}
