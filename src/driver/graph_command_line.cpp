/*
 * Reads the arguments of trelk-graph and carries out what they ask: help, version, or turning a
 * terrain model into a graph file with its side files. parseGraphCommandLine only fills the
 * options and one error. runGraphCommand then names the inputs and outputs in a claim, hands
 * runSession a work function, and turns the session's result into messages and an exit status. The
 * work function settles everything about the model before it opens the graph file, then streams
 * the rows as they are computed. Graph, candidates and totals live in runGraphCommand because the
 * closing summary reads them after the work has ended.
 */
#include "driver/graph_command_line.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "driver/argument_scan.h"
#include "driver/command_line.h"
#include "driver/failure_text.h"
#include "io/input_error.h"
#include "io/output_file.h"
#include "io/path_identity.h"
#include "io/projection_sidecar.h"
#include "io/status_line.h"
#include "model/parallel.h"
#include "prep/coverage.h"
#include "run/output_checks.h"
#include "run/placement_request.h"
#include "run/run_failure.h"
#include "run/run_session.h"
#include "run/run_types.h"
#include "terrain/dem_raster.h"
#include "terrain/gdal_support.h"
#include "terrain/graph_writer.h"
#include "terrain/terrain_error.h"
#include "terrain/terrain_graph.h"
#include "terrain/terrain_site.h"

namespace {

// The enumerators index the seen array in parseGraphCommandLine, so they must run from 0 without
// gaps, and valueKinds must equal their number.
enum class Value { dem, output, step, neighbours, generators, forbidden, allowed, boundaryOutput, threads, inset };

struct ValueOption {
    const char* name;
    Value value;
};

// Two spellings may share one Value, as --neighbours and --neighbors do, which is why 11 rows
// cover 10 kinds.
constexpr ValueOption valueOptions[] = {
    {"--dem", Value::dem},
    {"--output", Value::output},
    {"--step", Value::step},
    {"--neighbours", Value::neighbours},
    {"--neighbors", Value::neighbours},
    {"--generators", Value::generators},
    {"--forbidden", Value::forbidden},
    {"--allowed", Value::allowed},
    {"--boundary-output", Value::boundaryOutput},
    {"--threads", Value::threads},
    {"--inset", Value::inset},
};
constexpr int valueKinds = 10;

// A whole decimal number of at least `least`; the problem, or empty.
std::string readCount(const std::string& name, const std::string& text, std::int32_t least, std::int32_t most,
                      std::int32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    if (code == std::errc::result_out_of_range) return "the value of " + name + " is out of range: " + quotedText(text);
    // from_chars stops at the first character it cannot use, so "12x" leaves stop before end and
    // is refused. An empty text or a leading plus sign fails with an error code instead.
    if (code != std::errc() || stop != end) {
        return "the value of " + name + " is not a whole number: " + quotedText(text);
    }
    // When most is the largest 32-bit value there is no limit worth telling, so the message gives
    // only the lower bound.
    if (value < least || value > most) {
        return "the value of " + name + " must be " +
               (most == std::numeric_limits<std::int32_t>::max()
                    ? "at least " + std::to_string(least)
                    : "from " + std::to_string(least) + " to " + std::to_string(most)) +
               ": " + quotedText(text);
    }
    return {};
}

// The progress of the searches on standard error.
struct GraphProgress {
    std::ostream* err = nullptr;
    bool enabled = false;
    bool terminal = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn{};
    // Starts at start, so that the log interval counts from the beginning of the searches. start
    // has to stay declared above it, since members are initialised in the order of their
    // declaration.
    std::chrono::steady_clock::time_point lastLogged = start;
    int lastTenth = 0;
    bool drawn = false;
};

// done includes the point just finished. total must be above 0, because both the percentage and
// the tenth divide by it.
void showGraphProgress(GraphProgress& progress, std::size_t done, std::size_t total) {
    if (!progress.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    const double percent = 100.0 * static_cast<double>(done) / static_cast<double>(total);
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    char text[128];
    std::snprintf(text, sizeof text, "trelk-graph: least walking times %.0f%% (%zu of %zu points) %.1f s", percent,
                  done, total, seconds);
    if (progress.terminal) {
        // Redraws are held to one in 100 milliseconds, but the last point is drawn regardless, so
        // that the line does not stop short of 100%.
        if (done != total && now - progress.lastDrawn < std::chrono::milliseconds(100)) return;
        *progress.err << '\r' << text << "\x1b[K" << std::flush;
        progress.lastDrawn = now;
        progress.drawn = true;
        return;
    }
    // In a log, one line at every tenth of the way, and one whenever a tenth
    // takes longer than the log's interval, so that a large model shows it goes on.
    const int tenth = static_cast<int>(done * 10 / total);
    // The tenth is a whole-number division: of 200 points, 19 done give 0 and 20 done give 1,
    // which is the first line written for progress alone. A line written because of the interval
    // resets the interval too.
    if (tenth > progress.lastTenth || now - progress.lastLogged >= statusLogInterval) {
        progress.lastTenth = tenth;
        progress.lastLogged = now;
        *progress.err << text << std::endl;
    }
}

void clearGraphProgress(GraphProgress& progress) {
    // A log has nothing to erase, and on a terminal nothing is sent unless a line was drawn.
    // Errors and the summary then start on an empty line.
    if (progress.terminal && progress.drawn) *progress.err << "\r\x1b[K" << std::flush;
    progress.drawn = false;
}

// Throws RunStop (invalid input) for the first output whose directory is
// missing, no directory or not writable.
void requireOutputDirectories(const std::vector<NamedPath>& outputs) {
    for (const NamedPath& output : outputs) {
        const std::filesystem::path path(output.path);
        // A bare file name has no parent path and means the working directory: "site.csv" checks
        // ".", "out/site.csv" checks "out".
        const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
        std::error_code code;
        // The overload with an error code returns false where the other would throw, so a path
        // that cannot be examined ends in the same message as a missing one.
        if (!std::filesystem::is_directory(directory, code)) {
            throw RunStop(ErrorKind::invalidInput,
                          "the directory of the " + output.what + " " + quotedText(output.path) + " does not exist");
        }
        // Creating a file in a directory takes both write and search permission on it, hence the
        // two flags together.
        if (::access(directory.c_str(), W_OK | X_OK) != 0) {
            throw RunStop(ErrorKind::invalidInput, "the directory of the " + output.what + " " +
                                                       quotedText(output.path) + " cannot be written to");
        }
    }
}

// Writes text into path as one output of the set; throws OutputsLost when it cannot.
void writeSmallFile(const std::string& path, const std::string& text) {
    OutputFile file;
    openOutputFile(file, path);
    file.stream << text;
    finishOutputFile(file);
}

// For mistakes in the arguments: the usage line follows the error, and the status is the one for
// invalid input.
int failWithUsage(std::ostream& err, const std::string& message) {
    writeFailure(err, message);
    err << graphUsageLine() << std::endl;
    return exitInvalidInput;
}

}  // namespace

// Goes through all the arguments even after a problem, because a later --help or --version still
// wins over it. Checks that concern several options wait until the loop is done, so the options
// may come in any order. Values are stored even when they were refused; the recorded problem keeps
// the action from becoming run, so they are not used.
GraphCommandLine parseGraphCommandLine(const std::vector<std::string>& arguments) {
    GraphCommandLine result;
    ArgumentScan scan;
    // Marked by kind and not by name, so that --neighbours and --neighbors count as the same
    // option.
    bool seen[valueKinds] = {};
    const auto fail = [&scan](const std::string& message) { failArgument(scan, message); };
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (isPositionalArgument(argument)) {
            fail("unexpected argument " + quotedText(argument));
            continue;
        }
        const OptionArgument split = splitOptionArgument(argument);
        const std::string& name = split.name;
        if (takeFlagArgument(scan, split)) continue;
        const ValueOption* option = nullptr;
        for (const ValueOption& candidate : valueOptions) {
            if (name == candidate.name) option = &candidate;
        }
        if (option == nullptr) {
            fail("unknown option " + quotedText(name));
            continue;
        }
        const int kind = static_cast<int>(option->value);
        const std::optional<std::string> given = takeOptionValue(scan, split, arguments, at, seen[kind]);
        if (!given) continue;
        const std::string& value = *given;
        GraphOptions& options = result.options;
        std::int32_t number = 0;
        std::string problem;
        switch (option->value) {
            case Value::dem: options.demPath = value; break;
            case Value::output:
                // Refusing an unknown ending here is what lets runGraphCommand dereference
                // graphCompressionFor's result without testing it.
                if (!graphCompressionFor(value)) {
                    problem =
                        "the value of --output must end in .csv, .csv.gz or .csv.zst (the ending chooses the "
                        "compression): " +
                        quotedText(value);
                }
                options.outputPath = value;
                break;
            case Value::step:
                // name is the spelling that was typed, so the message repeats --neighbors or
                // --step as the user wrote it. The same holds for the other counts.
                problem = readCount(name, value, 1, std::numeric_limits<std::int32_t>::max(), number);
                options.step = number;
                break;
            case Value::neighbours:
                problem = readCount(name, value, 1, std::numeric_limits<std::int32_t>::max(), number);
                options.neighbours = number;
                break;
            case Value::generators: {
                // A scratch BatchOptions takes the parsed value, and only the first count is kept
                // from it: 5:20 gives 5. The smallest count needs the most targets, so it covers
                // the whole range: on 100 points, 5 generators need floor(95 / 5) = 19 and 20 need
                // only floor(80 / 20) = 4.
                BatchOptions counts;
                problem = readGeneratorsValue(value, counts);
                options.generators = counts.generatorCount;
                break;
            }
            case Value::forbidden: options.forbiddenPath = value; break;
            case Value::allowed: options.allowedPath = value; break;
            case Value::boundaryOutput: options.boundaryOutputPath = value; break;
            case Value::threads:
                // Whole, then the placement's own rule for a thread count.
                problem = readCount(name, value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max(), number);
                // Runs only on a number that was read whole, so a text that is no number keeps its
                // own message. The full range is let through above so that this rule, and not
                // readCount, judges negative values.
                if (problem.empty()) problem = ruleProblem([&] { requireThreads(number, value); });
                options.threads = static_cast<unsigned>(number);
                break;
            case Value::inset: {
                char* end = nullptr;
                const double metres = std::strtod(value.c_str(), &end);
                // strtod also reads "inf" and "nan" and stops quietly at trailing text such as the
                // m of "12m". The end test refuses the trailing text and isfinite the other two; a
                // NaN would pass the comparison with 0.
                if (end != value.c_str() + value.size() || !std::isfinite(metres) || metres < 0.0) {
                    problem = "the value of --inset must be a distance in metres of at least 0: " + quotedText(value);
                }
                options.insetMetres = metres;
                break;
            }
        }
        if (!problem.empty()) fail(problem);
    }
    result.options.quiet = scan.quiet;
    // The order of the tests is the order of precedence: help, version, the first problem in the
    // arguments, then missing options. The error branches set only the text, and runGraphCommand
    // treats an action that is not help, version or run as an error.
    if (scan.helpAsked) {
        result.action = GraphCommandAction::help;
    } else if (scan.versionAsked) {
        result.action = GraphCommandAction::version;
    } else if (!scan.firstError.empty()) {
        result.error = scan.firstError;
    } else if (!seen[static_cast<int>(Value::dem)]) {
        result.error = "the option --dem is required";
    } else if (!seen[static_cast<int>(Value::output)]) {
        result.error = "the option --output is required";
    } else if ((seen[static_cast<int>(Value::forbidden)] || seen[static_cast<int>(Value::allowed)] ||
                seen[static_cast<int>(Value::inset)]) &&
               !seen[static_cast<int>(Value::boundaryOutput)]) {
        // Names the first one given in the order forbidden, allowed, inset: with --allowed and
        // --inset both present, the message speaks of --allowed.
        const char* polygons = seen[static_cast<int>(Value::forbidden)] ? "--forbidden"
                               : seen[static_cast<int>(Value::allowed)] ? "--allowed"
                                                                        : "--inset";
        result.error = std::string("the option ") + polygons +
                       " needs --boundary-output, the file of the points where sensors may stand";
    } else {
        result.action = GraphCommandAction::run;
    }
    return result;
}

std::string graphUsageLine() {
    return "Usage: trelk-graph --dem FILE --output GRAPH [--step N] [--neighbours K] [--generators N] [--forbidden "
           "FILE] "
           "[--allowed FILE] [--inset METRES] [--boundary-output FILE] [--threads T] [--quiet]";
}

// The text restates rules that code elsewhere enforces, such as the file endings, the value taken
// from a range and the need for whole numbers, so a change there has to be made here too. The
// thread default is worked out when the help is printed and so differs between machines.
std::string graphHelpText() {
    return graphUsageLine() +
           "\n"
           "\n"
           "Turns a terrain model (any raster GDAL reads: GeoTIFF, ASCII grid, ...) into a\n"
           "graph file for trelk. Points lie on every N-th cell holding data, at the\n"
           "cell's centre, in whole metres of a projected coordinate system: the model's\n"
           "own when it is projected in metres with a scale within 1% of true over the\n"
           "model, otherwise (degrees, feet, Web Mercator) the UTM zone (WGS 84) of its\n"
           "centre. The graph's first distance is the least walking time in seconds\n"
           "over the model at full resolution (Tobler's hiking function on the slope of\n"
           "each move to one of 16 neighbouring cells; cells without data are not\n"
           "crossed), the second the straight-line distance in metres. The coordinate\n"
           "system is written beside the graph as a .prj in place of its ending\n"
           "(site.prj for site.csv or site.csv.gz), where GIS software looks for it.\n"
           "\n"
           "Options (a value follows as the next argument or after '='):\n"
           "  --dem FILE            the terrain model (required)\n"
           "  --output GRAPH        the graph file; .csv, .csv.gz (gzip) or .csv.zst (zstd)\n"
           "                        (required)\n"
           "  --step N              a point on every N-th cell in both directions (default 1)\n"
           "  --neighbours K        keep for each source its K nearest targets by time\n"
           "                        (default: every target it reaches)\n"
           "  --generators N        keep at least the K = floor((P - N) / N) nearest targets\n"
           "                        that N sensors on the P points need (a range A:B\n"
           "                        takes A, its smallest count); with --neighbours,\n"
           "                        the larger of the two\n"
           "  --forbidden FILE      polygons (any vector file GDAL reads, any coordinate\n"
           "                        system) where no sensor may stand; their points stay\n"
           "                        in the graph as ground to cover\n"
           "  --allowed FILE        polygons where sensors may stand (default: everywhere)\n"
           "  --inset METRES        no sensor within METRES of the model's edge or of cells\n"
           "                        without data, where a neighbourhood is cut short\n"
           "                        (default 0)\n"
           "  --boundary-output FILE\n"
           "                        write the points where sensors may stand as a boundary\n"
           "                        file for trelk --boundary\n"
           "  --threads T           searches run side by side, 1 to 256; the output is the\n"
           "                        same for every value (default: the number of\n"
           "                        processors, here " +
           std::to_string(defaultThreadCount()) +
           ")\n"
           "  --quiet               no progress and no summary\n"
           "  --help, --version     print this help or the version and exit\n"
           "\n"
           "Exit status: 0 done; 1 an output could not be written or memory ran out;\n"
           "2 invalid options or input (nothing is written).\n";
}

namespace {

// The side file of an input that path names, such as site.prj beside both
// site.asc and site.csv; nullopt when it is none.
std::optional<NamedPath> inputSideFileAt(const std::string& path, const std::vector<NamedPath>& inputs) {
    const PathIdentity identity = entryIdentity(path);
    for (const NamedPath& input : inputs) {
        // An optional input that was not given stays in the list with an empty path and has no
        // side files to compare.
        if (input.path.empty()) continue;
        for (NamedPath& side : inputSideFiles(input)) {
            if (sameFile(identity, fileIdentity(side.path)) || sameFile(identity, entryIdentity(side.path))) {
                return std::move(side);
            }
        }
    }
    return std::nullopt;
}

// Why the graph's system is not the model's own, for the summary line.
std::string systemNote(const TerrainGraph& graph) {
    // Three cases: the model's own system was kept and needs no note; it was replaced by a UTM
    // zone; or it was replaced and distortion describes what was wrong with its scale, which is
    // then quoted after "its own".
    if (!graph.reprojected) return "";
    if (graph.distortion.empty()) return " (the UTM zone of the model)";
    return " (the UTM zone of the model, in true ground metres, in place of its own " + graph.distortion + ")";
}

// Leaves out the number for one target, so that the sentence reads "keeping each point's nearest
// target" but "keeping each point's 13 nearest targets".
std::string nearest(std::size_t targets) {
    return targets == 1 ? "nearest target" : std::to_string(targets) + " nearest targets";
}

}  // namespace

// Gives the number of nearest targets to keep and puts the reason into why, which stays empty when
// no generator count was given. On 100 points with 7 generators, K = floor((100 - 7) / 7) = 13.
// With --neighbours 20 the answer is 20, and the reason still states the need of 13; with
// --neighbours 5 the need decides, and the reason adds that it is more than the 5 asked for.
std::size_t keptTargets(const GraphOptions& options, std::size_t points, std::string& why) {
    why.clear();
    const auto asked = static_cast<std::size_t>(options.neighbours);
    if (options.generators == 0) return asked;
    const std::size_t kept = targetsToKeep(points, asked, options.generators, options.step);
    const std::size_t needed = coverageNeighbourhoodSize(points, options.generators);
    const std::string count = std::to_string(options.generators);
    const std::string need = count + " generators on these " + std::to_string(points) + " points need K = floor((" +
                             std::to_string(points) + " - " + count + ") / " + count + ") = " + std::to_string(needed);
    if (asked > needed) {
        why = "keeping each point's " + nearest(asked) + " (--neighbours " + std::to_string(asked) + "); " + need;
        return asked;
    }
    why = "keeping each point's " + nearest(kept) + ": " + need;
    // 0 means that --neighbours was not given, so there is nothing to compare with. An equal value
    // is not mentioned either.
    if (asked != 0 && asked < needed) why += ", more than --neighbours " + std::to_string(asked);
    return kept;
}

int runGraphCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool errIsTerminal) {
    const GraphCommandLine command = parseGraphCommandLine(arguments);
    if (command.action == GraphCommandAction::help) {
        out << graphHelpText() << std::flush;
        // The stream is tested after the flush, so help that could not be written, for instance to
        // a full disk, gives a failure status.
        return out ? exitOk : exitFailure;
    }
    if (command.action == GraphCommandAction::version) {
        out << "trelk-graph " << trelkVersion << std::endl;
        return out ? exitOk : exitFailure;
    }
    if (command.action != GraphCommandAction::run) return failWithUsage(err, command.error);
    const GraphOptions& options = command.options;

    // The outputs are checked before anything is read, so that a typo does not cost a long run.
    SessionClaim claim;
    const std::string sidecarPath = projectionSidecarPath(options.outputPath);
    claim.inputs = {{"terrain model", options.demPath},
                    {"forbidden polygons", options.forbiddenPath},
                    {"allowed polygons", options.allowedPath}};
    // The graph's .prj may be an input's own (site.prj beside site.asc and
    // site.csv, or one an earlier run wrote): it is never overwritten, and is
    // kept when it names the graph's system, which is known once the model is read.
    const std::optional<NamedPath> sharedSidecar = inputSideFileAt(sidecarPath, claim.inputs);
    claim.outputs = {{"graph file", options.outputPath}};
    // A shared .prj is left out of the outputs, and the work function skips writing it for the
    // same reason; the two conditions have to stay alike.
    if (!sharedSidecar) claim.outputs.push_back({"coordinate system file", sidecarPath});
    if (!options.boundaryOutputPath.empty()) claim.outputs.push_back({"boundary output", options.boundaryOutputPath});
    // The check holds a reference to claim and reads the outputs when it is called, so claim must
    // outlive the session.
    claim.checks.push_back([&claim] { requireOutputDirectories(claim.outputs); });

    const unsigned threads = options.threads != 0 ? options.threads : defaultThreadCount();
    TerrainGraph graph;
    std::vector<Point> candidates;
    std::size_t total = 0;
    std::uint64_t rows = 0;
    std::string modelName;
    SessionWork work;
    // Captures the locals above by reference: the graph, the candidates and the totals filled in
    // here are read again once runSession has returned. Failures leave by exception, which the
    // session hands back in its result.
    work.run = [&](RunContext&) {
        std::size_t neighbours = 0;
        std::string keptWhy;
        try {
            DemRaster raster = readDemRaster(options.demPath);
            for (const std::string& warning : raster.warnings) err << "Warning: " << warning << "." << std::endl;
            TerrainSiteRequest asked;
            asked.step = options.step;
            asked.neighbours = static_cast<std::size_t>(options.neighbours);
            asked.generators = options.generators;
            asked.allowedPath = options.allowedPath;
            asked.forbiddenPath = options.forbiddenPath;
            asked.insetMetres = options.insetMetres;
            // The polygons come only with a boundary output (the command line's rule).
            asked.findCandidates = !options.boundaryOutputPath.empty();
            TerrainSite site = prepareTerrainSite(raster, asked);
            graph = std::move(*site.graph);
            modelName = site.modelName;
            candidates = std::move(site.candidates);
            neighbours = site.neighbours;
            // Called for the reason text alone; the count used for the rows is site.neighbours. It
            // needs the number of points, so the graph must have been moved into place first.
            keptTargets(options, graph.points.locations.size(), keptWhy);
            // Tested before the graph file is opened, so that a clash of coordinate systems is
            // told before the long search and not after it.
            if (sharedSidecar &&
                !sameCoordinateSystem(coordinateSystemFileText(sidecarPath).value_or(""), graph.crsWkt)) {
                throw TerrainError("the coordinate system file " + quotedPath(sidecarPath) + " is also the " +
                                   sharedSidecar->what + " and does not hold the graph's system (" + graph.crsName +
                                   "); name the graph otherwise (--output) so that it is not overwritten");
            }
        } catch (const std::bad_alloc&) {
            // Turned into a TrelkError so that it is reported as a failure with advice; a bare
            // bad_alloc would be thrown on out of runGraphCommand below.
            throw TrelkError(ErrorKind::outOfMemory,
                             "memory ran out while the terrain model was read; a smaller model or a coarser one helps");
        }

        total = graph.points.locations.size();
        if (!keptWhy.empty() && !options.quiet) err << "trelk-graph: " << keptWhy << "." << std::endl;
        // Created only now, so that the seconds shown count the searches and not the reading of
        // the model.
        GraphProgress progress{&err, !options.quiet, errIsTerminal};
        OutputFile graphFile;
        openOutputFile(graphFile, options.outputPath);
        try {
            GraphByteWriter writer = startGraphWriter(graphFile.stream, *graphCompressionFor(options.outputPath));
            writeGraphBytes(writer, terrainGraphHeader);
            // The first function turns the rows of one source into text, the second writes that
            // text. The second changes writer, rows and progress without a lock, so it relies on
            // being called by one thread at a time, whatever the number of threads.
            computeTerrainRows(
                graph, neighbours, threads,
                [&graph](std::uint32_t source, const std::vector<TerrainRow>& sourceRows) {
                    return formatSourceRows(graph, source, sourceRows);
                },
                [&](std::uint32_t source, std::string&& bytes) {
                    writeGraphBytes(writer, bytes);
                    // Each line end is one row. The header went to the writer separately and is
                    // not counted, so rows stays 0 when no point reaches another.
                    for (const char c : bytes) rows += c == '\n' ? 1 : 0;
                    // Sources are numbered from 0, so source 0 of 200 shows as 1 of 200, and the
                    // last one reports done equal to total.
                    showGraphProgress(progress, source + 1, total);
                });
            // The writer is finished before the file, because it writes into that file's stream.
            finishGraphWriter(writer);
        } catch (const std::bad_alloc&) {
            // The progress line is erased first, so that the error does not run on from it.
            clearGraphProgress(progress);
            throw TrelkError(ErrorKind::outOfMemory, "memory ran out while the least walking times were computed");
        }
        clearGraphProgress(progress);
        // A graph of no row is refused before it replaces anything.
        if (rows == 0) throw unreachablePointsError(modelName, total);
        // Every file is tried; the session tells each one lost.
        std::vector<LostOutput> lost;
        tryOutput(lost, [&] { finishOutputFile(graphFile); });
        if (!sharedSidecar) tryOutput(lost, [&] { writeSmallFile(sidecarPath, projectionFileText(graph)); });
        if (!options.boundaryOutputPath.empty()) {
            tryOutput(lost, [&] { writeSmallFile(options.boundaryOutputPath, candidateFileText(candidates)); });
        }
        // Thrown only after each output was tried, so one loss neither hides another nor keeps the
        // remaining files from being written.
        if (!lost.empty()) throw OutputsLost(std::move(lost));
    };
    DirectoryLock unlocked;  // trelk-graph takes no lock
    const SessionResult session = runSession(claim, unlocked, work, err);
    // The claim was refused, for instance over an output directory that is missing, and the
    // session's failure is told as it stands.
    if (session.stop == SessionStop::claim) {
        writeFailure(err, session.failure);
        return session.exitStatus();
    }
    if (session.stop == SessionStop::work) {
        // The terrain stages' errors are told here; anything else ends the program as before.
        try {
            // Rethrown only to learn its type: a TrelkError is told as one line with the session's
            // exit status, while other exceptions pass through to the caller.
            std::rethrow_exception(session.error);
        } catch (const TrelkError&) {
            writeFailure(err, session.failure);
            return session.exitStatus();
        }
    }
    // Reached when outputs were lost or could not be committed. Nothing more is written here, and
    // the summary is skipped because it would name files that may not exist.
    if (session.failed() || session.commitFailed) return exitFailure;
    // trelk reads the name earlier versions wrote too, and refuses two files that disagree.
    const ProjectionSidecar written = readProjectionSidecar(options.outputPath);
    if (!written.conflictingPath.empty()) {
        err << "Warning: " << printableText(written.conflictingPath)
            << ", the name earlier versions gave the graph's coordinate system file, holds another text than "
            << printableText(written.path) << "; trelk refuses the graph's system until it is removed." << std::endl;
    }
    // --quiet drops the summary but not the warnings above, which go to the error stream either
    // way.
    if (!options.quiet) {
        out << "trelk-graph: " << total << " points, " << rows << " rows in " << printableText(options.outputPath)
            << "; coordinate system " << graph.crsName << systemNote(graph) << " in " << printableText(sidecarPath)
            << (sharedSidecar ? " (kept as it was)" : "");
        if (!options.boundaryOutputPath.empty()) {
            out << "; " << candidates.size() << " points where sensors may stand in "
                << printableText(options.boundaryOutputPath);
        }
        out << std::endl;
    }
    return exitOk;
}
