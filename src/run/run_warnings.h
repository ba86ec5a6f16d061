// The warnings a run gives when its input or its answer is suspect, as texts without "Warning: ".
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "io/input_error.h"
#include "model/containers.h"
#include "prep/duplicate_targets.h"
#include "prep/queue_memory.h"

// The distinct boundary points, in file order, and those that are no source point of the graph.
struct BoundaryCoverage {
    std::size_t distinctPoints = 0;
    PointList outside;
};
BoundaryCoverage checkBoundaryCoverage(const PointList& boundaryPoints, const AdjacencyMap& adjacency);

// Empty when every boundary point is a source point.
std::string outsideBoundaryWarning(const BoundaryCoverage& coverage, const std::string& boundaryPath);

// The source points whose lists hold fewer rows than the neighbourhood size,
// and the fewest rows a source point holds.
struct ShortLists {
    std::uint64_t sources = 0;
    std::uint64_t shortSources = 0;
    std::uint64_t fewestRows = 0;
};
ShortLists countShortLists(const AdjacencyMap& adjacency, std::uint64_t neighbourhoodSize);

// Source points whose lists hold fewer rows than the neighbourhood size; empty when none.
std::string shortListsWarning(const AdjacencyMap& adjacency, std::uint64_t neighbourhoodSize);

// Locations that hold two or more sensors, in order of first appearance; empty
// when none. subject names the placement ("the placement").
std::string sharedLocationsWarning(const PointList& locations, const std::string& subject = "the placement");

inline constexpr const char* singleRecordWarning =
    "the search never found a placement without two sensors overlapping completely; its only placement is "
    "reported, with the largest and mean overlap over all its pairs; fewer sensors may give a usable placement";

// What reading one input file noticed, one text per kind, in a fixed order:
// ignored text after numbers, hexadecimal distances, infinite distances, a
// first line of numbers taken as the header. Empty when nothing was noticed.
std::vector<std::string> readNoteWarnings(const IgnoredTextNotes& notes, const std::string& path);

// Distance fields written in hexadecimal; empty when none.
std::string hexadecimalDistancesWarning(const FieldNote& note, const std::string& path);

// Distance fields that read as infinity; empty when none.
std::string infiniteDistancesWarning(const FieldNote& note, const std::string& path);

// The first line, taken as the header, reads as numbers; empty when it does not.
std::string numericHeaderWarning(const IgnoredTextNotes& notes, const std::string& path);

// Source points that list one target in more than one row; empty when none.
std::string duplicateTargetsWarning(const DuplicateTargets& found, const std::string& graphPath);

// The error text, without "Error: ", for a graph whose index does not fit.
std::string indexTooLargeMessage(const IndexTooLarge& tooLarge, const std::string& graphPath);

// The same when --optimise replaced that placement: it is no longer the one reported.
inline constexpr const char* singleRecordReplacedWarning =
    "the search never found a placement without two sensors overlapping completely; its only placement, which "
    "--optimise replaced, gives the search's own figures, the largest and mean overlap over all its pairs";

// "(1, 2)".
std::string pointText(const Point& p);

// "(1, 2), (3, 4), (5, 6) and 7 more": the first few points of a list.
std::string firstFewPoints(const PointList& points, std::size_t shown = 3);
