// Runs a whole computation once the answers are known, on the console: load, prepare, search, optimise, write.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "io/optimisation_summary.h"
#include "io/run_summary.h"
#include "io/status_line.h"
#include "model/containers.h"
#include "run/run_context.h"
#include "run/run_failure.h"
#include "run/run_types.h"
#include "run/search_stage.h"

struct RunRequest {
    std::int32_t generatorCount = 0;
    std::string graphPath;
    bool boundaryGiven = false;
    std::string boundaryPath;
    std::string outputDirectory;  // empty: the working directory
    std::string mapPath;          // empty: no map of the placement
    unsigned threads = 0;         // threads for reading and preparation; 0: as many as the machine offers
    bool optimise = false;        // look for a better placement after the search
    double optimiseSeconds = 60.0;
    std::string keepPath;         // locations the optimised placement must hold; empty: none
};

// Where a run writes. The dialogue shows everything on standard output; batch
// mode shows only the summary there (or nothing), and its progress as a status
// line on a terminal's standard error.
struct RunConsole {
    std::ostream* out = nullptr;      // stage messages and progress lines; nullptr: not shown
    std::ostream* summary = nullptr;  // the summary; nullptr: not shown
    std::ostream* err = nullptr;      // errors and warnings
    StatusLine* status = nullptr;     // shows the stages and their progress, cleared before anything is
                                      // written to err; may be nullptr
    const std::atomic<bool>* stopOptimiser = nullptr;  // ends the optimiser early when set; may be nullptr
    bool summaryClosesProgressLine = true;  // the summary starts with a line end, as after a progress line
};

struct RunOutcome {
    int exitStatus = exitOk;
    bool finished = false;  // the run reached its outputs (the closing prompt follows)
    std::optional<RunReport> report;
    StageClock stages;
    std::uint64_t sourcePoints = 0;       // P, once the graph is read
    std::uint64_t neighbourhoodSize = 0;  // K, once the graph is read
    std::vector<std::string> warnings;    // as written after "Warning: ", in order
    std::string error;                    // the error message, without "Error: "; empty when none
    bool countRejected = false;           // the error is about the number of generators
    std::string resultsFile, ldmFile, qemFile, mapFile;  // the paths written in full; empty when not
    std::optional<OptimisationReport> optimisation;      // when optimised; report is then the optimised placement
    std::uint64_t memoryEstimateBytes = 0;  // the whole run's estimate, made before the queue is built
};

// The console's side of the stages: text to out, warnings to err, stages and
// progress to the status line.
RunCallbacks consoleCallbacks(const RunConsole& console);

// Marks the outcome as a run that failed, with the status and message its
// report and the console give.
void recordFailure(RunOutcome& outcome, const RunFailure& failure);

// The stages after the graph is read, for the request's count: prepare,
// search, optimise when asked, the summary, the files. Fills outcome; throws
// what the stages throw. The processing time counts from startTime.
void placeOnLoadedGraph(const LoadedGraph& graph, const RunRequest& request, PlacementEngine engine,
                        const RunConsole& console, WallTime startTime, RunContext& context, RunOutcome& outcome);

// Writes "Reading files. Please be patient.", then runs every stage in order
// and writes results.txt, config.ldm and config.qem into the output directory,
// then the SVG map to mapPath when one is asked for.
// Input that cannot be used stops the run with one line on err, before any
// output file is touched. Suspect input or results give "Warning: " lines on
// err, which are also kept in the outcome.
RunOutcome runStages(const RunRequest& request, PlacementEngine engine, const RunConsole& console);

// The same, with the stage messages and the summary on out.
RunOutcome runStages(const RunRequest& request, PlacementEngine engine, std::ostream& out,
                     std::ostream& err);
