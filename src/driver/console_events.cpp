/*
 * Sends run events to the text output, the status line and the error stream, with the status line
 * taking progress ahead of the text, and keeps the optimiser's stop window open from the
 * optimising stage until another stage starts.
 */
#include "driver/console_events.h"

#include "driver/run_stages.h"

namespace {

// The stage's words on the status line; the optimiser's phase follows its name.
std::string statusStageText(RunStage stage, const char* detail) {
    if (stage == RunStage::optimising && detail != nullptr) return std::string("optimising: ") + detail;
    return stageName(stage);
}

}  // namespace

ConsoleEvents::ConsoleEvents(const RunConsole& console) : err_(console.err), status_(console.status) {
    // Without console.out, text_ stays empty and notices are dropped.
    if (console.out != nullptr) text_.emplace(*console.out);
}

void ConsoleEvents::stageStarted(RunStage stage) {
    // A first signal while the optimiser runs stops the optimiser instead of the run.
    if (stage == RunStage::optimising) {
        optimiserWindow_.emplace();
    } else {
        optimiserWindow_.reset();
    }
    if (status_ != nullptr) statusStage(*status_, stageName(stage));
}

void ConsoleEvents::notice(RunNotice notice) {
    if (text_) text_->notice(notice);
}

void ConsoleEvents::progress(RunStage stage, double percent, const char* detail) {
    if (status_ != nullptr) {
        const std::string text = statusStageText(stage, detail);
        // The stage is redrawn only when its words change, as when detail names another optimiser
        // phase; the percentage is passed on at every call.
        if (status_->stage != text) statusStage(*status_, text);
        statusPercent(*status_, percent);
        return;
    }
    if (text_) text_->progress(stage, percent, detail);
}

void ConsoleEvents::warning(const std::string& text) {
    if (status_ != nullptr) clearStatusLine(*status_);
    *err_ << "Warning: " << text << std::endl;
}

std::shared_ptr<RunEvents> consoleEvents(const RunConsole& console) { return std::make_shared<ConsoleEvents>(console); }
