#include "run/placement_checks.h"

#include "run/run_warnings.h"

std::string placementSubject(bool replacedByOptimiser) {
    return replacedByOptimiser ? "the search's placement, which --optimise replaced," : "the placement";
}

std::string offBoundarySensorsWarning(const PointList& locations, const PointList& boundaryPoints,
                                      const std::string& subject) {
    const PointSet boundary(boundaryPoints.begin(), boundaryPoints.end());
    PointList outside;
    for (const Point& p : locations) {
        if (boundary.count(p) == 0) outside.push_back(p);
    }
    if (outside.empty()) return "";
    return subject + " puts " + std::to_string(outside.size()) + " of its " + std::to_string(locations.size()) +
           " sensors at locations that are not boundary points: " + firstFewPoints(outside) +
           "; the search starts from the highest-ranked source points and moves only the sensors it replaces; "
           "--optimise places every sensor on a boundary point";
}

std::string notComparableReason(const PointList& searched, std::int32_t generatorCount, const PointList& candidates,
                                const PointList& kept, bool boundaryGiven) {
    const PointSet allowed(candidates.begin(), candidates.end());
    PointSet held;
    PointList notCandidates;
    bool shared = false;
    for (const Point& p : searched) {
        if (!held.insert(p).second) shared = true;
        if (allowed.count(p) == 0) notCandidates.push_back(p);
    }
    PointList missing;
    for (const Point& p : kept) {
        if (held.count(p) == 0) missing.push_back(p);
    }
    std::string reasons;
    const auto add = [&reasons](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    if (!notCandidates.empty()) {
        add("it puts " + std::to_string(notCandidates.size()) + " sensor" + (notCandidates.size() == 1 ? "" : "s") +
            (notCandidates.size() == 1 ? " at a location" : " at locations") + " the optimiser may not use (" +
            (boundaryGiven ? "only boundary points that are source points" : "only source points") +
            "): " + firstFewPoints(notCandidates));
    }
    if (!missing.empty()) {
        add("it lacks " + std::to_string(missing.size()) + " of the kept locations: " + firstFewPoints(missing));
    }
    if (shared) add("it puts two or more sensors at one location, where the optimiser places each at its own");
    if (searched.size() != static_cast<std::size_t>(generatorCount)) {
        add("it holds " + std::to_string(searched.size()) + " sensors, not " + std::to_string(generatorCount));
    }
    if (reasons.empty()) return "";
    return "the search's placement is not one the optimiser could start from: " + reasons +
           "; so the optimised placement may have a larger overlap than the search's";
}
