// Runs a whole computation once the answers are known, on the console: the graph read, then the one road of a placement, then its files.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/status_line.h"
#include "run/map_site.h"
#include "run/placement_record.h"
#include "run/position_input.h"
#include "run/run_context.h"
#include "run/run_failure.h"
#include "run/run_session.h"
#include "run/run_types.h"

// The command line's request: the placement, and where its graph and outputs are.
struct RunRequest {
    PlacementRequest placement;
    std::string graphPath;
    std::string outputDirectory;  // empty: the working directory
    std::string mapPath;          // empty: no map of the placement
    std::string evaluatePath;     // a layout to score instead of searching (its lines give the count); empty: none
    std::string geojsonPath;      // empty: no GeoJSON of the sensors
    std::string positionsPath;    // the sensors as GPX, GeoPackage, ...; empty: none
    std::string crs;              // the graph's coordinate system; empty: the .prj beside the graph
    // The evaluate file's positions when it is a vector file, read before
    // the graph (they give the count), snapped to it once it is read.
    std::vector<GivenPosition> evaluatePositions;
    MapSiteFiles mapSite;  // what the map draws of the site beyond the graph
};

// Where a run writes. The dialogue shows everything on standard output; batch
// mode shows only the summary there (or nothing), and its progress as a status
// line on a terminal's standard error.
struct RunConsole {
    std::ostream* out = nullptr;            // stage messages and progress lines; nullptr: not shown
    std::ostream* summary = nullptr;        // the summary; nullptr: not shown
    std::ostream* err = nullptr;            // errors and warnings
    StatusLine* status = nullptr;           // shows the stages and their progress, cleared before anything is
                                            // written to err; may be nullptr
    bool summaryClosesProgressLine = true;  // the summary starts with a line end, as after a progress line
};

struct RunOutcome {
    int exitStatus = exitOk;
    bool finished = false;            // the run reached its outputs (the closing prompt follows)
    std::int32_t generatorCount = 0;  // the count placed, once known (an evaluated layout gives its own)
    std::optional<RunReport> report;
    std::uint64_t coveredPoints = 0;  // with report: points its sensors cover
    std::uint64_t graphPoints = 0;    // with report: every point of the graph
    StageClock stages;
    std::uint64_t sourcePoints = 0;       // P, once the graph is read
    std::uint64_t neighbourhoodSize = 0;  // K, once the graph is read and the count fits it
    std::vector<std::string> warnings;    // as written after "Warning: ", in order
    std::string error;                    // the error message, without "Error: "; empty when none
    bool countRejected = false;           // the error is about the number of generators
    std::string resultsFile, ldmFile, qemFile, mapFile, geojsonFile, positionsFile;  // written in full; empty: not
    std::optional<OptimisationReport> optimisation;  // when optimised; report is then the optimised placement
    std::uint64_t memoryEstimateBytes = 0;           // the whole run's estimate, made before the queue is built
};

// The dialogue's console: the stage messages and the summary on out, errors
// and warnings on err.
RunConsole dialogueConsole(std::ostream& out, std::ostream& err);

// Marks the outcome as a run that failed, with the status and message its
// report and the console give.
void recordFailure(RunOutcome& outcome, const RunFailure& failure);

// K of the outcome's graph for the count: it follows from P and the count
// alone, so a run that stopped after reading the graph has it too; none
// before the graph is read or for a count the graph cannot take.
std::optional<std::uint64_t> neighbourhoodSizeOf(const RunOutcome& outcome, std::int32_t generatorCount);

// The request's placement with its boundary, keep and evaluate files that
// are vector files read and snapped to the graph's points (a warning for
// those that moved); the others are left to the run.
PlacementRequest placementWithVectorPositions(const LoadedGraph& graph, const RunRequest& request, RunContext& context);

// Places on a loaded graph (runPlacement), shows the summary and writes the
// files. Fills outcome; throws what the stages throw.
void placeOnLoadedGraph(const LoadedGraph& graph, const RunRequest& request, const RunConsole& console,
                        RunContext& context, RunOutcome& outcome);

// Writes "Reading files. Please be patient.", reads the graph, then places
// and writes results.txt, config.ldm and config.qem into the output
// directory, then the SVG map to mapPath when one is asked for: the work of a
// single run's session. Fills outcome; throws what the stages throw, before
// any output file is touched when the input cannot be used.
void readAndPlace(const RunRequest& request, const RunConsole& console, RunContext& context, RunOutcome& outcome);

// readAndPlace with the console's callbacks, as a session's work.
SessionWork placementWork(const RunRequest& request, const RunConsole& console, RunOutcome& outcome);

// Takes the session's stages and warnings into the outcome; when its work
// failed, tells the failure on the console's err (after its text and the
// status line) and records it in the outcome.
void closeOutcome(RunOutcome& outcome, const SessionResult& session, const RunConsole& console);

// readAndPlace as a session of its own, without a claim on the outputs and
// with each file moved into place when finished. Input that cannot be used
// stops the run with one line on err. Suspect input or results give
// "Warning: " lines on err, which are also kept in the outcome.
RunOutcome runStages(const RunRequest& request, const RunConsole& console);

// The same, with the stage messages and the summary on out.
RunOutcome runStages(const RunRequest& request, std::ostream& out, std::ostream& err);
