#include "run/run_warnings.h"

#include <vector>

#include "io/input_error.h"

std::string pointText(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string firstFewPoints(const PointList& points, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < points.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + pointText(points[i]);
    if (points.size() > shown) text += " and " + std::to_string(points.size() - shown) + " more";
    return text;
}

BoundaryCoverage checkBoundaryCoverage(const PointList& boundaryPoints, const AdjacencyMap& adjacency) {
    BoundaryCoverage result;
    PointSet seen;
    for (const Point& p : boundaryPoints) {
        if (!seen.insert(p).second) continue;
        ++result.distinctPoints;
        if (!findSource(adjacency, p)) result.outside.push_back(p);
    }
    return result;
}

std::string outsideBoundaryWarning(const BoundaryCoverage& coverage, const std::string& boundaryPath) {
    const std::size_t outside = coverage.outside.size();
    if (outside == 0) return "";
    return std::to_string(outside) + " of the " + std::to_string(coverage.distinctPoints) + " boundary points in \"" +
           printableText(boundaryPath) + "\"" + (outside == 1 ? " is not a source point" : " are not source points") +
           " of the graph and cover nothing, so an overlap of 0 with " + (outside == 1 ? "it" : "them") +
           " means nothing: " + firstFewPoints(coverage.outside);
}

std::string shortListsWarning(const AdjacencyMap& adjacency, std::uint64_t neighbourhoodSize) {
    std::uint64_t shortLists = 0;
    for (std::uint32_t source = 0; source < sourceCount(adjacency); ++source) {
        shortLists += listLength(adjacency, source) < neighbourhoodSize ? 1 : 0;
    }
    if (shortLists == 0) return "";
    const bool one = shortLists == 1;
    return std::to_string(shortLists) + " source point" + (one ? " has" : "s have") +
           " fewer rows than the neighbourhood size K = " + std::to_string(neighbourhoodSize) + ", so " +
           (one ? "its" : "their") + " coverage is smaller than K and " + (one ? "its" : "their") +
           " overlaps read low";
}

std::string sharedLocationsWarning(const PointList& locations, const std::string& subject) {
    std::vector<std::pair<Point, std::size_t>> counts;  // in order of first appearance
    for (const Point& p : locations) {
        auto it = counts.begin();
        while (it != counts.end() && !(it->first == p)) ++it;
        if (it == counts.end()) {
            counts.emplace_back(p, 1);
        } else {
            ++it->second;
        }
    }
    std::string shared;
    for (const auto& [point, count] : counts) {
        if (count >= 2) shared += (shared.empty() ? "" : ", ") + std::to_string(count) + " sensors at " + pointText(point);
    }
    return shared.empty() ? "" : subject + " puts " + shared + "; sensors at one location overlap completely";
}
