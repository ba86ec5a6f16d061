// The optimiser's problem built from a graph file as a run builds it, and the process's CPU clock, for the
// benchmarks that time the optimiser's searches alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/containers.h"
#include "optimise/clique_search.h"
#include "optimise/placement_problem.h"
#include "search/overlap_table.h"

struct BenchProblem {
    PointList candidates;
    OverlapTable table;
    PlacementProblem problem;  // over table, no location kept
};

// Reads the graph (and the boundary file, when named: its points are then
// the candidates) and builds the problem for `generators` sensors. Held by a
// pointer: the problem points into the table. Nullptr, with the reason in
// error, when the graph has fewer than twice as many source points or fewer
// candidates than generators.
std::unique_ptr<BenchProblem> loadBenchProblem(const std::string& graph, const std::string& boundary,
                                               std::int32_t generators, std::string& error);

// The same, with the reason written to standard error when it fails.
std::unique_ptr<BenchProblem> loadBenchProblemOrSay(const std::string& graph, const std::string& boundary,
                                                    std::int32_t generators);

// The CPU seconds of all the process's threads so far.
double processCpuSeconds();

// An exact search's answer as the benchmarks print it.
inline const char* answerName(CliqueAnswer answer) {
    switch (answer) {
        case CliqueAnswer::found: return "found";
        case CliqueAnswer::none: return "none";
        case CliqueAnswer::unknown: break;
    }
    return "unknown";
}
