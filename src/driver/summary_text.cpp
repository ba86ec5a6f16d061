/*
 * Turns finished results into plain text on a stream the caller supplies. The placement's figures
 * go through the shared summary writer, while the optimiser's findings are formatted here, each
 * label on one line and its value on the next. Nothing is kept between calls, so the caller's
 * order decides the layout.
 */
#include "driver/summary_text.h"

#include <cstdint>

#include "io/run_summary.h"

void writeSummary(std::ostream& out, const RunReport& report) {
    writeSummaryLines(out, report.maxOverlap, report.processingMilliseconds, report.meanOverlap, report.locations);
}

// Only the largest overlap of optimised is read, for the gap to the bound.
void writeOptimisationLines(std::ostream& out, const RunReport& optimised, const OptimisationReport& optimisation) {
    out << "Search's own maximum and mean pairwise overlap (decimal):" << std::endl;
    if (optimisation.searched()) {
        out << optimisation.literal.maxOverlap << ", " << optimisation.literal.meanOverlap << std::endl;
    } else {
        out << "not computed" << std::endl;
    }
    out << "Search's placement comparable with the optimised one:" << std::endl;
    if (optimisation.literalComparable) {
        out << "yes" << std::endl;
    } else {
        out << "no; " << optimisation.notComparableReason << std::endl;
    }
    out << "Proven lower bound on the maximum pairwise overlap (decimal):" << std::endl;
    out << optimisation.lowerBound << std::endl;
    out << "Maximum pairwise overlap proven optimal:" << std::endl;
    if (optimisation.provenOptimal) {
        out << "yes" << std::endl;
    } else {
        // With a largest overlap of 0.5 and a bound of 0.375 the gap is 0.125.
        out << "no; gap " << optimised.maxOverlap - optimisation.lowerBound << ", "
            << (optimisation.interrupted() ? "interrupted" : "stopped by the " + optimisation.stoppedBy) << std::endl;
    }
    out << "Mean pairwise overlap proven smallest at that maximum:" << std::endl;
    out << (optimisation.sumProvenOptimal ? "yes" : "no") << std::endl;
    out << "Optimisation Time (ms):" << std::endl;
    // The cast drops fractions: 0.0125 s gives 12.
    out << static_cast<std::int64_t>(optimisation.seconds * 1000) << std::endl;
}
