#include "io/status_line.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace {

// Draws at most once per interval, so that a fast stream of values costs
// almost nothing and the terminal is not flooded.
void draw(StatusLine& status) {
    if (!status.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - status.lastDrawn < statusRedrawInterval) return;
    const double seconds = std::chrono::duration<double>(now - status.start).count();
    // "\x1b[K" erases what a longer earlier text left to the right.
    *status.out << '\r' << statusText(status.stage, status.percent, seconds) << "\x1b[K" << std::flush;
    status.drawn = true;
    status.lastDrawn = now;
}

// Runs change with the log's thread kept out, when a log reads the status.
template <typename Change>
void underLogLock(StatusLine& status, Change change) {
    if (status.log == nullptr) {
        change();
        return;
    }
    const std::lock_guard<std::mutex> hold(status.log->mutex);
    change();
}

}  // namespace

StatusLine startStatusLine(std::ostream& out, bool enabled) {
    StatusLine status;
    status.out = &out;
    status.enabled = enabled;
    return status;
}

void statusStage(StatusLine& status, const std::string& stage) {
    underLogLock(status, [&] {
        status.stage = stage;
        status.percent = -1.0;
    });
    draw(status);
}

void statusPercent(StatusLine& status, double percent) {
    underLogLock(status, [&] { status.percent = percent; });
    draw(status);
}

std::string statusText(const std::string& stage, double percent, double seconds) {
    char figures[64];
    if (percent >= 0.0) {
        std::snprintf(figures, sizeof figures, " %.0f%% %.1f s", percent, seconds);
    } else {
        std::snprintf(figures, sizeof figures, " %.1f s", seconds);
    }
    return "trelk: " + stage + figures;
}

void clearStatusLine(StatusLine& status) {
    underLogLock(status, [&] {
        if (status.log != nullptr) status.log->lastWritten = std::chrono::steady_clock::now();
    });
    if (!status.enabled || !status.drawn) return;
    *status.out << "\r\x1b[K" << std::flush;
    status.drawn = false;
}

StatusLog::StatusLog(StatusLine& status, std::chrono::milliseconds interval)
    : lastWritten(status.start), status_(status), interval_(interval) {
    // Without a thread of its own (a limit on processes refuses one) the run
    // goes on as before, without the log: it is a help, not part of the answer.
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return;
    }
    status_.log = this;
}

StatusLog::~StatusLog() {
    {
        const std::lock_guard<std::mutex> hold(mutex);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    status_.log = nullptr;
}

void StatusLog::run() {
    std::unique_lock<std::mutex> hold(mutex);
    while (!stopping_) {
        auto due = lastWritten + interval_;
        // Before the first stage there is nothing to show: look again in a moment.
        if (status_.stage.empty()) due = std::max(due, std::chrono::steady_clock::now() + interval_ / 10);
        if (wake_.wait_until(hold, due, [this] { return stopping_; })) break;
        const auto now = std::chrono::steady_clock::now();
        if (now < lastWritten + interval_ || status_.stage.empty()) continue;
        const double seconds = std::chrono::duration<double>(now - status_.start).count();
        *status_.out << statusText(status_.stage, status_.percent, seconds) << std::endl;
        lastWritten = now;
    }
}
