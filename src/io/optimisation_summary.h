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
};

// Label lines and value lines, like the summary: the optimised placement's
// largest and mean overlap and locations, the bound, whether the largest
// overlap is proven optimal (or the gap and what stopped the proof), the
// search's own figures and the time spent.
void writeOptimisationLines(std::ostream& out, const RunReport& optimised, const OptimisationReport& optimisation);
