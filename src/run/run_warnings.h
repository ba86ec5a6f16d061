// The warnings a run gives when its input or its answer is suspect, as texts without "Warning: ".
#pragma once

#include <cstdint>
#include <string>

#include "model/containers.h"

// The distinct boundary points, in file order, and those that are no source point of the graph.
struct BoundaryCoverage {
    std::size_t distinctPoints = 0;
    PointList outside;
};
BoundaryCoverage checkBoundaryCoverage(const PointList& boundaryPoints, const AdjacencyMap& adjacency);

// Empty when every boundary point is a source point.
std::string outsideBoundaryWarning(const BoundaryCoverage& coverage, const std::string& boundaryPath);

// Source points whose lists hold fewer rows than the neighbourhood size; empty when none.
std::string shortListsWarning(const AdjacencyMap& adjacency, std::uint64_t neighbourhoodSize);

// Locations that hold two or more sensors, in order of first appearance; empty
// when none. subject names the placement ("the placement").
std::string sharedLocationsWarning(const PointList& locations, const std::string& subject = "the placement");

inline constexpr const char* singleRecordWarning =
    "the search never found a placement without two sensors overlapping completely; its only placement is "
    "reported, with the largest and mean overlap over all its pairs; fewer sensors may give a usable placement";

// The same when --optimise replaced that placement: it is no longer the one reported.
inline constexpr const char* singleRecordReplacedWarning =
    "the search never found a placement without two sensors overlapping completely; its only placement, which "
    "--optimise replaced, gives the search's own figures, the largest and mean overlap over all its pairs";

// "(1, 2)".
std::string pointText(const Point& p);

// "(1, 2), (3, 4), (5, 6) and 7 more": the first few points of a list.
std::string firstFewPoints(const PointList& points, std::size_t shown = 3);
