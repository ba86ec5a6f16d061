// Runs a whole computation once the answers are known: loading, preparation, search, outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "io/run_summary.h"
#include "model/containers.h"
#include "search/search_history.h"

inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;       // an output was lost, or memory ran out
inline constexpr int exitInvalidInput = 2;  // answers or input files the run cannot work with

struct RunRequest {
    std::int32_t generatorCount = 0;
    std::string graphPath;
    bool boundaryGiven = false;
    std::string boundaryPath;
    std::string outputDirectory;  // empty: the working directory
};

// Builds the candidate queue and runs the placement search, writing their
// console output to out. Sets stage before each step, for error messages.
using PlacementEngine = SearchHistory (*)(bool boundaryGiven, const PointList& boundaryPoints,
                                          const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                          CoverageMap& coverage, WallTime startTime, std::ostream& out,
                                          const char*& stage);

// The queue replayed in hash-set order and the search by integer counts.
SearchHistory fastPlacementEngine(bool boundaryGiven, const PointList& boundaryPoints,
                                  const RankedPoints& rankedPoints, std::int32_t generatorCount,
                                  CoverageMap& coverage, WallTime startTime, std::ostream& out,
                                  const char*& stage);

struct RunOutcome {
    int exitStatus = exitOk;
    bool finished = false;  // the run reached its outputs (the closing prompt follows)
    std::optional<RunReport> report;
};

// Writes "Reading files. Please be patient.", then runs every stage in order
// and writes results.txt, config.ldm and config.qem into the output directory.
// Input that cannot be used stops the run with one line on err, before any
// output file is touched.
RunOutcome runStages(const RunRequest& request, PlacementEngine engine, std::ostream& out,
                     std::ostream& err);
