/*
 * Passes a run's stage changes, progress and warnings on to its caller and keeps the timings and
 * warnings for later. The free functions record in the RunContext first and then call its events.
 * RunCallbacks turns those events into functions that may each be empty.
 */
#include "run/run_context.h"

void RunCallbacks::stageStarted(RunStage stage) {
    // Lets the first progress value through even when the same stage starts again at the same
    // percentage.
    lastProgress_.reset();
    if (onStage) onStage(stage);
}

void RunCallbacks::progress(RunStage stage, double percent, const char* detail) {
    // A rewrite of the same value tells a caller of values nothing new.
    if (lastProgress_ && lastProgress_->stage == stage && lastProgress_->percent == percent &&
        lastProgress_->detail == detail) {
        return;
    }
    // Keeps the pointer, not its text: detail is compared by address, so equal text at another
    // address is passed on again.
    lastProgress_ = Shown{stage, percent, detail};
    if (onProgress) onProgress(stage, percent, detail);
}

void RunCallbacks::warning(const std::string& text) {
    if (onWarning) onWarning(text);
}

void enterStage(StageClock& clock, RunStage stage) {
    // One clock reading ends the old stage and starts the new one, so no time falls between them.
    const auto now = std::chrono::steady_clock::now();
    clock.secondsPerStage.emplace_back(stageName(clock.current),
                                       std::chrono::duration<double>(now - clock.since).count());
    clock.current = stage;
    clock.since = now;
}

void enterRunStage(RunContext& context, RunStage stage) {
    enterStage(context.stages, stage);
    context.events->stageStarted(stage);
}

bool runStopRequested(const RunContext& context) {
    const std::atomic<bool>* stop = runStopFlag(context);
    return stop != nullptr && stop->load();
}

const std::atomic<bool>* runStopFlag(const RunContext& context) { return context.events->stopFlag(); }

void warnRun(RunContext& context, const std::string& text) {
    context.warnings.push_back(text);
    context.events->warning(text);
}

void warnRunIf(RunContext& context, const std::string& text) {
    if (!text.empty()) warnRun(context, text);
}

void warnAboutPlacement(RunContext& context, RunReport& report, const std::string& text) {
    if (text.empty()) return;
    report.warnings.push_back(text);
    warnRun(context, text);
}
