// What a run tells its caller while it works (stages, notices, progress, warnings) and how the caller stops it.
#pragma once

#include <atomic>
#include <cmath>
#include <string>

#include "model/error.h"
#include "model/run_stage.h"

// The messages a stage gives as it starts; each front end words them its own
// way (the console as lines of text, others not at all).
enum class RunNotice {
    readingFiles,    // the graph is about to be read
    readingGraph,    // the candidate pair queue is about to be built
    searchStarting,  // the placement search is about to start
};

// The detail of the queue's progress when its pairs are those of the boundary points.
inline constexpr const char* queueOfBoundaryPoints = "boundary points";

// The one way a run reports to its front end: the console, the status line,
// Python's progress and a GIS tool's feedback each implement it. Every
// method has a default that ignores the event, and every call comes from the
// thread that runs the stages.
class RunEvents {
public:
    virtual ~RunEvents() = default;

    // A new stage has started.
    virtual void stageStarted(RunStage stage) { (void)stage; }
    // A stage's notice (before its work).
    virtual void notice(RunNotice notice) { (void)notice; }
    // A whole percentage of a stage's progress. The same value may come again
    // (a rewrite of the same line, as a terminal would show it). detail names
    // the optimiser's phase ("largest count", ...) or, for the queue,
    // queueOfBoundaryPoints; nullptr otherwise.
    virtual void progress(RunStage stage, double percent, const char* detail) {
        (void)stage;
        (void)percent;
        (void)detail;
    }
    // A warning, without "Warning: ".
    virtual void warning(const std::string& text) { (void)text; }
    // The flag that, once set, asks the run to stop: the optimiser then ends
    // and keeps its best placement; other stages stop the run. nullptr: the
    // run is never asked to stop.
    virtual const std::atomic<bool>* stopFlag() const { return nullptr; }
};

// Thrown at a progress step once the stop flag is set: how a long stage ends
// when its caller asks it to.
struct ProgressStopped : RunInterrupted {};

// A stage's side of its progress: the events it reports to and the stop flag
// it looks at on every step.
struct StageProgress {
    RunEvents* events = nullptr;
    RunStage stage = RunStage::starting;
    const char* detail = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

inline StageProgress startStageProgress(RunEvents& events, RunStage stage, const char* detail = nullptr) {
    return StageProgress{&events, stage, detail, events.stopFlag()};
}

// The completion percentage to the nearest tenth, halves away from zero: the
// value a progress step shows.
inline double shownPercent(double percent) { return std::round(percent * 10.0) / 10.0; }

// One step: throws ProgressStopped once a stop is requested; passes the
// shown value on when it is whole (a tenth in between changes nothing shown).
inline void reportProgress(StageProgress& progress, double shownValue) {
    if (progress.stop != nullptr && progress.stop->load(std::memory_order_relaxed)) throw ProgressStopped{};
    if (shownValue != std::floor(shownValue)) return;
    progress.events->progress(progress.stage, shownValue, progress.detail);
}
