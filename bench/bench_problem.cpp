/*
 * Turns a graph file into the optimiser's pairwise problem in steps that each feed the next: rows,
 * adjacency index, ranking, coverage, candidates, overlap table. Either size check ends the work
 * early with a null pointer and a reason, which the second loader prints. The CPU clock shares no
 * state with the loaders.
 */
#include "bench_problem.h"

#include <time.h>

#include <cstdio>

#include "io/csv_reader.h"
#include "optimise/optimiser.h"
#include "prep/adjacency.h"
#include "prep/coverage.h"

std::unique_ptr<BenchProblem> loadBenchProblem(const std::string& graph, const std::string& boundary,
                                               std::int32_t generators, std::string& error) {
    auto built = std::make_unique<BenchProblem>();
    const DistanceRows rows = read_csv(graph);
    AdjacencyMap adjacency = buildAdjacencyMap(rows);
    const RankedPoints ranked = rankPoints(adjacency);
    // The benchmarks turn down counts below 2 before calling, so the cast to an unsigned size
    // keeps the value.
    const auto wanted = static_cast<std::size_t>(generators);
    // With 5 generators, 9 ranked points fail and 10 pass.
    if (ranked.size() < 2 * wanted) {
        error = "too few source points for that many generators";
        return nullptr;
    }
    // Sorts the adjacency lists in place, so adjacency cannot be const and the candidates below
    // are chosen from the sorted lists.
    const CoverageMap coverage = buildCoverageMap(adjacency, generators);
    const bool boundaryGiven = !boundary.empty();
    const PointList boundaryPoints = boundaryGiven ? read_csv_boundary(boundary) : PointList{};
    built->candidates = optimiserCandidates(ranked, adjacency, boundaryGiven, boundaryPoints);
    if (built->candidates.size() < wanted) {
        error = "fewer candidates than generators";
        return nullptr;
    }
    built->table = buildOverlapTable(coverage, built->candidates);
    PlacementProblem& problem = built->problem;
    // The table sits inside the heap object, so this address survives moving the unique_ptr; a
    // copied BenchProblem would still point at the first one's table.
    problem.table = &built->table;
    problem.candidateCount = static_cast<std::uint32_t>(built->candidates.size());
    problem.sensors = static_cast<std::uint32_t>(generators);
    problem.isKept.assign(problem.candidateCount, false);
    return built;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::unique_ptr<BenchProblem> loadBenchProblemOrSay(const std::string& graph, const std::string& boundary,
                                                    std::int32_t generators) {
    std::string error;
    std::unique_ptr<BenchProblem> built = loadBenchProblem(graph, boundary, generators, error);
    if (!built) std::fprintf(stderr, "%s\n", error.c_str());
    return built;
}
