// Batch mode: a whole run from command-line arguments, for scripts and sweeps.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_stages.h"
#include "io/json_report.h"

// Parses the arguments, checks that every output can be created, runs the
// stages and writes the JSON report when one is asked for. Returns the exit
// status. Standard output carries only the summary (or the JSON report).
int runBatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal);

// Checks that the outputs can be written where asked; throws RunStop
// (invalid input) saying why not (one sentence, no "Error: "). Creates the
// output directory, with its parents, when it does not exist, and probes
// each output directory with a file that is created and removed at once.
void prepareOutputLocations(const std::string& outputDirectory, const std::string& mapPath,
                            const std::string& jsonPath);

// The same for one more file, named what in the message ("GeoJSON file").
void requireFileLocation(const char* what, const std::string& path);

// The JSON report of one run with these options and this outcome.
RunJson describeRun(const BatchOptions& options, const RunOutcome& outcome);

// The run the options ask for (a sweep's first count, into the output directory itself).
RunRequest runRequestOf(const BatchOptions& options);
