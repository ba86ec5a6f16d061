// Batch mode over a range of counts: the graph read once, each count's files in a directory of its own, one CSV table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "driver/command_line.h"
#include "driver/run_stages.h"

// The header line of the sweep's table, without its line end.
inline constexpr const char* sweepTableHeader =
    "generators,neighbourhood_size,maximum_overlap,mean_overlap,covered_points,covered_fraction,lower_bound,"
    "proven_optimal,mean_lower_bound,seconds,locations";

// One line of the table, without its line end: overlaps and the bounds in the
// shortest form that reads back as the same double, the bounds and the proof
// empty without an optimisation, seconds with three decimals, locations as
// "x y;x y;...".
std::string sweepTableLine(std::int32_t generators, const RunOutcome& outcome, double seconds);

// The directory of one count's files: DIR/n<N> (n<N> without --output-dir).
std::string sweepDirectory(const std::string& outputDirectory, std::int32_t generators);

// Runs every count of options (a sweep) over the graph read once. Each count
// writes what a single run with that count writes, into its own directory,
// the map (when asked) there under the map's file name. Standard output
// carries the table (or, with --json -, the list of reports). Returns the
// exit status: the first count's that was not 0, or 0.
int runSweep(const BatchOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal);
