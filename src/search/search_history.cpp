#include "search/search_history.h"

double calculate_mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values) sum += value;
    return sum / static_cast<double>(values.size());
}

double secondsSince(WallTime startTime) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now() - startTime);
    return static_cast<double>(elapsed.count()) / 1e9;
}

double appendRecord(SearchHistory& history, const std::vector<double>& passOverlaps, const PointList& placement,
                    WallTime startTime) {
    const double mean = calculate_mean(passOverlaps);
    double maximum = passOverlaps.front();
    for (std::size_t k = 1; k < passOverlaps.size(); ++k) {
        if (passOverlaps[k] > maximum) maximum = passOverlaps[k];
    }
    const double elapsed = secondsSince(startTime);
    history.maxOverlapHistory.push_back(maximum);
    history.elapsedSecondsHistory.push_back(elapsed);
    history.meanOverlapHistory.push_back(mean);
    history.placementHistory.push_back(placement);
    return maximum;
}
