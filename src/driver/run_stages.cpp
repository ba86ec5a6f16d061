/*
 * Runs one generator placement from request to finished outcome: inputs are read, positions are
 * snapped to the loaded graph, the placement is computed, and the summary and output files are
 * written. runStages wraps that work for the session runner, and closeOutcome then turns the
 * session's result into warnings, stages and, on failure, an error in the outcome. RunOutcome is
 * filled step by step along the way, so after a failed run it still holds what was learnt before
 * the stop. Order matters: the layout to score is read before the request is checked, and vector
 * positions wait until the graph exists.
 */
#include "driver/run_stages.h"

#include "driver/console_events.h"
#include "driver/failure_text.h"
#include "driver/summary_text.h"
#include "io/crs_label.h"
#include "io/csv_reader.h"
#include "io/input_error.h"
#include "prep/coverage.h"
#include "run/geojson_output.h"
#include "run/load_stage.h"
#include "run/position_output.h"
#include "run/prepare_stage.h"
#include "run/run_warnings.h"

namespace {

// Reads the layout to score into the request; its lines give the count when
// none was asked for, and must match it when one was.
void takeEvaluatedLayout(RunRequest& request, RunContext& context) {
    // Positions of a vector file stay in evaluatePositions for now, because snapping them needs
    // the graph, which is loaded later; placementWithVectorPositions does it. A text layout goes
    // straight into evaluatedLocations.
    requireReadableInput("evaluate file", request.evaluatePath);
    if (isVectorPositionFile(request.evaluatePath)) {
        request.evaluatePositions = readVectorPositionFile(request.evaluatePath, "evaluate file",
                                                           graphCoordinateSystem(request.crs, request.graphPath));
        if (request.placement.generatorCount == 0)
            request.placement.generatorCount = static_cast<std::int32_t>(request.evaluatePositions.size());
        return;
    }
    IgnoredTextNotes notes;
    PointList layout = read_csv_boundary(request.evaluatePath, &notes);
    for (const std::string& text : readNoteWarnings(notes, request.evaluatePath)) warnRun(context, text);
    // Only an empty list stops here; a single location goes on to checkPlacementRequest.
    if (layout.empty()) {
        stopRun(exitInvalidInput, "the evaluate file " + quotedPath(request.evaluatePath) +
                                      " holds no locations; at least two are needed");
    }
    // The count has to be taken before the layout is moved from below. With no count asked for, a
    // file of five locations sets it to 5.
    if (request.placement.generatorCount == 0)
        request.placement.generatorCount = static_cast<std::int32_t>(layout.size());
    request.placement.evaluatedLocations = std::move(layout);
}

// The positions of a vector file as the graph's points, with the warning of
// those that moved.
PointList snappedFile(const LoadedGraph& graph, const std::vector<GivenPosition>& positions, const std::string& what,
                      const std::string& path, RunContext& context) {
    // snappedPositions hands its text back through this string, so the warning can only follow the
    // call.
    std::string moved;
    PointList points = snappedPositions(positions, graph, what, path, moved);
    warnRunIf(context, moved);
    return points;
}

}  // namespace

// Works on a copy of the placement, so the request keeps its paths and positions as given. Files
// that are not vector files are left as paths in the copy for runPlacement.
PlacementRequest placementWithVectorPositions(const LoadedGraph& graph, const RunRequest& request,
                                              RunContext& context) {
    PlacementRequest placement = request.placement;
    if (!request.evaluatePositions.empty()) {
        placement.evaluatedLocations =
            snappedFile(graph, request.evaluatePositions, "evaluate file", request.evaluatePath, context);
    }
    // Points already supplied take precedence over the path, so the file is not read here; a keep
    // file counts only when optimising.
    const bool boundaryFile = placement.boundaryGiven && !placement.boundaryPoints;
    const bool keepFile = placement.optimise && !placement.keptPoints && !placement.keepPath.empty();
    // Leaves before the coordinate system is looked up when neither file needs it. A boundary in a
    // text file with no keep file, for example, returns here with at most the evaluated locations
    // replaced.
    if (!(boundaryFile && isVectorPositionFile(placement.boundaryPath)) &&
        !(keepFile && isVectorPositionFile(placement.keepPath))) {
        return placement;
    }
    const std::string crs = graphCoordinateSystem(request.crs, request.graphPath);
    if (boundaryFile && isVectorPositionFile(placement.boundaryPath)) {
        requireReadableInput("boundary file", placement.boundaryPath);
        placement.boundaryPoints =
            snappedFile(graph, readVectorPositionFile(placement.boundaryPath, "boundary file", crs), "boundary file",
                        placement.boundaryPath, context);
    }
    if (keepFile && isVectorPositionFile(placement.keepPath)) {
        requireReadableInput("keep file", placement.keepPath);
        placement.keptPoints = snappedFile(graph, readVectorPositionFile(placement.keepPath, "keep file", crs),
                                           "keep file", placement.keepPath, context);
    }
    return placement;
}

void placeOnLoadedGraph(const LoadedGraph& graph, const RunRequest& request, const RunConsole& console,
                        RunContext& context, RunOutcome& outcome) {
    // Set before anything can throw. recordFailure leaves both alone, so neighbourhoodSizeOf can
    // still answer for a graph whose placement failed.
    outcome.sourcePoints = graph.rankedPoints.size();
    outcome.generatorCount = request.placement.generatorCount;
    // The map names the graph's coordinate system (its .prj or --crs), and
    // has axes in metres when it says so; the relief of a terrain model and
    // the polygons are drawn when their files are given.
    const std::string crs = request.mapPath.empty() && request.geojsonPath.empty() && request.positionsPath.empty()
                                ? std::string()
                                : graphCoordinateSystem(request.crs, request.graphPath);
    // A GeoJSON or positions file that cannot be made, or a map's site that
    // cannot be drawn, is refused before the placement's work.
    if (!request.geojsonPath.empty()) requireGraphGeoJson(graph, crs, request.geojsonPath);
    if (!request.positionsPath.empty()) requireGraphGeoJson(graph, crs, request.positionsPath, "positions file");
    const MapSite site =
        request.mapPath.empty() ? MapSite() : readMapSite(request.mapSite, graph, crs, request.graphPath);
    PlacementRecord record = runPlacement(graph, placementWithVectorPositions(graph, request, context), context);
    if (!request.mapPath.empty()) {
        // The label and the site must be in the record before writePlacementFiles, which draws the
        // map from it.
        record.map.crs = crsLabelOf(crs);
        addMapSite(record.map, site);
    }
    outcome.neighbourhoodSize = record.neighbourhoodSize;
    outcome.memoryEstimateBytes = record.memoryEstimateBytes;
    outcome.report = record.report;
    outcome.coveredPoints = record.coveredPoints;
    outcome.graphPoints = record.map.gridPoints.size();
    outcome.optimisation = record.optimisation;
    // The summary may share a terminal with the status line, so that line goes first.
    if (console.status != nullptr) clearStatusLine(*console.status);
    // The summary is that of the placement written, so that it reads as
    // results.txt does; the optimiser's own lines follow it.
    if (console.summary != nullptr) {
        if (console.summaryClosesProgressLine) *console.summary << std::endl;
        writeSummary(*console.summary, record.report);
        if (record.optimisation) {
            *console.summary << std::endl;
            writeOptimisationLines(*console.summary, record.report, *record.optimisation);
        }
    }

    // Errors of the writes come after the status line is cleared.
    const auto err = [&console]() -> std::ostream& {
        if (console.status != nullptr) clearStatusLine(*console.status);
        return *console.err;
    };
    const WrittenFiles files = writePlacementFiles(graph, record, request.outputDirectory, request.mapPath);
    // A lost file does not end the run: the loss is reported, remembered in complete, and the
    // optional files below are still tried.
    if (!files.complete()) writeLostOutputs(err(), OutputsLost(files.lost));
    bool complete = files.complete();
    // The GeoJSON and the positions file: a failure costs only its own files,
    // as a failed write of another output does.
    const auto writeOptional = [&](const std::string& path, std::string& written, const auto& write) {
        // An empty path means the file was not asked for, and does not count against completeness.
        if (path.empty()) return;
        try {
            write();
            // Assigned only once the write has returned, so the outcome never names a file whose
            // write threw.
            written = path;
        } catch (const OutputsLost& lost) {
            writeLostOutputs(err(), lost);
            complete = false;
        } catch (const RunStop& error) {
            // The stop's own status is not used here; the run goes on and ends with exitFailure.
            writeFailure(err(), error.what());
            complete = false;
        }
    };
    writeOptional(request.geojsonPath, outcome.geojsonFile,
                  [&] { writePlacementGeoJson(request.geojsonPath, record, crs); });
    writeOptional(request.positionsPath, outcome.positionsFile,
                  [&] { writePlacementPositions(request.positionsPath, record, crs); });
    if (console.status != nullptr) clearStatusLine(*console.status);
    outcome.resultsFile = files.resultsFile;
    outcome.ldmFile = files.ldmFile;
    outcome.qemFile = files.qemFile;
    outcome.mapFile = files.mapFile;
    // A run that lost outputs still counts as finished, with its report kept; only a failure
    // passed to recordFailure clears finished.
    outcome.exitStatus = complete ? exitOk : exitFailure;
    outcome.finished = true;
    enterStage(context.stages, RunStage::finished);
}

// The report and optimisation are dropped because placeOnLoadedGraph may have filled them before a
// later step threw.
void recordFailure(RunOutcome& outcome, const RunFailure& failure) {
    outcome.exitStatus = failure.status;
    outcome.countRejected = failure.aboutTheCount;
    outcome.finished = false;
    outcome.error = failure.message;
    outcome.report.reset();
    outcome.optimisation.reset();
}

// Gives no size without a loaded graph, for fewer than two generators, or with under two points
// per generator. On 10 points, 5 generators pass (10 is not above 10) and 6 do not (12 is). Counts
// below 2 are refused before the cast, so a negative one never becomes a huge unsigned number, and
// doubling in 64 bits cannot overflow.
std::optional<std::uint64_t> neighbourhoodSizeOf(const RunOutcome& outcome, std::int32_t generatorCount) {
    if (outcome.sourcePoints == 0 || generatorCount < 2 ||
        2 * static_cast<std::uint64_t>(generatorCount) > outcome.sourcePoints) {
        return std::nullopt;
    }
    return coverageNeighbourhoodSize(outcome.sourcePoints, generatorCount);
}

void readAndPlace(const RunRequest& request, const RunConsole& console, RunContext& context, RunOutcome& outcome) {
    // The copy takes the evaluated layout, the count drawn from it and the start time, since the
    // caller's request is const.
    RunRequest timed = request;
    // Comes before the check because the layout may supply the generator count.
    if (!request.evaluatePath.empty()) takeEvaluatedLayout(timed, context);
    checkPlacementRequest(timed.placement);
    context.events->notice(RunNotice::readingFiles);
    // The processing time counts from here, the reading included.
    timed.placement.startTime = WallClock::now();
    requireReadableInput("graph file", request.graphPath);
    // Tested ahead of the graph so that an unreadable boundary file fails before the load is
    // spent.
    if (request.placement.boundaryGiven) requireReadableInput("boundary file", request.placement.boundaryPath);
    const LoadedGraph graph = loadGraph(request.graphPath, requestThreads(request.placement), context);
    placeOnLoadedGraph(graph, timed, console, context, outcome);
}

// The stored function holds references, so request, console and outcome must outlive every call of
// work.run.
SessionWork placementWork(const RunRequest& request, const RunConsole& console, RunOutcome& outcome) {
    SessionWork work;
    work.events = consoleEvents(console);
    work.run = [&request, &console, &outcome](RunContext& context) {
        readAndPlace(request, console, context, outcome);
    };
    return work;
}

// Stages and warnings are kept for failed sessions too. On failure, pending output is flushed
// before the error is written, so the two appear in order on a shared terminal; out and status may
// be null, err may not.
void closeOutcome(RunOutcome& outcome, const SessionResult& session, const RunConsole& console) {
    outcome.stages = session.stages;
    outcome.warnings = session.warnings;
    if (!session.failed()) return;
    if (console.out != nullptr) *console.out << std::flush;
    if (console.status != nullptr) clearStatusLine(*console.status);
    writeFailure(*console.err, session.failure);
    recordFailure(outcome, session.failure);
}

RunOutcome runStages(const RunRequest& request, const RunConsole& console) {
    RunOutcome outcome;
    SessionWork work = placementWork(request, console, outcome);
    work.collectOutputs = false;
    closeOutcome(outcome, runSessionWork(work, *console.err), console);
    return outcome;
}

// The console keeps pointers, so both streams must outlive it. Summary and ordinary output share
// one stream.
RunConsole dialogueConsole(std::ostream& out, std::ostream& err) {
    RunConsole console;
    console.out = &out;
    console.summary = &out;
    console.err = &err;
    return console;
}

// The temporary console lives until the inner call returns, which covers the whole run that refers
// to it.
RunOutcome runStages(const RunRequest& request, std::ostream& out, std::ostream& err) {
    return runStages(request, dialogueConsole(out, err));
}
