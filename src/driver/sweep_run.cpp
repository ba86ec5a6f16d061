#include "driver/sweep_run.h"
#include "driver/console_events.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/batch_run.h"
#include "driver/failure_text.h"
#include "io/json_report.h"
#include "io/output_file.h"
#include "io/status_line.h"
#include "run/geojson_output.h"
#include "run/load_stage.h"
#include "run/output_checks.h"
#include "run/position_output.h"
#include "run/prepare_stage.h"
#include "run/run_failure.h"
#include "run/run_json.h"
#include "run/run_session.h"

namespace {

std::string shortestText(double value) {
    char text[32];
    const auto [end, code] = std::to_chars(text, text + sizeof text, value);
    return code == std::errc() ? std::string(text, end) : std::string();
}

RunRequest requestFor(const BatchOptions& options, std::int32_t generators) {
    RunRequest request = runRequestOf(options);
    request.placement.generatorCount = generators;
    request.outputDirectory = sweepDirectory(options.outputDirectory, generators);
    if (!options.mapPath.empty()) {
        request.mapPath =
            outputPath(request.outputDirectory, std::filesystem::path(options.mapPath).filename().string());
    }
    if (!options.geojsonPath.empty()) {
        request.geojsonPath =
            outputPath(request.outputDirectory, std::filesystem::path(options.geojsonPath).filename().string());
    }
    if (!options.positionsPath.empty()) {
        request.positionsPath =
            outputPath(request.outputDirectory, std::filesystem::path(options.positionsPath).filename().string());
    }
    return request;
}

bool isSweepCount(const BatchOptions& options, std::int64_t count) {
    return count >= options.generatorCount && count <= options.sweepLast &&
           (count - options.generatorCount) % options.sweepStep == 0;
}

// The count a directory name "n<N>" stands for (N as the sweep writes it,
// without leading zeros), or 0 when it names none of the sweep's counts.
std::int32_t countNamed(const BatchOptions& options, std::string_view name) {
    if (name.size() < 2 || name[0] != 'n' || name[1] == '0') return 0;
    std::int32_t count = 0;
    const auto [end, code] = std::from_chars(name.data() + 1, name.data() + name.size(), count);
    if (code != std::errc() || end != name.data() + name.size()) return 0;
    return isSweepCount(options, count) ? count : 0;
}

// Throws RunStop (invalid input) when the entry at path cannot hold a
// count's files: anything but a directory or nothing yet. A link is refused
// whatever it points to, so that no file is ever written through one.
void requireCountDirectory(const std::string& path, std::int32_t count) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode)) return;
    const char* kind = S_ISLNK(entry.st_mode)                               ? "a symbolic link"
                       : S_ISREG(entry.st_mode)                             ? "a file"
                       : S_ISFIFO(entry.st_mode) || S_ISSOCK(entry.st_mode) ? "a pipe or socket"
                                                                            : "a device";
    throw RunStop(ErrorKind::invalidInput, "the directory of count " + std::to_string(count) + ", " + quotedPath(path) +
                                               ", is " + kind +
                                               "; a sweep writes each count's files into a directory of its own" +
                                               (S_ISLNK(entry.st_mode) ? ", never through a link" : ""));
}

// The normalised absolute form of a path, its existing directories resolved.
std::filesystem::path normalPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(path.empty() ? std::filesystem::path(".") : std::filesystem::path(path), error)
            .lexically_normal();
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute : resolved;
}

// The checks a single run makes on its outputs, for every count, before
// anything is read; throws RunStop (invalid input) at the first problem. They take time and memory
// in proportion to what the output directory holds, not to the number of
// counts: the outputs of a count whose directory does not exist yet are new
// files, which no input can be, so only the counts whose directories exist,
// the counts whose directories an input or the report would lie in, and the
// first count (for clashes among one count's own files) are compared.
void checkSweepOutputs(const BatchOptions& options, bool jsonToOut) {
    const std::vector<NamedPath> inputs = {{"graph file", options.graphPath},
                                           {"boundary file", options.boundaryPath},
                                           {"keep file", options.keepPath},
                                           {"terrain model", options.mapDemPath},
                                           {"forbidden polygons", options.mapForbiddenPath},
                                           {"allowed polygons", options.mapAllowedPath}};
    std::set<std::int32_t> counts = {options.generatorCount};
    std::error_code error;
    const std::filesystem::path directory = options.outputDirectory.empty() ? "." : options.outputDirectory;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::int32_t count = countNamed(options, entry->path().filename().string());
        if (count != 0) counts.insert(count);
    }
    const std::filesystem::path outputDirectory = normalPath(options.outputDirectory);
    std::vector<NamedPath> others = inputs;
    if (!jsonToOut && !options.jsonPath.empty()) others.push_back({"JSON report", options.jsonPath});
    for (const NamedPath& other : others) {
        if (other.path.empty()) continue;
        const std::filesystem::path parent = normalPath(other.path).parent_path();
        if (parent.parent_path() != outputDirectory) continue;
        const std::int32_t count = countNamed(options, parent.filename().string());
        if (count != 0) counts.insert(count);
    }
    for (const std::int32_t count : counts)
        requireCountDirectory(sweepDirectory(options.outputDirectory, count), count);
    std::vector<NamedPath> outputs;
    for (const std::int32_t count : counts) {
        const RunRequest request = requestFor(options, count);
        for (NamedPath& output :
             runOutputs(request.outputDirectory, request.mapPath, "", request.geojsonPath, request.positionsPath)) {
            outputs.push_back(std::move(output));
        }
    }
    if (!jsonToOut && !options.jsonPath.empty()) outputs.push_back({"JSON report", options.jsonPath});
    checkOutputs(outputs, inputs);
}

}  // namespace

std::string sweepTableLine(std::int32_t generators, const RunOutcome& outcome, double seconds) {
    const std::optional<std::uint64_t> k = neighbourhoodSizeOf(outcome, generators);
    std::string line = std::to_string(generators) + "," + (k ? std::to_string(*k) : std::string()) + ",";
    if (outcome.report) {
        line += shortestText(outcome.report->maxOverlap) + "," + shortestText(outcome.report->meanOverlap) + "," +
                std::to_string(outcome.coveredPoints) + "," +
                shortestText(coveredFraction(outcome.coveredPoints, outcome.graphPoints)) + ",";
    } else {
        line += ",,,,";
    }
    if (outcome.optimisation) {
        line += shortestText(outcome.optimisation->lowerBound) + "," +
                (outcome.optimisation->provenOptimal ? "true" : "false") + "," +
                shortestText(outcome.optimisation->meanLowerBound) + ",";
    } else {
        line += ",,,";
    }
    char text[32];
    const auto [end, code] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
    line += (code == std::errc() ? std::string(text, end) : std::string()) + ",";
    if (outcome.report) {
        std::string locations;
        for (const Point& p : outcome.report->locations) {
            locations += (locations.empty() ? "" : ";") + std::to_string(p.x) + " " + std::to_string(p.y);
        }
        line += locations;
    }
    return line;
}

std::string sweepDirectory(const std::string& outputDirectory, std::int32_t generators) {
    return outputPath(outputDirectory, "n" + std::to_string(generators));
}

int runSweep(const BatchOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    const bool jsonToOut = options.jsonPath == "-";
    const bool tableToOut = !options.quiet && !jsonToOut;
    std::vector<RunJson> reports;
    int exitStatus = exitOk;
    const auto finish = [&]() {
        out.flush();
        if (!out && tableToOut) {
            writeFailure(err, "the table could not be written to standard output");
            exitStatus = exitFailure;
        }
        if (jsonToOut) {
            out << jsonReportListText(reports) << std::flush;
            if (!out) {
                writeFailure(err, "the JSON report could not be written to standard output");
                return exitFailure;
            }
        } else if (!options.jsonPath.empty()) {
            try {
                write_json_report_list(options.jsonPath, reports);
            } catch (const OutputsLost& lost) {
                writeLostOutputs(err, lost);
                return exitFailure;
            }
        }
        return exitStatus;
    };
    // A failure before any count ran: one report, of the first count, holds it.
    const auto stopBeforeCounts = [&](RunOutcome& stopped) {
        BatchOptions first = options;
        first.sweep = false;
        reports.push_back(describeRun(first, stopped));
        exitStatus = stopped.exitStatus;
        return finish();
    };

    // Every count's files and the report are checked against the inputs and
    // each other before anything is read, as a single run's are, then their
    // locations; the lock is held until the last file is in place, at the
    // end of the process.
    SessionClaim claim;
    claim.checks.push_back([&] {
        checkSweepOutputs(options, jsonToOut);
        if (!options.geojsonPath.empty()) requireGeojsonCoordinateSystem(options.crs, options.graphPath);
        if (!options.positionsPath.empty()) {
            requireGeojsonCoordinateSystem(options.crs, options.graphPath, "--positions");
            for (std::int64_t count = options.generatorCount; count <= options.sweepLast; count += options.sweepStep)
                requirePositionsApartFromGraph(requestFor(options, static_cast<std::int32_t>(count)).positionsPath,
                                               options.graphPath);
        }
        // The map names the system too: .prj files that disagree stop the run before it reads the graph.
        if (!options.mapPath.empty()) graphCoordinateSystem(options.crs, options.graphPath);
    });
    constexpr std::size_t locationCheck = 2;
    claim.checks.push_back(
        [&] { prepareOutputLocations(options.outputDirectory, "", jsonToOut ? "" : options.jsonPath); });
    claim.lockDirectory = options.outputDirectory;
    DirectoryLock lock;
    const SessionResult claimed = claimSessionOutputs(claim, lock);
    if (claimed.failed()) {
        writeFailure(err, claimed.failure);
        const std::string& problem = claimed.failure.message;
        if (claimed.failedCheck != locationCheck ||
            (!jsonToOut && !options.jsonPath.empty() && problem.find("JSON report") != std::string::npos)) {
            return claimed.exitStatus();
        }
        RunOutcome stopped;
        stopped.exitStatus = claimed.exitStatus();
        stopped.error = problem;
        return stopBeforeCounts(stopped);
    }

    StatusLine status = startStatusLine(err, errIsTerminal);
    // In a log, a line now and then on a long run instead.
    std::optional<StatusLog> statusLog;
    if (!errIsTerminal) statusLog.emplace(status);
    RunConsole console;
    console.err = &err;
    console.status = &status;
    console.summaryClosesProgressLine = false;
    // In 64 bits: the sweep's range may reach the largest 32-bit count.
    const auto largest =
        static_cast<std::int32_t>(options.generatorCount + std::int64_t{options.sweepLast - options.generatorCount} /
                                                               options.sweepStep * options.sweepStep);

    // The graph is read once, as a single run reads it; nothing is written yet.
    LoadedGraph graph;
    std::optional<PointList> boundaryPoints, keptPoints;  // from vector files, snapped to the graph
    const WallTime startTime = WallClock::now();
    SessionWork loading;
    loading.events = consoleEvents(console);
    loading.collectOutputs = false;
    loading.run = [&](RunContext& context) {
        requireReadableInput("graph file", options.graphPath);
        if (!options.boundaryPath.empty()) requireReadableInput("boundary file", options.boundaryPath);
        graph = loadGraph(options.graphPath, options.threads, context);
        // Before anything grows with the number of counts.
        requireGeneratorsFit(largest, graph.rankedPoints.size(), "the largest count of the sweep");
        // The smallest count has the largest neighbourhoods.
        requireFullNeighbourhoods(graph.adjacency, options.generatorCount, "the smallest count of the sweep");
        // Vector files of positions are read and snapped once, for every count.
        const PlacementRequest resolved =
            placementWithVectorPositions(graph, requestFor(options, options.generatorCount), context);
        boundaryPoints = resolved.boundaryPoints;
        keptPoints = resolved.keptPoints;
    };
    const SessionResult loaded = runSessionWork(loading, err);
    if (loaded.failed()) {
        clearStatusLine(status);
        writeFailure(err, loaded.failure);
        if (loaded.failure.aboutTheCount) err << usageLine() << std::endl;
        RunOutcome stopped;
        stopped.warnings = loaded.warnings;
        if (loaded.failure.aboutTheCount) stopped.sourcePoints = graph.rankedPoints.size();
        recordFailure(stopped, loaded.failure);
        return stopBeforeCounts(stopped);
    }
    const WallClock::duration loadTime = WallClock::now() - startTime;

    if (tableToOut) out << sweepTableHeader << std::endl;
    for (std::int64_t next = options.generatorCount; next <= largest; next += options.sweepStep) {
        const auto generators = static_cast<std::int32_t>(next);
        const RunRequest request = requestFor(options, generators);
        RunOutcome outcome;
        const auto countStart = std::chrono::steady_clock::now();
        // A count's files are moved into place together, or not at all.
        SessionWork work;
        work.events = consoleEvents(console);
        work.run = [&](RunContext& context) {
            // The graph's warnings belong to every count's report; they were shown once.
            context.warnings = loaded.warnings;
            std::error_code ignored;
            std::filesystem::create_directories(request.outputDirectory, ignored);
            // Checked again at its turn: what took its place since is refused too.
            requireCountDirectory(request.outputDirectory, generators);
            // Each count's processing time covers the reading, as a single run's does.
            RunRequest timed = request;
            timed.placement.startTime = WallClock::now() - loadTime;
            timed.placement.boundaryPoints = boundaryPoints;
            timed.placement.keptPoints = keptPoints;
            placeOnLoadedGraph(graph, timed, console, context, outcome);
        };
        const SessionResult session = runSessionWork(work, err);
        if (session.commitFailed) outcome.exitStatus = exitFailure;
        closeOutcome(outcome, session, console);
        clearStatusLine(status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - countStart).count();
        if (tableToOut) out << sweepTableLine(generators, outcome, seconds) << std::endl;
        BatchOptions single = options;
        single.sweep = false;
        single.generatorCount = generators;
        reports.push_back(describeRun(single, outcome));
        if (exitStatus == exitOk) exitStatus = outcome.exitStatus;
        // A count that could not run stops the sweep; one whose file could not be written does not.
        if (!outcome.finished) break;
    }
    return finish();
}
