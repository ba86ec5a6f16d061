#include "io/run_summary.h"

#include <fstream>

#include "io/output_file.h"

std::optional<RunReport> selectRunReport(const SearchHistory& history) {
    const std::size_t records = history.placementHistory.size();
    if (records == 0) return std::nullopt;
    // The last accepted record is the second-to-last; with only one record
    // (a conflict emptied the queue before any pass was accepted) it is that one.
    const std::size_t chosen = records >= 2 ? records - 2 : 0;
    RunReport report;
    report.maxOverlap = history.maxOverlapHistory[chosen + 1];
    report.processingMilliseconds =
        static_cast<std::int64_t>(history.elapsedSecondsHistory.back() * 1000);
    report.meanOverlap = history.meanOverlapHistory[chosen];
    report.locations = history.placementHistory[chosen];
    return report;
}

void writeSummaryLines(std::ostream& out, const RunReport& report) {
    out << "Maximum Pairwise overlap (decimal):" << std::endl;
    out << report.maxOverlap << std::endl;
    out << "Processing Time (ms):" << std::endl;
    out << report.processingMilliseconds << std::endl;
    out << "Mean Pairwise overlap (decimal, reject if >= 0.25):" << std::endl;
    out << report.meanOverlap << std::endl;
    out << "Recommended sensor locations:" << std::endl;
    for (const Point& p : report.locations) out << '(' << p.x << ", " << p.y << ')' << std::endl;
}

bool write_results_to_file(const std::string& path, double maxOverlap, std::int64_t processingMilliseconds,
                           double meanOverlap, const PointList& locations, std::ostream& err) {
    OutputFile file;
    if (!openOutputFile(file, path, err)) return false;
    RunReport report;
    report.maxOverlap = maxOverlap;
    report.processingMilliseconds = processingMilliseconds;
    report.meanOverlap = meanOverlap;
    report.locations = locations;
    writeSummaryLines(file.stream, report);
    return finishOutputFile(file, err);
}

std::optional<RunReport> reportRunSummary(const SearchHistory& history, std::ostream& out,
                                          std::ostream& err, bool& fileWritten,
                                          const std::string& directory) {
    std::optional<RunReport> report = selectRunReport(history);
    fileWritten = false;
    if (!report) return report;
    out << std::endl;
    writeSummaryLines(out, *report);
    fileWritten = write_results_to_file(outputPath(directory, "results.txt"), report->maxOverlap, report->processingMilliseconds,
                                        report->meanOverlap, report->locations, err);
    return report;
}
