// A one-line status on a terminal, or a line now and then in a log: the stage, its percentage and the time since the start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class StatusLog;

// Drawn on out (standard error in batch mode) only when enabled, rewritten in
// place at most once per redrawInterval, and cleared before any other text.
struct StatusLine {
    std::ostream* out = nullptr;
    bool enabled = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn{};
    bool drawn = false;  // a status is on the screen now
    std::string stage;
    double percent = -1.0;     // below 0: the stage shows no percentage
    StatusLog* log = nullptr;  // when set, the stage and percentage are also shown in a log
};

inline constexpr std::chrono::milliseconds statusRedrawInterval{100};
// How often a log shows the status, and how long a run goes before the first
// line: a run shorter than this writes nothing.
inline constexpr std::chrono::milliseconds statusLogInterval{10000};

StatusLine startStatusLine(std::ostream& out, bool enabled);

// A new stage, without a percentage until one is reported.
void statusStage(StatusLine& status, const std::string& stage);

// A new percentage of the current stage.
void statusPercent(StatusLine& status, double percent);

// "<stage> 42% 3.1 s": what the line shows.
std::string statusText(const std::string& stage, double percent, double seconds);

// Removes the status from the screen so that a message can be written.
void clearStatusLine(StatusLine& status);

// The status in a log (standard error a file or a pipe): while it lives, a
// thread writes "trelk: <stage> 42% 12.3 s" as a line of its own each time
// interval has passed without one, so that a long stage that reports little
// still shows that the run goes on. The stage and percentage come from the
// status line it is attached to; clearStatusLine holds the next line back a
// whole interval, so that it does not cut into a message being written.
// When no thread can be started, there is no log and the run goes on.
class StatusLog {
public:
    StatusLog(StatusLine& status, std::chrono::milliseconds interval = statusLogInterval);
    ~StatusLog();
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // Held while the status line's stage or percentage change or a line is written.
    std::mutex mutex;
    std::chrono::steady_clock::time_point lastWritten;

private:
    void run();

    StatusLine& status_;
    std::chrono::milliseconds interval_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
