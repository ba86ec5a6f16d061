// Runs the disjoint search (is there a placement whose sets share no point?)
// on one graph file and prints its answer, nodes, work and seconds; with
// --clique-work, the clique search at threshold 0 on that budget too, for
// comparison. Nodes and work do not depend on the machine's load.
//
//   trelk_disjoint_search_bench --generators N --graph FILE [--boundary FILE] [--work UNITS] [--limit SECONDS]
//                               [--clique-work WORDS] [--threads N]
//
// Output: a header, then one tab-separated line per search:
//   search answer nodes work seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bench_problem.h"
#include "optimise/clique_search.h"
#include "optimise/disjoint_search.h"
#include "optimise/work_limit.h"

namespace {

constexpr const char* usage =
    "usage: trelk_disjoint_search_bench --generators N --graph FILE [--boundary FILE] [--work UNITS] "
    "[--limit SECONDS] [--clique-work WORDS] [--threads N]\n";

struct Options {
    std::int32_t generators = 0;
    std::string graph;
    std::string boundary;  // empty: every source point a candidate
    std::uint64_t work = std::uint64_t{1} << 42;
    double limit = 3600.0;
    std::uint64_t cliqueWork = 0;  // 0: the clique search is not run
    unsigned threads = 1;          // the clique search's
};

bool parse(int argc, char** argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (k + 1 >= argc) return false;
        if (arg == "--generators") {
            options.generators = std::atoi(argv[++k]);
        } else if (arg == "--graph") {
            options.graph = argv[++k];
        } else if (arg == "--boundary") {
            options.boundary = argv[++k];
        } else if (arg == "--work") {
            options.work = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--limit") {
            options.limit = std::atof(argv[++k]);
        } else if (arg == "--clique-work") {
            options.cliqueWork = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--threads") {
            options.threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
        } else {
            return false;
        }
    }
    return options.generators >= 2 && !options.graph.empty();
}

double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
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
    using Count = unsigned long long;
    std::printf("search\tanswer\tnodes\twork\tseconds\n");
    {
        WorkLimit limit = startWorkLimit(options.limit);
        const auto begin = std::chrono::steady_clock::now();
        const DisjointOutcome outcome = disjointPlacement(built->problem, options.work, limit);
        std::printf("disjoint\t%s\t%llu\t%llu\t%.3f\n", answerName(outcome.answer), static_cast<Count>(outcome.nodes),
                    static_cast<Count>(outcome.work), secondsSince(begin));
        std::fflush(stdout);
    }
    if (options.cliqueWork > 0) {
        WorkLimit limit = startWorkLimit(options.limit);
        CliqueSearchOptions search;
        search.threads = options.threads;
        const auto begin = std::chrono::steady_clock::now();
        const CliqueOutcome outcome = placementWithin(built->problem, 0, options.cliqueWork, limit, {}, search);
        std::printf("clique\t%s\t%llu\t%llu\t%.3f\n", answerName(outcome.answer), static_cast<Count>(outcome.nodes),
                    static_cast<Count>(outcome.work), secondsSince(begin));
    }
    return 0;
}
