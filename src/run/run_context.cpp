/*
 * Carries text, stage changes and warnings from a run to its caller's callbacks, and keeps the
 * stage times and the warnings for the record. Stages write to the context's stream, whose buffer
 * hands the text straight on without storing it. An empty callback is skipped, so a run works with
 * none set.
 */
#include "run/run_context.h"

void enterStage(StageClock& clock, RunStage stage) {
    const auto now = std::chrono::steady_clock::now();
    // One clock reading ends the old stage and starts the new, so no time falls between them. The
    // last stage stays unrecorded until another is entered.
    clock.secondsPerStage.emplace_back(stageName(clock.current),
                                       std::chrono::duration<double>(now - clock.since).count());
    clock.current = stage;
    clock.since = now;
}

CallbackTextBuffer::int_type CallbackTextBuffer::overflow(int_type c) {
    // End-of-file carries no character; the answer must differ from eof, which would signal
    // failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (*sink_) (*sink_)(std::string_view(&ch, 1));
    return c;
}

std::streamsize CallbackTextBuffer::xsputn(const char* s, std::streamsize n) {
    // Reports all n characters as written even without a sink, so the stream stays good. The view
    // is valid only during the call.
    if (*sink_) (*sink_)(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
}

int CallbackTextBuffer::sync() {
    if (flush_ != nullptr && *flush_) (*flush_)();
    return 0;
}

// The buffer, the stream and the observer point into this object, so it must stay where it was
// built.
RunContext::RunContext(RunCallbacks given)
    : callbacks(std::move(given)), textBuffer(&callbacks.text, &callbacks.flushText), text(&textBuffer) {
    setProgressStyle(text, callbacks.textProgressStyle);
    if (callbacks.progress) {
        // Progress lines then reach the caller as values, not as text.
        observer = [this](RunStage stage, double shownValue) { callbacks.progress(stage, shownValue, nullptr); };
        setProgressObserver(text, &observer);
    }
}

void enterRunStage(RunContext& context, RunStage stage) {
    // The clock moves first, so time spent in the callback counts towards the new stage.
    enterStage(context.stages, stage);
    if (context.callbacks.stageStarted) context.callbacks.stageStarted(stage);
}

bool runStopRequested(const RunContext& context) {
    return context.callbacks.stopRequested != nullptr && context.callbacks.stopRequested->load();
}

void warnRun(RunContext& context, const std::string& text) {
    context.warnings.push_back(text);
    if (context.callbacks.warning) context.callbacks.warning(text);
}

void warnRunIf(RunContext& context, const std::string& text) {
    if (!text.empty()) warnRun(context, text);
}

void warnAboutPlacement(RunContext& context, RunReport& report, const std::string& text) {
    if (text.empty()) return;
    report.warnings.push_back(text);
    warnRun(context, text);
}
