#include "io/progress_line.h"

#include <cmath>

double shownPercent(double percent) { return std::round(percent * 10.0) / 10.0; }

void writeProgress(std::ostream& out, const char* label, double shownValue) {
    if (shownValue != std::floor(shownValue)) return;
    out << label << shownValue << '%' << std::flush;
}
