// The progress line that long stages rewrite in place on the console.
#pragma once

#include <ostream>

inline constexpr const char* pairQueueLabel = "\rReading Graph - Percent Complete: ";
inline constexpr const char* pairQueueBoundaryLabel = "\rReading Graph and Bounds - Percent Complete: ";
inline constexpr const char* searchLabel = "\rOptimizing Sensor Placement - Percent Complete: ";

// The completion percentage to the nearest tenth, halves away from zero.
double shownPercent(double percent);

// Writes label, value and "%" (no line end) and flushes, but only when the
// shown value is whole; the label's carriage return rewrites the same line.
void writeProgress(std::ostream& out, const char* label, double shownValue);
