// Micro benchmarks of single stages on complete grid graphs built in memory:
// reading the graph file, the adjacency index and ranking, the check for
// repeated targets, the coverage
// neighbourhoods, the candidate pair queue and the fast placement search.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

#include "io/csv_reader.h"
#include "io/progress_line.h"
#include "prep/adjacency.h"
#include "prep/candidate_order.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "prep/duplicate_targets.h"
#include "search/placement_search.h"

namespace {

// Swallows the console output of the stages.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A complete directed graph on a square-ish grid of `points` points, 10 m
// apart: the distance from a to b is the straight distance stretched by a
// factor that depends on the direction of travel, so a->b and b->a differ.
std::string completeGraphText(std::int32_t points) {
    const auto width = static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(points))));
    std::string text = "x1,y1,x2,y2,qem,linear\n";
    text.reserve(static_cast<std::size_t>(points) * static_cast<std::size_t>(points) * 32);
    char line[128];
    for (std::int32_t a = 0; a < points; ++a) {
        for (std::int32_t b = 0; b < points; ++b) {
            if (a == b) continue;
            const std::int32_t ax = a % width, ay = a / width, bx = b % width, by = b / width;
            const double linear = 10.0 * std::hypot(ax - bx, ay - by);
            const double stretch =
                1.0 + 0.05 * static_cast<double>((a * 7919 + b * 104729) % 13) + (by > ay ? 0.3 : 0.0);
            const int length =
                std::snprintf(line, sizeof line, "%d,%d,%d,%d,%.3f,%.3f\n", ax, ay, bx, by, linear * stretch, linear);
            text.append(line, static_cast<std::size_t>(length));
        }
    }
    return text;
}

// Graph files written by this process, removed when it ends.
struct GraphFiles {
    std::map<std::int32_t, std::string> paths;
    ~GraphFiles() {
        std::error_code ignored;
        for (const auto& entry : paths) std::filesystem::remove(entry.second, ignored);
    }
};

// The graph file of each size, written once into the temporary directory.
const std::string& graphFile(std::int32_t points) {
    static GraphFiles files;
    auto found = files.paths.find(points);
    if (found != files.paths.end()) return found->second;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("trelk_stage_bench_" + std::to_string(::getpid()) + "_" + std::to_string(points) + ".csv");
    std::ofstream(path, std::ios::binary) << completeGraphText(points);
    return files.paths.emplace(points, path.string()).first->second;
}

const DistanceRows& graphRows(std::int32_t points) {
    static std::map<std::int32_t, DistanceRows> rows;
    auto found = rows.find(points);
    if (found != rows.end()) return found->second;
    return rows.emplace(points, read_csv(graphFile(points))).first->second;
}

void readGraph(benchmark::State& state) {
    const std::string& path = graphFile(static_cast<std::int32_t>(state.range(0)));
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        DistanceRows rows = read_csv(path);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The graph file read straight into the adjacency index, its blocks
// converted on state.range(1) threads.
void readAdjacency(benchmark::State& state) {
    const std::string& path = graphFile(static_cast<std::int32_t>(state.range(0)));
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const auto threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        AdjacencyMap adjacency = readAdjacencyMap(path, threads);
        benchmark::DoNotOptimize(adjacency.sources.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void buildAdjacencyAndRank(benchmark::State& state) {
    const DistanceRows& rows = graphRows(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        AdjacencyMap adjacency = buildAdjacencyMap(rows);
        RankedPoints ranked = rankPoints(adjacency);
        benchmark::DoNotOptimize(ranked.data());
    }
}

void buildCoverage(benchmark::State& state) {
    const DistanceRows& rows = graphRows(static_cast<std::int32_t>(state.range(0)));
    const auto generators = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        AdjacencyMap adjacency = buildAdjacencyMap(rows);  // the stage sorts the lists in place
        state.ResumeTiming();
        CoverageMap coverage = buildCoverageMap(adjacency, generators);
        benchmark::DoNotOptimize(coverage.size());
    }
}

void buildQueue(benchmark::State& state) {
    const RankedPoints ranked = rankPoints(buildAdjacencyMap(graphRows(static_cast<std::int32_t>(state.range(0)))));
    NullBuffer nothing;
    std::ostream text(&nothing);
    ConsoleText out(text);
    for (auto _ : state) {
        CandidateQueue queue = buildCandidatePairs(false, {}, ranked, out);
        benchmark::DoNotOptimize(queue.next.data());
    }
}

void searchPlacement(benchmark::State& state) {
    AdjacencyMap adjacency = buildAdjacencyMap(graphRows(static_cast<std::int32_t>(state.range(0))));
    const RankedPoints ranked = rankPoints(adjacency);
    const auto generators = static_cast<std::int32_t>(state.range(1));
    const CoverageMap coverage = buildCoverageMap(adjacency, generators);
    NullBuffer nothing;
    std::ostream text(&nothing);
    ConsoleText out(text);
    const CandidateQueue original = buildCandidatePairs(false, {}, ranked, out);
    for (auto _ : state) {
        state.PauseTiming();
        CandidateQueue queue = original;  // the search consumes the queue
        state.ResumeTiming();
        SearchHistory history = runPlacementSearch(ranked, generators, coverage, queue, WallClock::now(), out);
        benchmark::DoNotOptimize(history.maxOverlapHistory.data());
    }
}

// The check for source points listing a target twice, run once per graph
// right after the index is built.
void findDuplicates(benchmark::State& state) {
    const AdjacencyMap adjacency = buildAdjacencyMap(graphRows(static_cast<std::int32_t>(state.range(0))));
    for (auto _ : state) {
        const DuplicateTargets found = findDuplicateTargets(adjacency);
        benchmark::DoNotOptimize(found.repeatedRows);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entryCount(adjacency)));
}

}  // namespace

BENCHMARK(readGraph)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(readAdjacency)
    ->Args({900, 1})
    ->Args({900, 2})
    ->Args({2500, 1})
    ->Args({2500, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(buildAdjacencyAndRank)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(findDuplicates)->Arg(900)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(buildCoverage)->Args({400, 10})->Args({900, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(buildQueue)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(searchPlacement)->Args({400, 10})->Args({900, 10})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
