// How a run talks to its caller: the events it reports, the stage clock and the warnings given so far.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/run_events.h"
#include "model/run_stage.h"
#include "run/run_report.h"

// Events handed to functions, for callers that want a few of them as values
// (the Python module, tests, benchmarks). Every member may be empty. A
// progress value that repeats the one before is passed on once.
struct RunCallbacks : RunEvents {
    // A new stage has started.
    std::function<void(RunStage stage)> onStage;
    // A new percentage of a stage's progress; detail as in RunEvents::progress.
    std::function<void(RunStage stage, double percent, const char* detail)> onProgress;
    // A warning, without "Warning: ".
    std::function<void(const std::string& text)> onWarning;
    const std::atomic<bool>* stopRequested = nullptr;

    void stageStarted(RunStage stage) override;
    void progress(RunStage stage, double percent, const char* detail) override;
    void warning(const std::string& text) override;
    const std::atomic<bool>* stopFlag() const override { return stopRequested; }

private:
    struct Shown {
        RunStage stage;
        double percent;
        const char* detail;
    };
    std::optional<Shown> lastProgress_;
};

// The stage a run is in, for error messages, and how long each stage took.
struct StageClock {
    RunStage current = RunStage::starting;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, double>> secondsPerStage;  // finished stages, in order
};

// Ends the current stage (recording its time) and starts the named one.
void enterStage(StageClock& clock, RunStage stage);

// One run's events with its stage clock and the warnings given so far.
struct RunContext {
    // The events must outlive the context.
    explicit RunContext(RunEvents& told) : events(&told) {}
    // A context with events of its own.
    explicit RunContext(RunCallbacks callbacks) : owned_(std::move(callbacks)), events(&*owned_) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

private:
    std::optional<RunCallbacks> owned_;

public:
    RunEvents* events;
    StageClock stages;
    std::vector<std::string> warnings;  // in order
};

// Starts the stage and tells the caller.
void enterRunStage(RunContext& context, RunStage stage);

// Whether the caller has asked the run to stop.
bool runStopRequested(const RunContext& context);

// The caller's stop flag; nullptr when it has none.
const std::atomic<bool>* runStopFlag(const RunContext& context);

// Gives a warning: kept in the context and passed to the caller.
void warnRun(RunContext& context, const std::string& text);

// Warns, unless text is empty.
void warnRunIf(RunContext& context, const std::string& text);

// Warns about the placement of report, unless text is empty, and keeps the
// warning with that placement too.
void warnAboutPlacement(RunContext& context, RunReport& report, const std::string& text);
