// What the optimiser found, shown after the search's summary.
#pragma once

#include <ostream>
#include <string>

#include "io/run_summary.h"

struct OptimisationReport {
    RunReport literal;         // the search's own answer
    double lowerBound = 0.0;   // proven: no placement has a smaller largest overlap
    bool provenOptimal = false;
    std::string stoppedBy;     // "proof", "work budget" or "time limit"
    double seconds = 0.0;
    // Whether the search's placement was one the optimiser could start from;
    // only then is the optimised placement never worse than it.
    bool literalComparable = true;
    std::string notComparableReason;  // why not; empty when comparable
};

// Label lines and value lines, like the summary, to follow the optimised
// placement's own summary: the search's own largest and mean overlap, whether
// they can be compared with the optimised ones (or why not), the bound,
// whether the largest overlap is proven optimal (or the gap and what stopped
// the proof) and the time spent.
void writeOptimisationLines(std::ostream& out, const RunReport& optimised, const OptimisationReport& optimisation);
