// The write stage: results.txt, config.ldm and config.qem, and the map when one is asked for.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "io/run_summary.h"
#include "run/run_context.h"
#include "run/run_types.h"

// The files a run wrote, each path as written; empty when not written.
struct WrittenFiles {
    std::string resultsFile, ldmFile, qemFile, mapFile;
    bool complete = true;  // every file asked for was written in full
};

// Writes the three files into outputDirectory (empty: the working directory),
// then the SVG map to mapPath unless it is empty. A file that cannot be
// written gives a line on err; the others are still written.
WrittenFiles writeRunFiles(const LoadedGraph& graph, const PreparedPlacement& prepared, const RunReport& report,
                           std::int32_t generatorCount, const std::string& outputDirectory,
                           const std::string& mapPath, RunContext& context, std::ostream& err);
