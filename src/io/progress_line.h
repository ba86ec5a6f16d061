// How the console shows a run's notices and progress lines: the dialogue's text, byte for byte.
#pragma once

#include <array>
#include <chrono>
#include <ostream>
#include <string>

#include "model/run_events.h"

inline constexpr const char* pairQueueLabel = "\rReading Graph - Percent Complete: ";
inline constexpr const char* pairQueueBoundaryLabel = "\rReading Graph and Bounds - Percent Complete: ";
inline constexpr const char* searchLabel = "\rOptimizing Sensor Placement - Percent Complete: ";

inline constexpr const char* readingFilesNotice = "Reading files. Please be patient.";
inline constexpr const char* readingGraphNotice =
    "Reading graph. This step may take several minutes. Want to speed up? Add a boundary file.";
inline constexpr const char* searchStartNotice =
    "Starting TRELK algorithm. This program may take upwards of several hours to run. "
    "Please remain patient.";

// Writes label, value and "%" (no line end) and flushes, but only when the
// shown value is whole; the label's carriage return rewrites the same line.
void writeProgress(std::ostream& out, const char* label, double shownValue);

// How progress lines appear on a stream. The front end sets it on the stream
// itself (a terminal or not), and the console's events read it from there.
enum class ProgressStyle : long {
    everyRewrite = 0,   // every rewrite is written, as a terminal shows it
    eachValueOnce = 1,  // a rewrite with the same text as the one before is left out (files, pipes)
};

void setProgressStyle(std::ostream& out, ProgressStyle style);
ProgressStyle progressStyle(std::ostream& out);

// The label of a stage's progress line on the console; nullptr for the
// stages that show none (the optimiser's progress is not text).
const char* progressLabel(RunStage stage, const char* detail);

// The console text of the notices and of the queue's and the search's
// progress lines, on one stream in its style. The same bytes as writeProgress
// without a system call for each: the text of every whole percentage is made
// once per line, and the stream is flushed at most every flushInterval (the
// next notice flushes the rest).
class ConsoleText : public RunEvents {
public:
    explicit ConsoleText(std::ostream& out);

    void notice(RunNotice notice) override;
    void progress(RunStage stage, double percent, const char* detail) override;

private:
    std::ostream& out_;
    ProgressStyle style_;
    const char* label_ = nullptr;  // the line whose texts are made
    std::array<std::string, 101> texts_;
    std::chrono::steady_clock::time_point lastFlush_;
    bool anyShown_ = false;
    double lastShown_ = 0.0;
};

inline constexpr std::chrono::milliseconds progressFlushInterval{40};
