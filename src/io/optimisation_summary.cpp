/*
 * Prints the optimiser's result as alternating label and value lines: the optimised placement, the
 * proven bound, the search's own figures and the time spent.
 */
#include "io/optimisation_summary.h"

#include <cstdint>

void writeOptimisationLines(std::ostream& out, const RunReport& optimised, const OptimisationReport& optimisation) {
    out << "Optimised placement (written to the output files):" << std::endl;
    out << "Maximum Pairwise overlap (decimal):" << std::endl;
    out << optimised.maxOverlap << std::endl;
    out << "Mean Pairwise overlap (decimal, reject if >= 0.25):" << std::endl;
    out << optimised.meanOverlap << std::endl;
    out << "Recommended sensor locations:" << std::endl;
    for (const Point& p : optimised.locations) out << '(' << p.x << ", " << p.y << ')' << std::endl;
    out << "Proven lower bound on the maximum pairwise overlap (decimal):" << std::endl;
    out << optimisation.lowerBound << std::endl;
    out << "Maximum pairwise overlap proven optimal:" << std::endl;
    if (optimisation.provenOptimal) {
        out << "yes" << std::endl;
    } else {
        // The gap is how far the largest overlap lies above the proven bound: 0.3 against 0.25
        // with a time limit prints "no; gap 0.05, stopped by the time limit". "interrupted" stands
        // alone because it does not fit that phrase.
        out << "no; gap " << optimised.maxOverlap - optimisation.lowerBound << ", "
            << (optimisation.stoppedBy == "interrupted" ? "interrupted" : "stopped by the " + optimisation.stoppedBy)
            << std::endl;
    }
    out << "Search's own maximum and mean pairwise overlap (decimal):" << std::endl;
    out << optimisation.literal.maxOverlap << ", " << optimisation.literal.meanOverlap << std::endl;
    out << "Optimisation Time (ms):" << std::endl;
    // The cast drops the fraction of a millisecond, so 0.0129 seconds prints as 12.
    out << static_cast<std::int64_t>(optimisation.seconds * 1000) << std::endl;
}
