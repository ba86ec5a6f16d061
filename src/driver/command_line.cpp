/*
 * Turns the argument vector into BatchOptions and decides whether to run, print help or the
 * version, or report an error. parseCommandLine makes one pass, in which a table maps most value
 * options straight to string members while counts, time limits and certain file endings are
 * checked on the spot. Rules that involve several options wait until the pass is over, because
 * options may come in any order. Functions that read a value return the problem as text, empty
 * when there is none, and the first problem is the one reported. The usage, help and version texts
 * and the expansion of a sweep into its counts are here too.
 */
#include "driver/command_line.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "driver/argument_scan.h"
#include "io/input_error.h"
#include "model/parallel.h"
#include "run/placement_request.h"
#include "run/position_input.h"
#include "run/position_output.h"

namespace {

// Ties an option's name to the string member of BatchOptions that receives its value. The pointer
// to member lets one assignment in parseCommandLine serve the file and text options alike.
struct ValueOption {
    const char* name;
    std::string BatchOptions::*target;  // nullptr: --generators or --threads, converted to a number
};

// An entry's position is also its index in seen, and the two constants below name the first two
// positions, so new entries belong after them. An entry with nullptr needs its own branch in
// parseCommandLine: whatever is not --generators falls through to the code for --threads.
constexpr ValueOption valueOptions[] = {
    {"--generators", nullptr},
    {"--graph", &BatchOptions::graphPath},
    {"--boundary", &BatchOptions::boundaryPath},
    {"--output-dir", &BatchOptions::outputDirectory},
    {"--map", &BatchOptions::mapPath},
    {"--json", &BatchOptions::jsonPath},
    {"--keep", &BatchOptions::keepPath},
    {"--threads", nullptr},
    {"--evaluate", &BatchOptions::evaluatePath},
    {"--geojson", &BatchOptions::geojsonPath},
    {"--positions", &BatchOptions::positionsPath},
    {"--crs", &BatchOptions::crs},
    {"--dem", &BatchOptions::mapDemPath},
    {"--forbidden", &BatchOptions::mapForbiddenPath},
    {"--allowed", &BatchOptions::mapAllowedPath},
};
constexpr std::size_t valueOptionCount = sizeof(valueOptions) / sizeof(valueOptions[0]);
constexpr std::size_t generatorsOption = 0;  // positions in valueOptions of the required options
constexpr std::size_t graphOption = 1;

// Compares whole names, so an abbreviation such as "--gen" is unknown. The index is returned
// rather than the entry because seen is indexed by it as well.
std::optional<std::size_t> findValueOption(const std::string& name) {
    for (std::size_t i = 0; i < valueOptionCount; ++i) {
        if (name == valueOptions[i].name) return i;
    }
    return std::nullopt;
}

// The text in double quotes, control characters escaped so that the error
// stays on one line and cannot garble the terminal.

bool endsWithSvg(const std::string& path) {
    // Without this guard the subtraction below would wrap round for a short path and substr would
    // throw. Case is ignored for ASCII letters, so "plan.SVG" passes.
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ending == ".svg";
}

// A whole decimal number with an optional minus sign and nothing else; the
// empty optional and the reason when it is not one.
std::optional<std::int32_t> wholeNumber(const std::string& text, std::string& reason) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    // Tested before the check for leftover text: "3000000000" has the form of a number but does
    // not fit 32 bits. readSweep compares reason with this wording, so the two must change
    // together.
    if (code == std::errc::result_out_of_range) {
        reason = "is out of range";
        return std::nullopt;
    }
    // An empty text fails through code; "12x" parses as 12 but stops before the end.
    if (code != std::errc() || stop != end) {
        reason = "is not a whole number";
        return std::nullopt;
    }
    return value;
}

// A number as --optimise=SECONDS takes it, whatever its range.
bool isNumber(const std::string& text) {
    double value = 0;
    const auto [stop, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return code == std::errc() && stop == text.data() + text.size();
}

// Reads --generators A:B[:STEP] into options; the problem, or empty.
std::string readSweep(const std::string& value, BatchOptions& options) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = value.find(':', start);
        parts.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const std::string notARange =
        "the value of --generators is neither a whole number nor a range A:B or A:B:STEP of whole numbers: " +
        quotedText(value);
    // This also keeps the loop below within the three slots of numbers.
    if (parts.size() > 3) return notARange;
    // The step starts at 1, which is what remains for A:B without a third part.
    std::int32_t numbers[3] = {0, 0, 1};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string reason;
        const std::optional<std::int32_t> number = wholeNumber(parts[i], reason);
        // A number that is too large gets its own message, since calling the value no range would
        // mislead.
        if (!number && reason == "is out of range")
            return "the value of --generators " + reason + ": " + quotedText(value);
        if (!number) return notARange;
        numbers[i] = *number;
    }
    if (numbers[0] < 2) return "the first count of --generators must be at least 2: " + quotedText(value);
    if (numbers[1] < numbers[0]) {
        return "the last count of --generators must not be below the first: " + quotedText(value);
    }
    if (numbers[2] < 1) return "the step of --generators must be at least 1: " + quotedText(value);
    // options is written only after the checks have passed, so a refused range leaves it
    // unchanged. generatorCount doubles as the first count of the sweep.
    options.generatorCount = numbers[0];
    options.sweep = true;
    options.sweepLast = numbers[1];
    options.sweepStep = numbers[2];
    return "";
}

// Whether a file of positions given is a vector file, which may need --crs.
bool anyVectorInput(const BatchOptions& options) {
    // The list holds pointers, so the three paths are not copied.
    for (const std::string* path : {&options.boundaryPath, &options.keepPath, &options.evaluatePath}) {
        if (!path->empty() && isVectorPositionFile(*path)) return true;
    }
    return false;
}

}  // namespace

std::string readGeneratorsValue(const std::string& value, BatchOptions& options) {
    // A colon alone decides between a sweep and a single count, so "10:x" is reported as a bad
    // range and not as a bad number.
    if (value.find(':') != std::string::npos) return readSweep(value, options);
    std::string reason;
    const std::optional<std::int32_t> count = wholeNumber(value, reason);
    if (!count) return "the value of --generators " + reason + ": " + quotedText(value);
    if (*count < 2) return "the value of --generators must be at least 2: " + quotedText(value);
    options.generatorCount = *count;
    return "";
}

// at is handed to takeOptionValue by reference, which moves it past a value given as the next
// argument; the loop's own step then leads to the following option. A problem is recorded through
// fail and the loop goes on, so that a later --help or --version is still found.
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineResult result;
    ArgumentScan scan;
    bool seen[valueOptionCount] = {};
    const auto fail = [&scan](const std::string& message) { failArgument(scan, message); };

    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (isPositionalArgument(argument)) {
            // "--optimise 30": the time limit only follows after '='.
            const std::string previous = at > 0 ? arguments[at - 1] : "";
            // --optimise never takes the next argument, so the 30 of "--optimise 30" arrives here
            // as a word of its own. Looking back one argument allows a message that shows the
            // right form.
            if ((previous == "--optimise" || previous == "--optimize") && isNumber(argument)) {
                fail("unexpected argument " + quotedText(argument) + "; a time limit follows " + previous +
                     " after '=': " + previous + "=" + printableText(argument));
            } else {
                fail("unexpected argument " + quotedText(argument));
            }
            continue;
        }
        const OptionArgument split = splitOptionArgument(argument);
        const std::string& name = split.name;
        if (takeFlagArgument(scan, split)) continue;
        if (name == "--optimise" || name == "--optimize") {
            // Both spellings share this one flag, so "--optimise --optimize=30" counts as given
            // twice.
            if (result.options.optimise) {
                fail("the option " + name + " is given more than once");
                continue;
            }
            result.options.optimise = true;
            // Without '=' the default time limit in BatchOptions stays in force.
            if (!split.inlineValue) continue;
            const std::string& seconds = split.value;
            double value = 0;
            const auto [stop, code] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
            const bool number = code == std::errc() && stop == seconds.data() + seconds.size();
            // Text that is not a number from end to end is passed to the rule as NaN. Otherwise
            // "30s" would be judged by the 30 that from_chars read before it stopped. The text
            // itself goes along with the number and the spelling used.
            const std::string problem =
                ruleProblem([&] { requireOptimiseSeconds(number ? value : std::nan(""), seconds, name); });
            if (!problem.empty()) fail(problem);
            // Stored even when it was refused; the recorded problem keeps the run action from
            // being chosen.
            result.options.optimiseSeconds = value;
            continue;
        }
        const std::optional<std::size_t> option = findValueOption(name);
        if (!option) {
            fail("unknown option " + quotedText(name));
            continue;
        }
        // seen is marked as soon as a non-empty value is taken, before that value is checked. A
        // second --graph is therefore refused whatever the first one held.
        const std::optional<std::string> given = takeOptionValue(scan, split, arguments, at, seen[*option]);
        if (!given) continue;
        const std::string& value = *given;
        const ValueOption& definition = valueOptions[*option];
        // The option is recognised by the member it fills, which holds however the table is
        // ordered. The ending is checked before the value is stored.
        if (definition.target == &BatchOptions::positionsPath && !isPositionFileName(value)) {
            fail(
                "the value of --positions must end in .gpx, .gpkg, .kml, .shp, .geojson or .fgb (the ending chooses "
                "the format): " +
                quotedText(value));
            continue;
        }
        if (definition.target == &BatchOptions::mapPath && !endsWithSvg(value)) {
            fail("the value of --map must be a file name ending in .svg (the map is drawn as SVG): " +
                 quotedText(value));
            continue;
        }
        if (definition.target != nullptr) {
            // Stores the value in the member that the table names for this option; file paths are
            // not looked at here beyond the two endings above.
            result.options.*definition.target = value;
            continue;
        }
        if (*option == generatorsOption) {
            const std::string problem = readGeneratorsValue(value, result.options);
            if (!problem.empty()) fail(problem);
            continue;
        }
        // The one number left: --threads.
        std::string reason;
        const std::optional<std::int32_t> count = wholeNumber(value, reason);
        if (!count) {
            fail("the value of " + name + " " + reason + ": " + quotedText(value));
            continue;
        }
        const std::string problem = ruleProblem([&] { requireThreads(*count, value); });
        if (!problem.empty()) {
            fail(problem);
            continue;
        }
        // Converted only after requireThreads has raised no problem, because a negative count cast
        // to unsigned would turn into a huge one.
        result.options.threads = static_cast<unsigned>(*count);
    }

    result.options.quiet = scan.quiet;
    // Help comes before version and both come before any problem, so "--help --bogus" prints the
    // help. The error branches below set just the text and leave action at its initial value.
    if (scan.helpAsked) {
        result.action = CommandLineAction::help;
    } else if (scan.versionAsked) {
        result.action = CommandLineAction::version;
    } else if (!scan.firstError.empty()) {
        // Problems from the pass come before the checks on combinations, which would otherwise
        // judge options that were only partly read.
        result.error = scan.firstError;
    } else if (!seen[generatorsOption] && result.options.evaluatePath.empty()) {
        // --evaluate makes the count optional, since the placement it scores supplies one.
        result.error = "the option --generators is required";
    } else if (!seen[graphOption]) {
        result.error = "the option --graph is required";
    } else if (const std::string keep = ruleProblem(
                   [&] { requireKeepWithOptimise(!result.options.keepPath.empty(), result.options.optimise); });
               !keep.empty()) {
        result.error = keep;
    } else if (!result.options.evaluatePath.empty() && (result.options.optimise || result.options.sweep)) {
        // The message names one conflict even when both are present; --optimise comes first.
        result.error = std::string("the option --evaluate scores the one placement it is given; it cannot go with ") +
                       (result.options.optimise ? "--optimise" : "a sweep of counts");
    } else if (!result.options.crs.empty() && result.options.geojsonPath.empty() &&
               result.options.positionsPath.empty() && !anyVectorInput(result.options)) {
        // A coordinate system is of use only to outputs or inputs that need one. Among the files
        // of positions only a vector file counts here, so --crs beside a plain x,y list of
        // candidates is refused when neither output is asked for.
        result.error = "the option --crs needs --geojson, --positions or a vector file of positions";
    } else if (const char* site = !result.options.mapDemPath.empty()         ? "--dem"
                                  : !result.options.mapForbiddenPath.empty() ? "--forbidden"
                                  : !result.options.mapAllowedPath.empty()   ? "--allowed"
                                                                             : nullptr;
               site != nullptr && result.options.mapPath.empty()) {
        // site is the first of the three options that was given, in the order --dem, --forbidden,
        // --allowed. With both --forbidden and --allowed but no --map, the message names
        // --forbidden.
        result.error = std::string("the option ") + site + " draws on the map and needs --map";
    } else {
        result.action = CommandLineAction::run;
    }
    return result;
}

// Shared by the help text and by the option errors in runBatch. It has no line end of its own; the
// callers add one.
std::string usageLine() {
    return "Usage: trelk --generators N --graph FILE [--boundary FILE] [--output-dir DIR] [--map FILE.svg] "
           "[--json FILE] [--quiet] [--optimise[=SECONDS] [--keep FILE]] [--threads N] [--evaluate FILE] "
           "[--geojson FILE] [--positions FILE] [--crs CRS] [--dem FILE] [--forbidden FILE] [--allowed FILE]";
}

// The default thread count is filled in when the text is built, so the help differs from machine
// to machine. The limits it quotes are plain text, while the checks are made by
// readGeneratorsValue, readSweep, requireThreads and requireOptimiseSeconds; changing a limit
// means changing both places.
std::string helpText() {
    return usageLine() +
           "\n"
           "       trelk              (no arguments: asks for the same values on the console)\n"
           "\n"
           "Recommends where to place N sensors on a grid so that their coverage\n"
           "neighbourhoods overlap as little as possible, without prompts.\n"
           "\n"
           "Options (a value follows as the next argument or after '=', as in --graph=FILE):\n"
           "  --generators N    number of sensors, a whole number from 2 up to half the\n"
           "                    source points of the graph (required); A:B or A:B:STEP\n"
           "                    runs every count from A to B (STEP apart, default 1) over\n"
           "                    the graph read once: each count's files go into\n"
           "                    DIR/n<N>/ (the map too, under its file name), standard\n"
           "                    output carries one CSV table (a line per count) and\n"
           "                    --json writes a list of the runs' reports\n"
           "  --graph FILE      the graph CSV file (required)\n"
           "  --boundary FILE   boundary file of candidate sensor locations\n"
           "                    (default: none; every source point is a candidate)\n"
           "  --output-dir DIR  directory for results.txt, config.ldm and config.qem,\n"
           "                    created when missing (default: the working directory)\n"
           "  --map FILE.svg    also write an SVG map of the placement to this path\n"
           "                    (default: no map)\n"
           "  --json FILE       also write a JSON report of the run to FILE; - writes it\n"
           "                    to standard output instead of the summary (default: none)\n"
           "  --quiet           no summary on standard output; errors and warnings\n"
           "                    still go to standard error\n"
           "  --optimise[=SECONDS], --optimize[=SECONDS]\n"
           "                    after the search, look for a placement with a lower largest\n"
           "                    (then mean) overlap and prove a lower bound; the files\n"
           "                    describe that placement (default: off; limit 60 seconds;\n"
           "                    SECONDS above 0 and at most 1e9, after '=')\n"
           "  --keep FILE       with --optimise: locations (x,y lines, headed like a\n"
           "                    boundary file) that the placement must hold (default: none)\n"
           "  --threads N       threads for reading the graph and preparing the search, from\n"
           "                    1 to 256; the results are the same for every value\n"
           "                    (default: the number of processors, here " +
           std::to_string(defaultThreadCount()) +
           ")\n"
           "  --evaluate FILE   score the placement in FILE (x,y lines, headed like a\n"
           "                    boundary file) instead of searching for one; its lines\n"
           "                    give the count, so --generators may be left out\n"
           "                    --boundary, --keep and --evaluate also take any vector\n"
           "                    file GDAL reads (.gpx, .gpkg, .kml, .shp, .geojson, ...):\n"
           "                    its points, in any coordinate system, each moved to the\n"
           "                    graph's nearest point within one grid step\n"
           "  --geojson FILE    also write the sensors as GeoJSON points in WGS 84\n"
           "                    longitude and latitude (default: none); needs the graph's\n"
           "                    coordinate system from its .prj (site.prj) or --crs\n"
           "  --positions FILE  also write the sensors for a GPS or a GIS, in the format\n"
           "                    of the ending: .gpx (waypoints named by sensor id),\n"
           "                    .gpkg, .kml, .shp, .geojson or .fgb (default: none)\n"
           "  --crs CRS         the graph's coordinate system for --geojson, --positions\n"
           "                    and vector files of positions: an EPSG code (EPSG:32632)\n"
           "                    or WKT (default: the .prj beside the graph)\n"
           "  --dem FILE        with --map: shade the relief of the terrain model the\n"
           "                    graph was made from (trelk-graph --dem) under the points\n"
           "  --forbidden FILE, --allowed FILE\n"
           "                    with --map: draw these polygons (any vector file GDAL\n"
           "                    reads, as given to trelk-graph); --boundary's points are\n"
           "                    marked as the candidates; need the graph's .prj\n"
           "  --help            print this help and exit\n"
           "  --version         print the version and exit\n"
           "\n"
           "Standard output carries only the summary, as results.txt holds it (with\n"
           "--optimise followed by a blank line and the optimiser's own lines; for a\n"
           "sweep, the table). Progress is shown on standard error when it is a\n"
           "terminal. Warnings about suspect input or results start with\n"
           "\"Warning: \" on standard error.\n"
           "\n"
           "Exit status: 0 done; 1 an output file or the summary could not be written, or\n"
           "memory ran out; 2 invalid options or input.\n";
}

std::string versionLine() { return std::string("trelk ") + trelkVersion; }

// Expands the options into the counts to run, in rising order. "10:25:5" gives 10, 15, 20 and 25,
// while "10:24:5" stops at 20: the last count is a bound and is run only when a step lands on it.
// Without a sweep the list holds the one count.
std::vector<std::int32_t> generatorCounts(const BatchOptions& options) {
    if (!options.sweep) return {options.generatorCount};
    std::vector<std::int32_t> counts;
    // Counted in 64 bits, because the step past the last count may exceed 32: with a last count of
    // 2147483647, even a step of 1 would overflow. The cast back is exact, since n is at most
    // sweepLast here. The loop ends because readSweep refuses a step below 1.
    for (std::int64_t n = options.generatorCount; n <= options.sweepLast; n += options.sweepStep) {
        counts.push_back(static_cast<std::int32_t>(n));
    }
    return counts;
}
