// Runs the optimiser's exact search on fixed threshold graphs of one graph
// file and prints, per threshold, the answer, the nodes, the bitset words and
// the seconds. Node counts and words do not depend on the machine's load, so
// they compare search variants where times on a shared machine do not.
//
//   trelk_exact_search_bench --generators N --graph FILE [--boundary FILE] --threshold T [--threshold T ...]
//                            [--threads N] [--work WORDS] [--limit SECONDS]
//                            [--colouring-only] [--no-short-search] [--node-cover-depth D] [--node-cover-minimum R]
//                            [--node-cover-branches B]
//
// Output: a header, then one tab-separated line per threshold:
//   threshold answer nodes branching_nodes words seconds cpu_seconds branches_settled
// (branching_nodes: nodes with a vertex left to branch on after colouring;
// branches_settled: of an unknown answer, the root branches shown empty;
// cpu_seconds: of all the process's threads, less sensitive to other load.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_problem.h"
#include "optimise/clique_search.h"
#include "optimise/work_limit.h"

namespace {

constexpr const char* usage =
    "usage: trelk_exact_search_bench --generators N --graph FILE [--boundary FILE] --threshold T [--threshold T ...] "
    "[--threads N] [--work WORDS] [--limit SECONDS] [--colouring-only] [--no-short-search] [--node-cover-depth D] "
    "[--node-cover-minimum R] [--node-cover-branches B]\n";

struct Options {
    std::int32_t generators = 0;
    std::string graph;
    std::string boundary;  // empty: every source point a candidate
    std::vector<std::uint32_t> thresholds;
    unsigned threads = 1;
    std::uint64_t work = std::uint64_t{1} << 42;
    double limit = 3600.0;
    CliqueSearchOptions search;
};

bool parse(int argc, char** argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        const bool hasValue = k + 1 < argc;
        if (arg == "--colouring-only") {
            options.search.coverBound = false;
        } else if (arg == "--node-cover-minimum" && hasValue) {
            options.search.nodeCoverMinimum = static_cast<std::uint32_t>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--node-cover-branches" && hasValue) {
            options.search.nodeCoverBranches = static_cast<std::uint32_t>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--node-cover-depth" && hasValue) {
            options.search.nodeCoverDepth = static_cast<std::uint32_t>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--no-short-search") {
            options.search.shortSearchFirst = false;
        } else if (arg == "--generators" && hasValue) {
            options.generators = std::atoi(argv[++k]);
        } else if (arg == "--graph" && hasValue) {
            options.graph = argv[++k];
        } else if (arg == "--boundary" && hasValue) {
            options.boundary = argv[++k];
        } else if (arg == "--threshold" && hasValue) {
            options.thresholds.push_back(static_cast<std::uint32_t>(std::strtoul(argv[++k], nullptr, 10)));
        } else if (arg == "--threads" && hasValue) {
            options.threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--work" && hasValue) {
            options.work = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--limit" && hasValue) {
            options.limit = std::atof(argv[++k]);
        } else {
            return false;
        }
    }
    return options.generators >= 2 && !options.graph.empty() && !options.thresholds.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 64;
    }
    const std::unique_ptr<BenchProblem> built =
        loadBenchProblemOrSay(options.graph, options.boundary, options.generators);
    if (!built) return 2;
    const PlacementProblem& problem = built->problem;
    options.search.threads = options.threads;

    std::printf("threshold\tanswer\tnodes\tbranching_nodes\twords\tseconds\tcpu_seconds\tbranches_settled\n");
    for (const std::uint32_t threshold : options.thresholds) {
        WorkLimit limit = startWorkLimit(options.limit);
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = processCpuSeconds();
        const CliqueOutcome outcome = placementWithin(problem, threshold, options.work, limit, {}, options.search);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        using Count = unsigned long long;
        std::printf("%u\t%s\t%llu\t%llu\t%llu\t%.3f\t%.3f\t%zu\n", threshold, answerName(outcome.answer),
                    static_cast<Count>(outcome.nodes), static_cast<Count>(outcome.branchingNodes),
                    static_cast<Count>(outcome.work), seconds, processCpuSeconds() - cpuBegin, outcome.branchesSettled);
        std::fflush(stdout);
    }
    return 0;
}
