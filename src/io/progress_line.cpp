#include "io/progress_line.h"

#include <cmath>
#include <sstream>

namespace {

int styleSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

int observerSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

int stopSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

double shownPercent(double percent) { return std::round(percent * 10.0) / 10.0; }

void writeProgress(std::ostream& out, const char* label, double shownValue) {
    if (shownValue != std::floor(shownValue)) return;
    out << label << shownValue << '%' << std::flush;
}

void setProgressStyle(std::ostream& out, ProgressStyle style) { out.iword(styleSlot()) = static_cast<long>(style); }

ProgressStyle progressStyle(std::ostream& out) { return static_cast<ProgressStyle>(out.iword(styleSlot())); }

void setProgressObserver(std::ostream& out, const ProgressObserver* observer) {
    out.pword(observerSlot()) = const_cast<ProgressObserver*>(observer);
}

void setProgressStopFlag(std::ostream& out, const std::atomic<bool>* stop) {
    out.pword(stopSlot()) = const_cast<std::atomic<bool>*>(stop);
}

ProgressLine startProgressLine(std::ostream& out, const char* label, RunStage stage) {
    ProgressLine line;
    line.out = &out;
    line.label = label;
    line.stage = stage;
    line.style = progressStyle(out);
    line.observer = static_cast<const ProgressObserver*>(out.pword(observerSlot()));
    line.stop = static_cast<const std::atomic<bool>*>(out.pword(stopSlot()));
    for (std::size_t value = 0; value < line.texts.size(); ++value) {
        std::ostringstream text;
        text << label << static_cast<double>(value) << '%';
        line.texts[value] = text.str();
    }
    line.lastFlush = std::chrono::steady_clock::now();
    return line;
}

void showProgress(ProgressLine& line, double shownValue) {
    if (line.stop != nullptr && line.stop->load(std::memory_order_relaxed)) throw ProgressStopped{};
    if (shownValue != std::floor(shownValue)) return;
    if (line.observer != nullptr || line.style == ProgressStyle::eachValueOnce) {
        // Only a new value is shown; the same text again would change nothing.
        if (line.anyShown && shownValue == line.lastShown) return;
        line.anyShown = true;
        line.lastShown = shownValue;
        if (line.observer != nullptr) {
            if (*line.observer) (*line.observer)(line.stage, shownValue);
            return;
        }
    }
    if (shownValue >= 0.0 && shownValue <= 100.0 && !std::signbit(shownValue)) {
        *line.out << line.texts[static_cast<std::size_t>(shownValue)];
    } else {
        *line.out << line.label << shownValue << '%';
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - line.lastFlush >= progressFlushInterval) {
        line.out->flush();
        line.lastFlush = now;
    }
}
