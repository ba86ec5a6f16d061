#include "io/status_line.h"

#include <cstdio>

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

}  // namespace

StatusLine startStatusLine(std::ostream& out, bool enabled) {
    StatusLine status;
    status.out = &out;
    status.enabled = enabled;
    return status;
}

void statusStage(StatusLine& status, const std::string& stage) {
    status.stage = stage;
    status.percent = -1.0;
    draw(status);
}

void statusPercent(StatusLine& status, double percent) {
    status.percent = percent;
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
    if (!status.enabled || !status.drawn) return;
    *status.out << "\r\x1b[K" << std::flush;
    status.drawn = false;
}
