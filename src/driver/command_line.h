// The options of a batch run, read from the command line, and the usage, help and version texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/version.h"

struct BatchOptions {
    std::int32_t generatorCount = 0;  // with a sweep: its first count
    bool sweep = false;               // --generators A:B[:STEP]: every count from A to B, STEP apart
    std::int32_t sweepLast = 0;       // B
    std::int32_t sweepStep = 1;       // STEP
    std::string graphPath;
    std::string boundaryPath;      // empty: no boundary file
    std::string outputDirectory;   // empty: the working directory
    std::string mapPath;           // empty: no map
    std::string jsonPath;          // empty: no JSON report; "-": standard output
    bool quiet = false;            // no summary on standard output
    bool optimise = false;         // look for a better placement after the search
    double optimiseSeconds = 60;   // the optimiser's time limit
    std::string keepPath;          // empty: no locations that must be kept
    std::string evaluatePath;      // a layout to score instead of searching; empty: none
    std::string geojsonPath;       // empty: no GeoJSON of the sensors
    std::string positionsPath;     // the sensors as GPX, GeoPackage, KML, ...; empty: none
    std::string crs;               // the graph's coordinate system; empty: the .prj beside the graph
    std::string mapDemPath;        // the terrain model whose relief the map shades; empty: none
    std::string mapForbiddenPath;  // polygons the map draws as forbidden; empty: none
    std::string mapAllowedPath;    // polygons the map draws as allowed; empty: none
    unsigned threads = 0;          // 0: as many as the machine offers
};

enum class CommandLineAction { run, help, version, error };

struct CommandLineResult {
    CommandLineAction action = CommandLineAction::error;
    BatchOptions options;  // filled for run
    std::string error;     // for error: one sentence naming the option or argument, no "Error: " prefix
};

// Reads the arguments after the program name. Options take their value as
// the next argument or after '=' (--graph=FILE); an argument starting with
// "--" is never taken as a value, so "--graph --map m.svg" lacks the graph's
// value. An empty value counts as missing. Each option may be given once.
// Any other argument starting with '-' is an unknown option; one that does
// not is an unexpected argument.
// --help anywhere wins over everything else, then --version; otherwise the
// first problem found is the error. --optimise (or --optimize) takes an
// optional time limit only after '=' (--optimise=30), from above 0 to 1e9
// seconds; --keep needs it. --generators and --graph are required; the count
// must be a whole number of at least 2, or a sweep A:B[:STEP] with 2 <= A <=
// B and STEP >= 1 (whether the graph has enough source points for it is left
// to the run). --map must name an .svg file; --dem, --forbidden and
// --allowed need it.
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// Reads a value of --generators as above: a count, or a sweep A:B[:STEP]
// whose first count goes to generatorCount. The problem, or empty.
std::string readGeneratorsValue(const std::string& value, BatchOptions& options);

// "Usage: trelk --generators N --graph FILE [...]", no line end.
std::string usageLine();

// The usage line, every option with its default, and the exit statuses; ends with a line end.
std::string helpText();

// "trelk 0.3.1", no line end.
std::string versionLine();

// The counts of a sweep in order: A, A + STEP, ... up to B; the one count without a sweep.
std::vector<std::int32_t> generatorCounts(const BatchOptions& options);
