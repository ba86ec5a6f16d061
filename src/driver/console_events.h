// The console's events: notices and progress lines as text, the status line, warnings on standard error.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "driver/signal_handling.h"
#include "io/progress_line.h"
#include "io/status_line.h"
#include "model/run_events.h"

struct RunConsole;

// The text goes to console.out in its progress style (when out is set); the
// stages and their progress to console.status (when set; then no progress
// lines are written as text); warnings to console.err after the status line
// is cleared. While the optimiser runs, the first SIGINT or SIGTERM stops it
// instead of the run.
class ConsoleEvents : public RunEvents {
public:
    explicit ConsoleEvents(const RunConsole& console);

    void stageStarted(RunStage stage) override;
    void notice(RunNotice notice) override;
    void progress(RunStage stage, double percent, const char* detail) override;
    void warning(const std::string& text) override;
    const std::atomic<bool>* stopFlag() const override { return optimiserStopFlag(); }

private:
    std::ostream* err_;
    StatusLine* status_;
    std::optional<ConsoleText> text_;
    std::optional<OptimiserStopWindow> optimiserWindow_;
};

// The console's events for one session's work.
std::shared_ptr<RunEvents> consoleEvents(const RunConsole& console);
