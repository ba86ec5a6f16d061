// Runs the search and then the optimiser on one graph file, in this process
// through the run's one road (runPlacement),
// and prints both answers, the proven bound, the times and the peak memory.
//
//   trelk_optimise_bench --generators N --graph FILE [--boundary FILE]
//                        [--keep FILE] [--limit SECONDS] [--proof-work N] [--early-proof-work N]
//                        [--threads N] [--no-optimise]
//                        [--exact-sum-work N] [--sum-iterations N] [--sum-stall N] [--disjoint-work N]
//
// Output: tab-separated "name value" lines. With --no-optimise only the search
// runs, so that the peak memory of the two runs (each in its own process) can
// be compared.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/load_stage.h"
#include "run/placement_record.h"

namespace {

constexpr const char* usage =
    "usage: trelk_optimise_bench --generators N --graph FILE [--boundary FILE] [--keep FILE] "
    "[--limit SECONDS] [--proof-work N] [--early-proof-work N] [--threads N] [--no-optimise] [--exact-sum-work N] "
    "[--sum-iterations N] "
    "[--sum-stall N] [--disjoint-work N]\n";

// What the command line sets. The budgets start from the optimiser's own defaults and change only
// where a flag names them; limit bounds the optimiser's seconds, not the whole run.
struct Options {
    std::int32_t generators = 0;
    std::string graph;
    std::string boundary;
    std::string keep;
    double limit = 60.0;
    bool optimise = true;
    OptimiserBudgets budgets;
    unsigned threads = 2;
};

// Walks the arguments once, stepping k over each value it takes; a repeated flag keeps its last
// value. A flag that needs a value but stands last matches no branch and ends in the final else,
// as an unknown flag does, so both bring up the usage text.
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
            options.budgets.proofWork = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--early-proof-work" && hasValue) {
            // The early attempt's budget for any number of candidates.
            options.budgets.earlyProofWork = std::strtoull(argv[++k], nullptr, 10);
            options.budgets.fewCandidatesEarlyProofWork = options.budgets.earlyProofWork;
        } else if (arg == "--disjoint-work" && hasValue) {
            options.budgets.disjointWork = std::strtoull(argv[++k], nullptr, 10);  // 0: the search is never tried
        } else if (arg == "--exact-sum-work" && hasValue) {
            options.budgets.exactSumWork = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--sum-stall" && hasValue) {
            options.budgets.sumStall = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--sum-iterations" && hasValue) {
            options.budgets.sumIterations = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--threads" && hasValue) {
            options.threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--limit" && hasValue) {
            options.limit = std::atof(argv[++k]);
        } else {
            return false;
        }
    }
    // Text that is no number reads as 0 in atoi, so a mistyped generator count is turned down here
    // too.
    return options.generators >= 2 && !options.graph.empty();
}

// A high-water mark over the life of the process: it never falls, so it covers loading and
// searching as well as optimising, and main reads it last.
long peakRssKib() {
    rusage resources{};
    getrusage(RUSAGE_SELF, &resources);
    return resources.ru_maxrss;  // KiB on Linux
}

// Joins the points without a separator, as "(x,y)(x,y)", so the list stays one field of a
// tab-separated line. An empty list gives empty text.
std::string locationsText(const PointList& points) {
    std::string text;
    for (const Point& p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return text;
}

}  // namespace

// Exits with 64 on bad arguments, 2 when loading or the run throws, and 0 otherwise. Results are
// printed only after the run has ended, so a failed run leaves none of the result lines on
// standard output.
int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 64;
    }
    using Clock = std::chrono::steady_clock;
    // Taken before the graph is loaded, so both search_seconds and total_seconds include reading
    // the file.
    const auto begin = Clock::now();
    PlacementRequest request;
    request.generatorCount = options.generators;
    request.boundaryGiven = !options.boundary.empty();
    request.boundaryPath = options.boundary;
    request.keepPath = options.keep;
    request.optimise = options.optimise;
    request.optimiseSeconds = options.limit;
    request.optimiserBudgets = options.budgets;
    request.threads = options.threads;

    // The seconds at which each optimiser phase starts, from its first progress call.
    std::vector<std::pair<std::string, double>> phaseStarts;
    // Empty until the optimising stage is announced. It serves twice: as the zero point of the
    // phase times and as the end of the search.
    std::optional<Clock::time_point> optimiseBegin;
    // The callbacks capture phaseStarts and optimiseBegin by reference, so both are declared first
    // and outlive the run.
    RunCallbacks callbacks;
    callbacks.onStage = [&](RunStage stage) {
        if (stage == RunStage::optimising) optimiseBegin = Clock::now();
    };
    callbacks.onProgress = [&](RunStage stage, double, const char* phase) {
        // Without a stage start there is nothing to measure from, and a null phase cannot be
        // stored or compared as a string.
        if (stage != RunStage::optimising || phase == nullptr || !optimiseBegin) return;
        // The stored name is a std::string, so this compares text and not pointers. Only the last
        // entry is looked at: calls for A, A, B, A record A, B and A again, which keeps a phase
        // that is entered a second time.
        if (phaseStarts.empty() || phaseStarts.back().first != phase) {
            phaseStarts.emplace_back(phase, std::chrono::duration<double>(Clock::now() - *optimiseBegin).count());
        }
    };
    PlacementRecord record;
    std::optional<Clock::time_point> searchEnd;
    try {
        RunContext context(callbacks);
        // The graph lives only inside the try block; the record, declared outside it, carries the
        // results on to the printing.
        const LoadedGraph graph = loadGraph(options.graph, options.threads, context);
        record = runPlacement(graph, request, context);
        // The optimiser's start marks the search's end. It stays empty when no optimising stage
        // was announced.
        searchEnd = optimiseBegin;
    } catch (const std::exception& error) {
        // Reached before any result is printed; the exception's text goes to standard error.
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    // After optimising, record.report holds the optimised answer and the search's own is kept in
    // literal; without it, record.report is the search's answer.
    const RunReport& searched = record.optimisation ? record.optimisation->literal : record.report;
    // If optimising began 3.2 s after begin, this gives 3.2 however long the optimiser then ran.
    // Without that mark the time runs up to this line, just after the run returned.
    const double searchSeconds = std::chrono::duration<double>((searchEnd ? *searchEnd : Clock::now()) - begin).count();
    std::printf("points\t%llu\n", static_cast<unsigned long long>(record.sourcePoints));
    std::printf("search_seconds\t%.3f\n", searchSeconds);
    if (record.optimisation && !record.optimisation->searched()) {
        // The search was left out: it would have taken longer than the optimiser may.
        std::printf("search_max\tnot computed\nsearch_mean\tnot computed\n");
    } else {
        std::printf("search_max\t%.6g\nsearch_mean\t%.6g\n", searched.maxOverlap, searched.meanOverlap);
    }

    // With --no-optimise these names are left out altogether rather than printed empty, so
    // whatever reads the output has to accept their absence.
    if (record.optimisation) {
        const OptimisationReport& result = *record.optimisation;
        std::printf("candidates\t%llu\n", static_cast<unsigned long long>(result.candidates));
        std::printf("optimised_max\t%.6g\noptimised_mean\t%.6g\n", record.report.maxOverlap, record.report.meanOverlap);
        std::printf("max_count\t%u\ncount_sum\t%llu\n", result.maximumCount,
                    static_cast<unsigned long long>(result.countSum));
        std::printf("lower_bound\t%.6g\nlower_bound_count\t%u\n", result.lowerBound, result.lowerBoundCount);
        std::printf("proven_optimal\t%s\nstopped_by\t%s\n", result.provenOptimal ? "yes" : "no",
                    result.stoppedBy.c_str());
        std::printf("sum_proven_optimal\t%s\n", result.sumProvenOptimal ? "yes" : "no");
        std::printf("sum_lower_bound\t%llu\nmean_lower_bound\t%.6g\n",
                    static_cast<unsigned long long>(result.sumLowerBound), result.meanLowerBound);
        std::printf("seconds_to_best_max\t%.3f\n", result.secondsToBestMaximum);
        std::printf("seconds_to_proof\t%.3f\n", result.secondsToProof);
        std::printf("optimiser_seconds\t%.3f\n", result.seconds);
        std::printf("threads\t%u\n", options.threads);
        // These lines have three fields, not two, and their seconds count from the start of
        // optimising, not from begin: a phase first reported at 5.0 s, with optimising begun at
        // 3.2 s, prints 1.800.
        for (const auto& [phase, seconds] : phaseStarts) std::printf("phase_start\t%s\t%.3f\n", phase.c_str(), seconds);
        std::printf("locations\t%s\n", locationsText(record.report.locations).c_str());
    }
    std::printf("total_seconds\t%.3f\n", std::chrono::duration<double>(Clock::now() - begin).count());
    std::printf("peak_rss_kib\t%ld\n", peakRssKib());
    return 0;
}
