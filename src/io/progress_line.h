// The progress line that long stages rewrite in place on the console.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "model/error.h"
#include "model/run_stage.h"

inline constexpr const char* pairQueueLabel = "\rReading Graph - Percent Complete: ";
inline constexpr const char* pairQueueBoundaryLabel = "\rReading Graph and Bounds - Percent Complete: ";
inline constexpr const char* searchLabel = "\rOptimizing Sensor Placement - Percent Complete: ";

// The completion percentage to the nearest tenth, halves away from zero.
double shownPercent(double percent);

// Writes label, value and "%" (no line end) and flushes, but only when the
// shown value is whole; the label's carriage return rewrites the same line.
void writeProgress(std::ostream& out, const char* label, double shownValue);

// How the stages' progress lines appear on a stream. The run driver sets it
// on the stream itself, so the stages only ever see an ostream.
enum class ProgressStyle : long {
    everyRewrite = 0,   // every rewrite is written, as a terminal shows it
    eachValueOnce = 1,  // a rewrite with the same text as the one before is left out (files, pipes)
};

// Receives each new whole progress value, with the stage it measures, instead of the stream.
using ProgressObserver = std::function<void(RunStage stage, double shownValue)>;

void setProgressStyle(std::ostream& out, ProgressStyle style);
ProgressStyle progressStyle(std::ostream& out);
// The observer must outlive every progress line started on out; nullptr removes it.
void setProgressObserver(std::ostream& out, const ProgressObserver* observer);

// Thrown by showProgress once the stop flag set on its stream is set: a
// caller that is not the console ends a long stage this way.
struct ProgressStopped : RunInterrupted {};

// The flag must outlive every progress line started on out; nullptr removes it.
void setProgressStopFlag(std::ostream& out, const std::atomic<bool>* stop);

// The same bytes as writeProgress, without a system call for each: the text of
// every whole percentage is made once, and the stream is flushed at most every
// flushInterval. The next message line (written with std::endl) flushes the rest.
struct ProgressLine {
    std::ostream* out = nullptr;
    const char* label = "";
    RunStage stage = RunStage::starting;
    std::array<std::string, 101> texts;
    std::chrono::steady_clock::time_point lastFlush;
    ProgressStyle style = ProgressStyle::everyRewrite;
    const ProgressObserver* observer = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool anyShown = false;
    double lastShown = 0.0;
};

inline constexpr std::chrono::milliseconds progressFlushInterval{40};

// label is the console text before the value; stage is what an observer is told.
ProgressLine startProgressLine(std::ostream& out, const char* label, RunStage stage);
// Throws ProgressStopped when the line's stop flag is set.
void showProgress(ProgressLine& line, double shownValue);
