#include "io/progress_line.h"

#include <cmath>
#include <sstream>

double shownPercent(double percent) { return std::round(percent * 10.0) / 10.0; }

void writeProgress(std::ostream& out, const char* label, double shownValue) {
    if (shownValue != std::floor(shownValue)) return;
    out << label << shownValue << '%' << std::flush;
}

ProgressLine startProgressLine(std::ostream& out, const char* label) {
    ProgressLine line;
    line.out = &out;
    line.label = label;
    for (std::size_t value = 0; value < line.texts.size(); ++value) {
        std::ostringstream text;
        text << label << static_cast<double>(value) << '%';
        line.texts[value] = text.str();
    }
    line.lastFlush = std::chrono::steady_clock::now();
    return line;
}

void showProgress(ProgressLine& line, double shownValue) {
    if (shownValue != std::floor(shownValue)) return;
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
