// Runs the search and then the optimiser on one graph file, in this process,
// and prints both answers, the proven bound, the times and the peak memory.
//
//   trelk_optimise_bench --generators N --graph FILE [--boundary FILE]
//                        [--keep FILE] [--limit SECONDS] [--proof-work N]
//                        [--threads N] [--no-optimise]
//
// Output: tab-separated "name value" lines. With --no-optimise only the search
// runs, so that the peak memory of the two runs (each in its own process) can
// be compared.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/csv_reader.h"
#include "io/run_summary.h"
#include "optimise/optimiser.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "search/placement_search.h"

namespace {

constexpr const char* usage =
    "usage: trelk_optimise_bench --generators N --graph FILE [--boundary FILE] [--keep FILE] "
    "[--limit SECONDS] [--proof-work N] [--threads N] [--no-optimise]\n";

struct Options {
    std::int32_t generators = 0;
    std::string graph;
    std::string boundary;
    std::string keep;
    double limit = 60.0;
    bool optimise = true;
    std::uint64_t proofWork = OptimiserBudgets{}.proofWork;
    unsigned threads = 2;
};

bool parse(int argc, char** argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        const bool hasValue = k + 1 < argc;
        if (arg == "--no-optimise") {
            options.optimise = false;
        } else if (arg == "--generators" && hasValue) {
            options.generators = std::atoi(argv[++k]);
        } else if (arg == "--graph" && hasValue) {
            options.graph = argv[++k];
        } else if (arg == "--boundary" && hasValue) {
            options.boundary = argv[++k];
        } else if (arg == "--keep" && hasValue) {
            options.keep = argv[++k];
        } else if (arg == "--proof-work" && hasValue) {
            options.proofWork = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--threads" && hasValue) {
            options.threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--limit" && hasValue) {
            options.limit = std::atof(argv[++k]);
        } else {
            return false;
        }
    }
    return options.generators >= 2 && !options.graph.empty();
}

long peakRssKib() {
    rusage resources{};
    getrusage(RUSAGE_SELF, &resources);
    return resources.ru_maxrss;  // KiB on Linux
}

std::string locationsText(const PointList& points) {
    std::string text;
    for (const Point& p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 64;
    }
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    const bool boundaryGiven = !options.boundary.empty();
    const DistanceRows rows = read_csv(options.graph);
    const PointList boundary = read_csv_boundary(options.boundary);
    AdjacencyMap adjacency = buildAdjacencyMap(rows);
    const RankedPoints ranked = rankPoints(adjacency);
    if (ranked.size() < 2 * static_cast<std::size_t>(options.generators)) {
        std::fputs("too few source points for that many generators\n", stderr);
        return 2;
    }
    CoverageMap coverage = buildCoverageMap(adjacency, options.generators);

    std::ostream quiet(nullptr);  // the search's console lines go nowhere
    std::optional<RunReport> searched;
    {
        CandidateQueue queue = buildCandidatePairs(boundaryGiven, boundary, ranked, quiet,
                                                   static_cast<std::uint64_t>(options.generators));
        const SearchHistory history =
            runPlacementSearch(ranked, options.generators, coverage, queue, WallClock::now(), quiet);
        searched = selectRunReport(history);
    }
    const double searchSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("points\t%zu\n", ranked.size());
    std::printf("search_seconds\t%.3f\n", searchSeconds);
    if (searched) {
        std::printf("search_max\t%.6g\nsearch_mean\t%.6g\n", searched->maxOverlap, searched->meanOverlap);
    }

    if (options.optimise) {
        OptimiserInput input;
        input.generatorCount = options.generators;
        input.neighbourhoodSize = coverageNeighbourhoodSize(sourceCount(adjacency), options.generators);
        input.candidates = optimiserCandidates(ranked, adjacency, boundaryGiven, boundary);
        input.kept = options.keep.empty() ? PointList{} : read_csv_boundary(options.keep);
        if (searched) input.start = searched->locations;
        input.timeLimitSeconds = options.limit;
        // The seconds at which each phase starts, from its first progress call.
        std::vector<std::pair<std::string, double>> phaseStarts;
        const auto optimiseBegin = Clock::now();
        input.progress = [&](const char* phase, double) {
            if (phaseStarts.empty() || phaseStarts.back().first != phase) {
                phaseStarts.emplace_back(phase, std::chrono::duration<double>(Clock::now() - optimiseBegin).count());
            }
        };
        input.budgets.proofWork = options.proofWork;
        input.threads = options.threads;
        const OptimiserResult result = optimisePlacement(coverage, input);
        std::printf("candidates\t%zu\n", input.candidates.size());
        std::printf("optimised_max\t%.6g\noptimised_mean\t%.6g\n", result.maximumOverlap, result.meanOverlap);
        std::printf("max_count\t%u\ncount_sum\t%llu\n", result.maximumCount,
                    static_cast<unsigned long long>(result.countSum));
        std::printf("lower_bound\t%.6g\nlower_bound_count\t%u\n", result.lowerBound, result.lowerBoundCount);
        std::printf("proven_optimal\t%s\nstopped_by\t%s\n", result.provenOptimal ? "yes" : "no",
                    result.stoppedBy.c_str());
        std::printf("seconds_to_best_max\t%.3f\n", result.secondsToBestMaximum);
        std::printf("seconds_to_proof\t%.3f\n", result.secondsToProof);
        std::printf("optimiser_seconds\t%.3f\n", result.seconds);
        std::printf("threads\t%u\n", options.threads);
        for (const auto& [phase, seconds] : phaseStarts) std::printf("phase_start\t%s\t%.3f\n", phase.c_str(), seconds);
        std::printf("locations\t%s\n", locationsText(result.placement).c_str());
    }
    std::printf("total_seconds\t%.3f\n", std::chrono::duration<double>(Clock::now() - begin).count());
    std::printf("peak_rss_kib\t%ld\n", peakRssKib());
    return 0;
}
