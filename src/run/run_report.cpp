/*
 * Picks the record of a search's history that counts as its answer, then prints it and writes it
 * to a file. A file that cannot be written does not cost the caller the report.
 */
#include "run/run_report.h"

#include "io/output_file.h"
#include "io/run_summary.h"

std::optional<RunReport> selectRunReport(const SearchHistory& history) {
    const std::size_t records = history.placementHistory.size();
    if (records == 0) return std::nullopt;
    // The last accepted record is the second-to-last; with only one record
    // (a conflict emptied the queue before any pass was accepted) it is that one.
    const std::size_t chosen = records >= 2 ? records - 2 : 0;
    RunReport report;
    // This history is read one place further on than the other two: with 5 records chosen is 3 and
    // the entry read is 4, so it needs at least chosen + 2 entries.
    report.maxOverlap = history.maxOverlapHistory[chosen + 1];
    // The cast cuts off fractions: 1.2345 s gives 1234 ms.
    report.processingMilliseconds = static_cast<std::int64_t>(history.elapsedSecondsHistory.back() * 1000);
    report.meanOverlap = history.meanOverlapHistory[chosen];
    report.locations = history.placementHistory[chosen];
    return report;
}

std::optional<RunReport> reportRunSummary(const SearchHistory& history, std::ostream& out, std::ostream& err,
                                          bool& fileWritten, const std::string& directory) {
    std::optional<RunReport> report = selectRunReport(history);
    // Set before the early return, so an empty history also leaves it false.
    fileWritten = false;
    if (!report) return report;
    out << std::endl;
    writeSummaryLines(out, report->maxOverlap, report->processingMilliseconds, report->meanOverlap, report->locations);
    try {
        write_results_to_file(outputPath(directory, "results.txt"), report->maxOverlap, report->processingMilliseconds,
                              report->meanOverlap, report->locations);
        fileWritten = true;
    } catch (const OutputsLost& lost) {
        writeLostOutputs(err, lost);
    }
    return report;
}
