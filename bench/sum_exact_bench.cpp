// Runs the optimiser's exact count-sum search on one graph file at a fixed
// threshold and incumbent, and prints its answer, nodes, work and seconds.
// Nodes and work do not depend on the machine's load, so they compare
// variants of the search where times on a shared machine do not.
//
//   trelk_sum_exact_bench --generators N --graph FILE --threshold T --incumbent SUM
//                         [--boundary FILE] [--work UNITS] [--limit SECONDS]
//
// Output: a header, then one tab-separated line:
//   threshold incumbent answer sum lower_bound nodes work seconds cpu_seconds
// (answer: "smaller" when it found a sum below the incumbent, "none" when it
// finished without one, "unknown" when the work or the limit ran out.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bench_problem.h"
#include "optimise/sum_exact.h"
#include "optimise/work_limit.h"

namespace {

constexpr const char* usage =
    "usage: trelk_sum_exact_bench --generators N --graph FILE --threshold T --incumbent SUM [--boundary FILE] "
    "[--work UNITS] [--limit SECONDS]\n";

struct Options {
    std::int32_t generators = 0;
    std::string graph;
    std::string boundary;
    std::uint32_t threshold = 0;
    std::uint64_t incumbent = 0;
    std::uint64_t work = std::uint64_t{1} << 42;
    double limit = 3600.0;
};

bool parse(int argc, char** argv, Options& options) {
    bool threshold = false;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        const bool hasValue = k + 1 < argc;
        if (arg == "--generators" && hasValue) {
            options.generators = std::atoi(argv[++k]);
        } else if (arg == "--graph" && hasValue) {
            options.graph = argv[++k];
        } else if (arg == "--boundary" && hasValue) {
            options.boundary = argv[++k];
        } else if (arg == "--threshold" && hasValue) {
            options.threshold = static_cast<std::uint32_t>(std::strtoul(argv[++k], nullptr, 10));
            threshold = true;
        } else if (arg == "--incumbent" && hasValue) {
            options.incumbent = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--work" && hasValue) {
            options.work = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--limit" && hasValue) {
            options.limit = std::atof(argv[++k]);
        } else {
            return false;
        }
    }
    return options.generators >= 2 && !options.graph.empty() && threshold && options.incumbent > 0;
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

    std::printf("threshold\tincumbent\tanswer\tsum\tlower_bound\tnodes\twork\tseconds\tcpu_seconds\n");
    WorkLimit limit = startWorkLimit(options.limit);
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = processCpuSeconds();
    const SumExactOutcome outcome =
        smallestCountSum(problem, options.threshold, options.incumbent, options.work, limit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    using Count = unsigned long long;
    const char* answer = outcome.found ? "smaller" : outcome.finished ? "none" : "unknown";
    std::printf(
        "%u\t%llu\t%s\t%llu\t%llu\t%llu\t%llu\t%.3f\t%.3f\n", options.threshold, static_cast<Count>(options.incumbent),
        answer, static_cast<Count>(outcome.found ? outcome.score.sum : 0), static_cast<Count>(outcome.lowerBound),
        static_cast<Count>(outcome.nodes), static_cast<Count>(outcome.work), seconds, processCpuSeconds() - cpuBegin);
    return 0;
}
