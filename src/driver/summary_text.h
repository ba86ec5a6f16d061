// The summary a finished run shows on the console: the placement's figures and what the optimiser found.
#pragma once

#include <ostream>

#include "run/run_report.h"

// The summary lines of the placement, as results.txt holds them.
void writeSummary(std::ostream& out, const RunReport& report);

// Label lines and value lines, like the summary, to follow the optimised
// placement's own summary: the search's own largest and mean overlap, whether
// they can be compared with the optimised ones (or why not), the bound,
// whether the largest overlap is proven optimal (or the gap and what stopped
// the proof) and the time spent.
void writeOptimisationLines(std::ostream& out, const RunReport& optimised, const OptimisationReport& optimisation);
