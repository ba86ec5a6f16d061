// The records a placement search leaves behind, and the mean they use.
#pragma once

#include <chrono>
#include <vector>

#include "model/records.h"

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// Four lists appended together at each record. maxOverlapHistory starts with
// the seed 1.0, so it is one element longer than the others.
struct SearchHistory {
    std::vector<double> maxOverlapHistory{1.0};
    std::vector<double> elapsedSecondsHistory;
    std::vector<double> meanOverlapHistory;
    std::vector<PointList> placementHistory;
};

// Sum in list order from 0.0, divided by the count.
double calculate_mean(const std::vector<double>& values);

// Seconds since startTime, from the wall clock's nanosecond count.
double secondsSince(WallTime startTime);

// Appends one record for a pass whose evaluated overlaps are passOverlaps
// (at least one): their maximum (first value, then only strictly greater ones),
// their mean, the elapsed time and a copy of the placement. Returns the maximum.
double appendRecord(SearchHistory& history, const std::vector<double>& passOverlaps, const PointList& placement,
                    WallTime startTime);
