// How a run talks to its caller: console text, stage changes, progress, warnings and the stop request.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/progress_line.h"
#include "model/run_stage.h"
#include "run/run_report.h"

// The caller's side of a run. Every member may be empty.
struct RunCallbacks {
    // Stage messages and progress lines, as the dialogue shows them.
    std::function<void(std::string_view text)> text;
    // Called where the text must reach its reader now (after each message line).
    std::function<void()> flushText;
    // How progress lines appear in that text.
    ProgressStyle textProgressStyle = ProgressStyle::everyRewrite;
    // A new stage has started.
    std::function<void(RunStage stage)> stageStarted;
    // A new percentage of a stage's progress; detail names the optimiser's
    // phase ("largest count", ...) and is nullptr for the other stages.
    std::function<void(RunStage stage, double percent, const char* detail)> progress;
    // A warning, without "Warning: ".
    std::function<void(const std::string& text)> warning;
    // When set, the run ends early: in the optimiser it ends the optimiser,
    // which keeps the best placement found; elsewhere the run stops.
    const std::atomic<bool>* stopRequested = nullptr;
};

// The stage a run is in, for error messages, and how long each stage took.
struct StageClock {
    RunStage current = RunStage::starting;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, double>> secondsPerStage;  // finished stages, in order
};

// Ends the current stage (recording its time) and starts the named one.
void enterStage(StageClock& clock, RunStage stage);

// Hands whatever is written to it to a text callback.
class CallbackTextBuffer : public std::streambuf {
public:
    explicit CallbackTextBuffer(const std::function<void(std::string_view)>* sink,
                                const std::function<void()>* flush = nullptr)
        : sink_(sink), flush_(flush) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    const std::function<void(std::string_view)>* sink_;
    const std::function<void()>* flush_;
};

// One run's callbacks with the stream its stages write their text to, the
// stage clock and the warnings given so far.
struct RunContext {
    explicit RunContext(RunCallbacks callbacks);
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    RunCallbacks callbacks;
    StageClock stages;
    std::vector<std::string> warnings;  // in order
    CallbackTextBuffer textBuffer;
    ProgressObserver observer;
    std::ostream text;  // stage messages and progress lines go here
};

// Starts the stage and tells the caller.
void enterRunStage(RunContext& context, RunStage stage);

// Whether the caller has asked the run to stop.
bool runStopRequested(const RunContext& context);

// Gives a warning: kept in the context and passed to the caller.
void warnRun(RunContext& context, const std::string& text);

// Warns, unless text is empty.
void warnRunIf(RunContext& context, const std::string& text);

// Warns about the placement of report, unless text is empty, and keeps the
// warning with that placement too.
void warnAboutPlacement(RunContext& context, RunReport& report, const std::string& text);
