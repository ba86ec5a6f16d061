// Writes the optimiser's pair counts of one graph file, so that another
// solver can be given the same problem (bench/run_cpsat_bench.py).
//
//   trelk_count_table --generators N --graph FILE [--boundary FILE]
//
// Output on standard output: a line "candidates C sensors N", then one line
// "a b count" per pair of candidates a < b (indices in the optimiser's
// candidate order) whose count is above 0.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bench_problem.h"

namespace {

constexpr const char* usage = "usage: trelk_count_table --generators N --graph FILE [--boundary FILE]\n";

}  // namespace

int main(int argc, char** argv) {
    std::int32_t generators = 0;
    std::string graph;
    std::string boundary;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        const bool hasValue = k + 1 < argc;
        if (arg == "--generators" && hasValue) {
            generators = std::atoi(argv[++k]);
        } else if (arg == "--graph" && hasValue) {
            graph = argv[++k];
        } else if (arg == "--boundary" && hasValue) {
            boundary = argv[++k];
        } else {
            std::fputs(usage, stderr);
            return 64;
        }
    }
    if (generators < 2 || graph.empty()) {
        std::fputs(usage, stderr);
        return 64;
    }
    std::string error;
    const std::unique_ptr<BenchProblem> built = loadBenchProblem(graph, boundary, generators, error);
    if (!built) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const PlacementProblem& problem = built->problem;
    std::printf("candidates %u sensors %u\n", problem.candidateCount, problem.sensors);
    for (std::uint32_t a = 0; a < problem.candidateCount; ++a) {
        for (std::uint32_t b = a + 1; b < problem.candidateCount; ++b) {
            const std::uint32_t count = pairCount(problem, a, b);
            if (count > 0) std::printf("%u %u %u\n", a, b, count);
        }
    }
    return std::ferror(stdout) ? 1 : 0;
}
