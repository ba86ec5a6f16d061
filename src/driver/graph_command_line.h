// trelk-graph: the options that turn a terrain model into a graph file, and the run that does it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct GraphOptions {
    std::string demPath;
    std::string outputPath;          // .csv, .csv.gz or .csv.zst
    std::int32_t step = 1;           // a point on every step-th cell in both directions
    std::int32_t neighbours = 0;     // 0: every target; otherwise each source's nearest by time
    std::int32_t generators = 0;     // 0: none; otherwise the smallest count the graph must serve
    std::string forbiddenPath;       // polygons where no sensor may stand; empty: none
    std::string allowedPath;         // polygons where sensors may stand; empty: everywhere
    std::string boundaryOutputPath;  // the points where sensors may stand, as a boundary file; empty: none
    double insetMetres = 0.0;        // no sensor closer than this to the model's edge or to cells without data
    unsigned threads = 0;            // 0: as many as the machine offers
    bool quiet = false;              // no progress and no summary
};

enum class GraphCommandAction { run, help, version, error };

struct GraphCommandLine {
    GraphCommandAction action = GraphCommandAction::error;
    GraphOptions options;  // filled for run
    std::string error;     // for error: one sentence naming the option, no "Error: " prefix
};

// Reads the arguments after the program name, as trelk reads its own: a
// value follows its option as the next argument or after '=', an argument
// starting with "--" is never a value, each option may be given once;
// --help wins over everything, then --version, then the first problem.
// --dem and --output are required; --output must end in .csv, .csv.gz or
// .csv.zst; --step and --neighbours are whole numbers of at least 1;
// --generators is read as trelk reads it (N or A:B[:STEP]), its smallest count kept;
// --forbidden and --allowed need --boundary-output, the one output they change.
GraphCommandLine parseGraphCommandLine(const std::vector<std::string>& arguments);

// "Usage: trelk-graph --dem FILE --output GRAPH [...]", no line end.
std::string graphUsageLine();

// The usage line, every option with its default, the exit statuses; ends with a line end.
std::string graphHelpText();

// The targets each source keeps: with generators, at least the neighbourhood
// size K = floor((P - N) / N) that N generators need on P points (more when
// --neighbours asks for more); otherwise --neighbours (0: every target). Sets
// why to one sentence saying what was kept and why (empty without
// generators). Throws TerrainError when the points are too few for the count.
std::size_t keptTargets(const GraphOptions& options, std::size_t points, std::string& why);

// The whole program: options, the model, the polygons, the graph file, its
// .prj and the boundary file (all moved into place together at the end, or
// none of them). Progress goes to err (rewritten in place when err is a
// terminal, every tenth otherwise), the summary to out. Returns the exit
// status: 0 done, 1 an output could not be written or memory ran out,
// 2 bad options or input (one "Error: " line naming the file, nothing written).
int runGraphCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    bool errIsTerminal);
