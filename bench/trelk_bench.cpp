// Times one whole computation in this process with a chosen placement engine
// and prints the seconds of every stage, the whole run and the peak memory.
//
//   trelk_bench run --engine fast|literal --generators N --graph FILE
//                   [--boundary FILE] --output-dir DIR [--threads N]
//
// The run's console output goes to DIR/console.txt and its files (results.txt,
// config.ldm, config.qem) into DIR. Standard output then gets one line per
// measurement, fields separated by tabs:
//
//   stage <name> <seconds>      one per finished stage, in order
//   total <seconds>             the whole runStages call
//   cpu_seconds <seconds>       user plus system time of this process
//   peak_rss_kib <KiB>          peak resident set of this process
//   estimate_kib <KiB>          the run's own memory estimate, made before the queue is built
//   graph_bytes <bytes>         size of the graph file
//   exit_status <status>        the run's status, also the exit status
//
// Each run belongs in its own process: the peak resident set never goes down.
//
//   trelk_bench measure --report FILE -- PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM (standard streams inherited) as a child of this small process
// and writes to FILE its wall seconds, user plus system seconds, peak resident
// set and exit status, in the same form. Linux keeps a process's peak resident set across exec, so a
// program started straight from a large parent (a Python script) would report
// at least that parent's size; a child forked from here starts from this
// process's few MiB instead.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "driver/run_stages.h"
#include "run/search_stage.h"
#include "support/literal_engine.h"

namespace {

constexpr const char* usage =
    "usage: trelk_bench run --engine fast|literal --generators N --graph FILE "
    "[--boundary FILE] --output-dir DIR [--threads N]\n"
    "       trelk_bench measure --report FILE -- PROGRAM [ARGUMENTS...]\n";

constexpr int exitUsage = 64;

struct Options {
    std::string engine;
    std::string generators;
    unsigned threads = 0;
    std::string graph;
    std::string boundary;
    bool boundaryGiven = false;
    std::string outputDir;
};

[[noreturn]] void failUsage(const std::string& message) {
    std::cerr << "trelk_bench: " << message << "\n" << usage;
    std::exit(exitUsage);
}

Options parseRunOptions(int argc, char** argv) {
    Options options;
    for (int k = 2; k < argc; ++k) {
        const std::string_view name = argv[k];
        if (k + 1 >= argc) failUsage("option " + std::string(name) + " needs a value");
        const std::string value = argv[++k];
        if (name == "--engine") {
            options.engine = value;
        } else if (name == "--generators") {
            options.generators = value;
        } else if (name == "--graph") {
            options.graph = value;
        } else if (name == "--boundary") {
            options.boundary = value;
            options.boundaryGiven = true;
        } else if (name == "--threads") {
            options.threads = static_cast<unsigned>(std::stoul(value));
        } else if (name == "--output-dir") {
            options.outputDir = value;
        } else {
            failUsage("unknown option " + std::string(name));
        }
    }
    if (options.engine != "fast" && options.engine != "literal") failUsage("--engine must be fast or literal");
    if (options.generators.empty() || options.graph.empty() || options.outputDir.empty()) {
        failUsage("--generators, --graph and --output-dir are required");
    }
    return options;
}

std::int32_t parseGenerators(const std::string& text) {
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 1 || value > INT32_MAX) {
        failUsage("--generators must be a positive whole number, got \"" + text + "\"");
    }
    return static_cast<std::int32_t>(value);
}

double cpuSeconds(const rusage& resources) {
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(resources.ru_utime) + seconds(resources.ru_stime);
}

int runCommand(int argc, char** argv) {
    const Options options = parseRunOptions(argc, argv);
    RunRequest request;
    request.placement.generatorCount = parseGenerators(options.generators);
    request.graphPath = options.graph;
    request.placement.boundaryGiven = options.boundaryGiven;
    request.placement.boundaryPath = options.boundary;
    request.outputDirectory = options.outputDir;
    request.placement.threads = options.threads;

    std::error_code error;
    std::filesystem::create_directories(options.outputDir, error);
    if (error) failUsage("cannot create " + options.outputDir + ": " + error.message());
    const std::filesystem::path consolePath = std::filesystem::path(options.outputDir) / "console.txt";
    std::ofstream console(consolePath, std::ios::binary | std::ios::trunc);
    if (!console) failUsage("cannot write " + consolePath.string());

    request.placement.engine = options.engine == "fast" ? fastPlacementEngine : literal::literalPlacementEngine;
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = runStages(request, console, std::cerr);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    console.close();

    for (const auto& [name, seconds] : outcome.stages.secondsPerStage) {
        std::printf("stage\t%s\t%.6f\n", name.c_str(), seconds);
    }
    rusage resources{};
    getrusage(RUSAGE_SELF, &resources);
    std::printf("total\t%.6f\n", total);
    std::printf("cpu_seconds\t%.6f\n", cpuSeconds(resources));
    std::printf("peak_rss_kib\t%ld\n", resources.ru_maxrss);  // KiB on Linux
    std::printf("estimate_kib\t%llu\n", static_cast<unsigned long long>(outcome.memoryEstimateBytes / 1024));
    const auto graphBytes = std::filesystem::file_size(options.graph, error);
    std::printf("graph_bytes\t%llu\n", error ? 0ULL : static_cast<unsigned long long>(graphBytes));
    std::printf("exit_status\t%d\n", outcome.exitStatus);
    std::fflush(stdout);
    return outcome.exitStatus;
}

int measureCommand(int argc, char** argv) {
    if (argc < 6 || std::string_view(argv[2]) != "--report" || std::string_view(argv[4]) != "--") {
        failUsage("measure needs --report FILE -- PROGRAM");
    }
    std::FILE* report = std::fopen(argv[3], "w");
    if (report == nullptr) failUsage(std::string("cannot write ") + argv[3]);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) failUsage("fork failed");
    if (child == 0) {
        execvp(argv[5], argv + 5);
        std::perror(argv[5]);
        _exit(127);
    }
    int status = 0;
    rusage resources{};
    if (wait4(child, &status, 0, &resources) != child) failUsage("wait4 failed");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(report, "wall_seconds\t%.6f\ncpu_seconds\t%.6f\npeak_rss_kib\t%ld\nexit_status\t%d\n", wall,
                 cpuSeconds(resources), resources.ru_maxrss, exitStatus);
    std::fclose(report);
    return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "run") return runCommand(argc, argv);
    if (command == "measure") return measureCommand(argc, argv);
    std::cerr << usage;
    return exitUsage;
}
