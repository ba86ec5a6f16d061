/*
 * Carries a batch run from its arguments to its exit status. runBatch answers help, version and
 * option errors at once and hands a sweep to runSweep; otherwise it claims the outputs, runs the
 * placement and writes the report while the session concludes. The location checks may create
 * directories, probe them with a short-lived file and refuse by throwing RunStop. One RunOutcome
 * is passed by reference through the work, the report and the final status, so a failure found
 * late still changes what is returned.
 */
#include "driver/batch_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "driver/command_line.h"
#include "driver/failure_text.h"
#include "driver/run_stages.h"
#include "driver/signal_handling.h"
#include "driver/sweep_run.h"
#include "io/directory_lock.h"
#include "io/input_error.h"
#include "io/json_report.h"
#include "io/output_file.h"
#include "io/progress_line.h"
#include "io/status_line.h"
#include "io/temporary_files.h"
#include "run/geojson_output.h"
#include "run/output_checks.h"
#include "run/position_output.h"
#include "run/run_json.h"
#include "run/run_session.h"

namespace fs = std::filesystem;

namespace {

// Fits a system message into the middle of a sentence: "Permission denied" becomes "permission
// denied". A capital followed by another capital is taken for an abbreviation and kept, and a text
// shorter than two characters is returned as it is.
std::string lowerFirst(std::string text) {
    if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// Creates and removes a file in directory; throws RunStop (invalid input),
// refusal followed by the reason, when that fails.
void requireWritable(const fs::path& directory, const std::string& refusal) {
    std::string pattern = (directory / ".trelk-probe-XXXXXX").string();
    // mkstemp writes the name it chose over the six X's, so it needs a writable buffer ending in
    // '\0'. unlink then reads the finished name from the same buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Created and removed as one step for a signal, so that none is left behind.
    holdSignalExit();
    const int descriptor = ::mkstemp(name.data());
    // Saved at once, because a later call may change errno before the message is built.
    const int error = errno;
    if (descriptor >= 0) {
        ::close(descriptor);
        ::unlink(name.data());
    }
    // Released before the throw below, so that a refusal does not leave the signal hold in force.
    releaseSignalExit();
    if (descriptor < 0) throw RunStop(ErrorKind::invalidInput, refusal + ": " + lowerFirst(std::strerror(error)));
}

}  // namespace

// Works on the directory that will hold the file, not on the file, which need not exist yet. A
// bare name such as "map.svg" has an empty parent path, so "." is probed instead. The file itself
// is refused only when a directory already has its name.
void requireFileLocation(const char* what, const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        throw RunStop(ErrorKind::invalidInput, "the " + std::string(what) + " " + quotedPath(path) + " is a directory");
    }
    const fs::path parent = fs::path(path).parent_path();
    const fs::path directory = parent.empty() ? fs::path(".") : parent;
    // A missing directory is created with its parents, as the output directory is.
    std::error_code created;
    // The result of the creation goes into its own error code, since the is_directory and exists
    // calls below reuse error and would overwrite the reason. created is read only when the
    // directory is still missing, which means that creation was tried.
    if (!fs::exists(directory, error)) fs::create_directories(directory, created);
    if (!fs::is_directory(directory, error)) {
        throw RunStop(ErrorKind::invalidInput,
                      "the directory of the " + std::string(what) + " " + quotedPath(path) +
                          (fs::exists(directory, error) ? " is not a directory"
                                                        : " cannot be created: " + lowerFirst(created.message())));
    }
    requireWritable(directory, "the " + std::string(what) + " " + quotedPath(path) + " cannot be written in " +
                                   quotedPath(directory.string()));
}

namespace {

// Whether requireFileLocation accepts path (it may create its directory, as it does).
bool fileLocationHolds(const char* what, const std::string& path) {
    // Turns the refusal into a plain answer for runBatch, which asks again about the report's
    // location after the location check has failed. Exceptions other than RunStop pass through.
    try {
        requireFileLocation(what, path);
        return true;
    } catch (const RunStop&) {
        return false;
    }
}

}  // namespace

RunRequest runRequestOf(const BatchOptions& options) {
    RunRequest request;
    request.placement.generatorCount = options.generatorCount;
    request.placement.boundaryGiven = !options.boundaryPath.empty();
    request.placement.boundaryPath = options.boundaryPath;
    request.placement.optimise = options.optimise;
    request.placement.optimiseSeconds = options.optimiseSeconds;
    request.placement.keepPath = options.keepPath;
    // Zero stands for no --threads given and leaves the placement's own default in force.
    if (options.threads != 0) request.placement.threads = options.threads;
    request.placement.refuseShortNeighbourhoods = true;
    request.graphPath = options.graphPath;
    request.outputDirectory = options.outputDirectory;
    request.mapPath = options.mapPath;
    request.evaluatePath = options.evaluatePath;
    request.geojsonPath = options.geojsonPath;
    request.positionsPath = options.positionsPath;
    request.crs = options.crs;
    request.mapSite = {options.mapDemPath, options.mapForbiddenPath, options.mapAllowedPath};
    return request;
}

RunJson describeRun(const BatchOptions& options, const RunOutcome& outcome) {
    PlacementFigures figures;
    // A count of 0 means that --generators was left out, as it may be with --evaluate; the count
    // then comes from the outcome.
    figures.generators = options.generatorCount != 0 ? options.generatorCount : outcome.generatorCount;
    figures.graph = options.graphPath;
    if (!options.boundaryPath.empty()) figures.boundary = options.boundaryPath;
    figures.sourcePoints = outcome.sourcePoints;
    figures.neighbourhoodSize = neighbourhoodSizeOf(outcome, figures.generators);
    // figures borrows: report, optimisation and warnings are pointers into outcome, null where the
    // optional is empty. It must not outlive this call.
    figures.report = outcome.report ? &*outcome.report : nullptr;
    figures.coveredPoints = outcome.coveredPoints;
    figures.graphPoints = outcome.graphPoints;
    figures.optimisation = outcome.optimisation ? &*outcome.optimisation : nullptr;
    figures.warnings = &outcome.warnings;
    RunJson json = placementJson(figures);
    // In full, so that they hold wherever the report is read.
    const auto file = [](const std::string& path) {
        // An empty path means that no such file was written and gives no entry. Otherwise, with
        // /work as the working directory, "out/../a.svg" becomes "/work/a.svg"; the ".." is
        // resolved in the text alone, without following symbolic links.
        return path.empty() ? std::optional<std::string>()
                            : std::optional<std::string>(fs::absolute(path).lexically_normal().string());
    };
    json.resultsFile = file(outcome.resultsFile);
    json.ldmFile = file(outcome.ldmFile);
    json.qemFile = file(outcome.qemFile);
    json.mapFile = file(outcome.mapFile);
    json.exitStatus = outcome.exitStatus;
    if (!outcome.error.empty()) json.error = outcome.error;
    return json;
}

void prepareOutputLocations(const std::string& outputDirectory, const std::string& mapPath,
                            const std::string& jsonPath) {
    std::error_code error;
    if (!outputDirectory.empty()) {
        // Something that exists but is no directory gets its own message here; otherwise
        // create_directories would fail with a less direct reason.
        if (fs::exists(outputDirectory, error) && !fs::is_directory(outputDirectory, error)) {
            throw RunStop(ErrorKind::invalidInput,
                          "the output directory " + quotedPath(outputDirectory) + " is not a directory");
        }
        if (!fs::is_directory(outputDirectory, error)) {
            fs::create_directories(outputDirectory, error);
            if (error) {
                throw RunStop(ErrorKind::invalidInput, "the output directory " + quotedPath(outputDirectory) +
                                                           " cannot be created: " + lowerFirst(error.message()));
            }
        }
    }
    const fs::path directory = outputDirectory.empty() ? fs::path(".") : fs::path(outputDirectory);
    // Without an output directory the files go into the working directory, which is probed in the
    // same way.
    requireWritable(directory, "the output directory " + quotedPath(directory.string()) + " cannot be written");
    if (!mapPath.empty()) requireFileLocation("map", mapPath);
    // "-" names standard output, so there is no location to probe.
    if (!jsonPath.empty() && jsonPath != "-") requireFileLocation("JSON report", jsonPath);
}

int runBatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    const CommandLineResult parsed = parseCommandLine(arguments);
    switch (parsed.action) {
        // The text is flushed before the stream is tested, so that a closed pipe or a full disk
        // shows in the exit status.
        case CommandLineAction::help: out << helpText() << std::flush; return out ? exitOk : exitFailure;
        case CommandLineAction::version: out << versionLine() << std::endl; return out ? exitOk : exitFailure;
        case CommandLineAction::error:
            writeFailure(err, parsed.error);
            err << usageLine() << std::endl;
            return exitInvalidInput;
        case CommandLineAction::run: break;
    }
    const BatchOptions& options = parsed.options;
    // A sweep leaves before any output is claimed here; nothing below applies to it.
    if (options.sweep) return runSweep(options, out, err, errIsTerminal);
    const bool jsonToOut = options.jsonPath == "-";
    bool summaryLost = false;
    // The report, written into the run's set of files whether the run
    // finished or failed, so that it is moved into place with them.
    const auto writeReport = [&](RunOutcome& outcome) {
        if (options.jsonPath.empty()) return;
        // The report tells the status the run ends with, so a lost summary counts first.
        out.flush();
        // A lost summary has to be known before describeRun copies the status and the error into
        // the report. An error that the outcome already holds is kept, as it came first. With the
        // report on standard output there is no summary to lose, and finish finds a failed write
        // of the report.
        if (!out && !jsonToOut) {
            writeFailure(err, "the summary could not be written to standard output");
            summaryLost = true;
            outcome.exitStatus = exitFailure;
            if (outcome.error.empty()) outcome.error = "the summary could not be written to standard output";
        }
        const RunJson json = describeRun(options, outcome);
        if (jsonToOut) {
            out << jsonReportText(json) << std::flush;
        } else {
            try {
                write_json_report(options.jsonPath, json);
            } catch (const OutputsLost& lost) {
                writeLostOutputs(err, lost);
                outcome.exitStatus = exitFailure;
            }
        }
    };
    // Settles the exit status after the session has ended, when a failed commit is known, which is
    // too late for the report. summaryLost keeps a lost summary from being told twice; writeReport
    // has already set the failure status in that case.
    const auto finish = [&](RunOutcome& outcome, const SessionResult& session) {
        if (session.commitFailed) outcome.exitStatus = exitFailure;
        out.flush();
        if (!out && !summaryLost) {
            writeFailure(err, std::string("the ") + (jsonToOut ? "JSON report" : "summary") +
                                  " could not be written to standard output");
            return exitFailure;
        }
        return outcome.exitStatus;
    };

    // The outputs are checked against the inputs and each other, the GeoJSON's
    // coordinate system and the outputs' locations, then the output
    // directory is locked (held until the last file is in place).
    SessionClaim claim;
    claim.outputs = runOutputs(options.outputDirectory, options.mapPath, options.jsonPath, options.geojsonPath,
                               options.positionsPath);
    claim.inputs = {{"graph file", options.graphPath},
                    {"boundary file", options.boundaryPath},
                    {"keep file", options.keepPath},
                    {"evaluate file", options.evaluatePath},
                    {"terrain model", options.mapDemPath},
                    {"forbidden polygons", options.mapForbiddenPath},
                    {"allowed polygons", options.mapAllowedPath}};
    // The checks capture options by reference and run inside claimSessionOutputs below, while
    // options is still in scope.
    claim.checks.push_back([&] {
        if (!options.geojsonPath.empty()) requireGeojsonCoordinateSystem(options.crs, options.graphPath);
        if (!options.positionsPath.empty()) {
            requireGeojsonCoordinateSystem(options.crs, options.graphPath, "--positions");
            requirePositionsApartFromGraph(options.positionsPath, options.graphPath);
        }
        // The map names the system too: .prj files that disagree stop the run before it reads the graph.
        if (!options.mapPath.empty()) graphCoordinateSystem(options.crs, options.graphPath);
    });
    // Compared with failedCheck below to recognise a failure of the check that follows. Adding,
    // removing or reordering checks means looking at this number again.
    constexpr std::size_t locationCheck = 2;
    claim.checks.push_back([&] {
        prepareOutputLocations(options.outputDirectory, options.mapPath, jsonToOut ? "" : options.jsonPath);
        if (!options.geojsonPath.empty()) requireFileLocation("GeoJSON file", options.geojsonPath);
        if (!options.positionsPath.empty()) requireFileLocation("positions file", options.positionsPath);
    });
    claim.lockDirectory = options.outputDirectory;
    // Declared at function level, so that it lives on through the session work of both paths below
    // and is destroyed when runBatch returns.
    DirectoryLock lock;
    const SessionResult claimed = claimSessionOutputs(claim, lock);
    if (claimed.failed()) {
        writeFailure(err, claimed.failure);
        // The report can still be written when its own location is not the problem.
        if (claimed.failedCheck != locationCheck ||
            !(jsonToOut || fileLocationHolds("JSON report", options.jsonPath))) {
            return claimed.exitStatus();
        }
        // No placement was run, so an outcome is made up from the claim's failure. Session work
        // with nothing but a conclude step then writes the report by the same path as a full run.
        // Without --json, writeReport returns at once and just the status is passed on.
        RunOutcome stopped;
        stopped.exitStatus = claimed.exitStatus();
        stopped.error = claimed.failure.message;
        SessionWork report;
        report.conclude = [&](const SessionResult&) { writeReport(stopped); };
        return finish(stopped, runSessionWork(report, err));
    }

    const RunRequest request = runRequestOf(options);

    // Stage messages and progress lines go nowhere but to the status line.
    StatusLine status = startStatusLine(err, errIsTerminal);
    // In a log, a line now and then on a long run instead.
    std::optional<StatusLog> statusLog;
    // Declared after status, so it is destroyed before the status line it was given.
    if (!errIsTerminal) statusLog.emplace(status);
    RunConsole console;
    console.out = nullptr;
    // A null stream means no summary: --quiet asks for none, and with "--json -" it would mix with
    // the report on the same stream.
    console.summary = options.quiet || jsonToOut ? nullptr : &out;
    console.err = &err;
    console.status = &status;
    console.summaryClosesProgressLine = false;
    RunOutcome outcome;
    SessionWork work = placementWork(request, console, outcome);
    // The order matters: the outcome is closed with the session's result before the report
    // describes it, and the status line is cleared before the usage line goes to the same stream.
    work.conclude = [&](const SessionResult& session) {
        closeOutcome(outcome, session, console);
        clearStatusLine(status);
        // A count the graph cannot take is an option error like the others.
        if (outcome.countRejected) err << usageLine() << std::endl;
        writeReport(outcome);
    };
    // outcome is bound by reference, so finish sees what the work and its conclude step changed in
    // it: runSessionWork has returned before the body of finish starts.
    return finish(outcome, runSessionWork(work, err));
}
