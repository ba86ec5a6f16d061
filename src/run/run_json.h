// The JSON report of one placement, filled in one place for the command line and Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/json_report.h"
#include "run/run_report.h"

// What a placement (finished or not) gives the report.
struct PlacementFigures {
    std::int32_t generators = 0;
    std::string graph;                    // the graph's path; empty when built in memory
    std::optional<std::string> boundary;  // the boundary's path, when one was given
    std::uint64_t sourcePoints = 0;       // 0: the graph was not read
    std::optional<std::uint64_t> neighbourhoodSize;
    const RunReport* report = nullptr;  // nullptr: no placement was reached
    std::uint64_t coveredPoints = 0;    // with report: points its sensors cover
    std::uint64_t graphPoints = 0;      // with report: every point of the graph, sources and targets
    const OptimisationReport* optimisation = nullptr;
    const std::vector<std::string>* warnings = nullptr;  // every warning of the run, in order
};

// The report's fields for these figures: the version, the count, the graph,
// the figures and locations, the optimisation and the warnings about the
// input and the placement written (with the optimiser, those about the
// search's own placement belong to the optimisation's literal part).
// Files, the exit status and the error are the caller's to add.
RunJson placementJson(const PlacementFigures& figures);

// covered over all (0 for a graph without points).
double coveredFraction(std::uint64_t covered, std::uint64_t all);
