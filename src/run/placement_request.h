// What one placement run is asked for, as every front end gives it (the
// command line, the dialogue, the Python module, a cluster's workers), and the
// rules its values follow. Every message about a bad value of a request comes
// from here, so that each front end refuses the same values with the same words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/containers.h"
#include "optimise/optimiser.h"
#include "run/run_context.h"
#include "search/search_history.h"

// Builds the candidate queue and runs the placement search, reporting their
// notices and progress to events. Enters a stage before each step.
using PlacementEngine = SearchHistory (*)(bool boundaryGiven, const PointList& boundaryPoints,
                                          const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                          CoverageMap& coverage, WallTime startTime, RunEvents& events,
                                          StageClock& stages);

// What one placement on a loaded graph is asked for. checkPlacementRequest
// says which values it may hold; runPlacement checks it before anything is read.
struct PlacementRequest {
    // N, the sensors to place: at least 2 (and, found when the graph is read,
    // at most half its source points).
    std::int32_t generatorCount = 0;

    // The candidate locations: a boundary file, or its points given instead.
    bool boundaryGiven = false;
    std::string boundaryPath;                 // read when boundaryGiven and boundaryPoints is not given
    std::optional<PointList> boundaryPoints;  // the boundary as points, instead of a file

    // Locations the placement must hold; only with optimise.
    std::string keepPath;                 // empty: none
    std::optional<PointList> keptPoints;  // the kept locations as points, instead of a file

    // Look for a better placement after the search, for at most
    // optimiseSeconds (above 0 and at most maxOptimiseSeconds).
    bool optimise = false;
    double optimiseSeconds = 60.0;
    // With optimise: the optimiser's work budgets for the default limit
    // instead of its defaults; a longer limit scales them (budgetsForTimeLimit).
    std::optional<OptimiserBudgets> optimiserBudgets;
    // With optimise: the search is left out when its estimate exceeds this
    // many seconds (searchSkipReason); default: the optimiser's limit.
    std::optional<double> searchSkipSeconds;
    // With optimise: where the exact search's root branches at the deciding
    // thresholds run instead of this machine's threads (see OptimiserInput);
    // its workers build the problem with buildWorkerProblem.
    BranchRunner branchRunner;

    // Given: these locations are scored in place of the search and the
    // optimiser (generatorCount of them, in sensor order).
    std::optional<PointList> evaluatedLocations;

    // Warnings about the input that its caller found before the run
    // (positions that moved to the graph's points): the run gives them first,
    // so that they are the placement's too.
    std::vector<std::string> inputWarnings;

    // More than 1 % of the source points with fewer rows than K stops the run
    // (requireFullNeighbourhoods); off, as in the dialogue, they give a warning.
    bool refuseShortNeighbourhoods = false;

    // Threads for reading and preparing (1 to maxRequestThreads); none given: as
    // many as the machine offers. The results are the same for every value.
    std::optional<std::int64_t> threads;

    PlacementEngine engine = nullptr;   // the search's engine; nullptr: the fast one
    std::optional<WallTime> startTime;  // the processing time counts from here; default: the call's start
};

// More threads than this would only add waiting on a machine of any size.
inline constexpr std::int64_t maxRequestThreads = 256;
// The optimiser's time limit is held in a double of seconds; beyond this it means nothing.
inline constexpr double maxOptimiseSeconds = 1e9;

// The rules, each throwing RunStop (invalid input) with the problem as one
// sentence without "Error: " and the final full stop. `spelled` is the value
// as the caller wrote it, quoted in the message (the command line passes its
// argument); none: the value as numberText writes it.

// A thread count given: from 1 to maxRequestThreads.
void requireThreads(std::int64_t threads, const std::optional<std::string>& spelled = std::nullopt);

// The optimiser's time limit: a number of seconds above 0 and at most
// maxOptimiseSeconds (NaN stands for a text that is no number). `option` is
// how the command line's option was spelled (--optimise or --optimize).
void requireOptimiseSeconds(double seconds, const std::optional<std::string>& spelled = std::nullopt,
                            const std::string& option = "--optimise");

// Kept locations need the optimiser.
void requireKeepWithOptimise(bool keepGiven, bool optimise);

// The problem a rule throws (RunStop), or an empty text when it holds: for
// parsers that gather what they tell before they stop.
std::string ruleProblem(const std::function<void()>& rule);

// Every rule above on a whole request, after the count (at least 2, about the
// count): throws RunStop (invalid input) with the first problem found.
void checkPlacementRequest(const PlacementRequest& request);

// The threads a request runs on: its own, or as many as the machine offers.
unsigned requestThreads(const PlacementRequest& request);

// A number as the messages quote it: the shortest text that reads back as
// the value, its exponent without "+" or leading zeros (2e9, 1.5, inf).
std::string numberText(double value);
