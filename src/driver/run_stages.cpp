#include "driver/run_stages.h"

#include "driver/signal_handling.h"
#include "prep/coverage.h"
#include "run/load_stage.h"
#include "run/optimise_stage.h"
#include "run/prepare_stage.h"
#include "run/run_failure.h"
#include "run/write_stage.h"

namespace {

PlacementRequest placementRequestOf(const RunRequest& request) {
    PlacementRequest placement;
    placement.generatorCount = request.generatorCount;
    placement.boundaryGiven = request.boundaryGiven;
    placement.boundaryPath = request.boundaryPath;
    placement.keepPath = request.keepPath;
    placement.optimise = request.optimise;
    placement.optimiseSeconds = request.optimiseSeconds;
    placement.threads = request.threads;
    return placement;
}

}  // namespace

RunCallbacks consoleCallbacks(const RunConsole& console) {
    RunCallbacks callbacks;
    if (console.out != nullptr) {
        std::ostream& out = *console.out;
        callbacks.text = [&out](std::string_view text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); };
        callbacks.flushText = [&out] { out.flush(); };
        callbacks.textProgressStyle = progressStyle(out);
    }
    if (console.status != nullptr) {
        StatusLine& status = *console.status;
        callbacks.stageStarted = [&status](const char* stage) { statusStage(status, stage); };
        callbacks.progress = [&status](const char* stage, double percent) {
            if (status.stage != stage) statusStage(status, stage);
            statusPercent(status, percent);
        };
    }
    callbacks.warning = [&console](const std::string& text) {
        if (console.status != nullptr) clearStatusLine(*console.status);
        *console.err << "Warning: " << text << std::endl;
    };
    callbacks.stopRequested = console.stopOptimiser != nullptr ? console.stopOptimiser : optimiserStopFlag();
    return callbacks;
}

namespace {

// The road of a run: load, prepare, search, optimise, write.
void runUnchecked(const RunRequest& request, PlacementEngine engine, const RunConsole& console, RunContext& context,
                  RunOutcome& outcome) {
    requireAtLeastTwoGenerators(request.generatorCount);
    context.text << "Reading files. Please be patient." << std::endl;
    const WallTime startTime = WallClock::now();
    requireReadableInput("graph file", request.graphPath);
    if (request.boundaryGiven) requireReadableInput("boundary file", request.boundaryPath);

    const LoadedGraph graph = loadGraph(request.graphPath, request.threads, context);
    placeOnLoadedGraph(graph, request, engine, console, startTime, context, outcome);
}

}  // namespace

void placeOnLoadedGraph(const LoadedGraph& graph, const RunRequest& request, PlacementEngine engine,
                        const RunConsole& console, WallTime startTime, RunContext& context, RunOutcome& outcome) {
    const PlacementRequest placement = placementRequestOf(request);
    outcome.sourcePoints = graph.rankedPoints.size();
    PreparedPlacement prepared = preparePlacement(graph, placement, context);
    outcome.neighbourhoodSize = prepared.neighbourhoodSize;
    outcome.memoryEstimateBytes = prepared.memoryEstimateBytes;
    RunReport& report = outcome.report.emplace(searchPlacement(graph, prepared, placement, engine, startTime, context));
    if (request.optimise) {
        // A first signal from here on stops the optimiser instead of the run.
        std::optional<OptimiserStopWindow> window(std::in_place);
        const OptimisationReport& optimisation =
            outcome.optimisation.emplace(optimiseSearchedPlacement(prepared, placement, report, context));
        window.reset();
        if (optimisation.stoppedBy == "interrupted") {
            warnRun(context, "the optimisation was interrupted; the best placement it had found is written, with "
                             "the bound proven so far");
        }
        if (console.status != nullptr) clearStatusLine(*console.status);
    }
    // The summary is that of the placement written, so that it reads as
    // results.txt does; the optimiser's own lines follow it.
    if (console.summary != nullptr) {
        if (console.summaryClosesProgressLine) *console.summary << std::endl;
        writeSummaryLines(*console.summary, report);
        if (outcome.optimisation) {
            *console.summary << std::endl;
            writeOptimisationLines(*console.summary, report, *outcome.optimisation);
        }
    }

    // Errors of the writes come after the status line is cleared.
    const std::function<void(std::string_view)> toErr = [&console](std::string_view text) {
        if (console.status != nullptr) clearStatusLine(*console.status);
        console.err->write(text.data(), static_cast<std::streamsize>(text.size()));
    };
    const std::function<void()> flushErr = [&console] { console.err->flush(); };
    CallbackTextBuffer errBuffer(&toErr, &flushErr);
    std::ostream err(&errBuffer);
    if (console.status != nullptr) clearStatusLine(*console.status);
    const WrittenFiles files = writeRunFiles(graph, prepared, report, request.generatorCount, request.outputDirectory,
                                             request.mapPath, context, err);
    if (console.status != nullptr) clearStatusLine(*console.status);
    outcome.resultsFile = files.resultsFile;
    outcome.ldmFile = files.ldmFile;
    outcome.qemFile = files.qemFile;
    outcome.mapFile = files.mapFile;
    outcome.exitStatus = files.complete ? exitOk : exitFailure;
    outcome.finished = true;
    enterStage(context.stages, "finished");
}

void recordFailure(RunOutcome& outcome, const RunFailure& failure) {
    outcome.exitStatus = failure.status;
    outcome.countRejected = failure.aboutTheCount;
    outcome.finished = false;
    outcome.error = failure.message;
    outcome.report.reset();
    outcome.optimisation.reset();
}

RunOutcome runStages(const RunRequest& request, PlacementEngine engine, const RunConsole& console) {
    RunOutcome outcome;
    RunContext context(consoleCallbacks(console));
    RunFailure failure;
    try {
        runUnchecked(request, engine, console, context, outcome);
    } catch (...) {
        failure = describeCurrentFailure(context.stages.current);
    }
    outcome.stages = context.stages;
    outcome.warnings = context.warnings;
    if (outcome.finished) return outcome;
    if (console.out != nullptr) *console.out << std::flush;
    if (console.status != nullptr) clearStatusLine(*console.status);
    *console.err << "Error: " << failure.message << "." << std::endl;
    recordFailure(outcome, failure);
    return outcome;
}

RunOutcome runStages(const RunRequest& request, PlacementEngine engine, std::ostream& out,
                     std::ostream& err) {
    RunConsole console;
    console.out = &out;
    console.summary = &out;
    console.err = &err;
    return runStages(request, engine, console);
}
