/*
 * Prints a run's figures as a label line followed by a value line, then one line per sensor
 * location. The file version sends the same lines through an OutputFile, so both destinations
 * share one layout.
 */
#include "io/run_summary.h"

#include "io/output_file.h"

void writeSummaryLines(std::ostream& out, double maxOverlap, std::int64_t processingMilliseconds, double meanOverlap,
                       const PointList& locations) {
    out << "Maximum Pairwise overlap (decimal):" << std::endl;
    out << maxOverlap << std::endl;
    out << "Processing Time (ms):" << std::endl;
    out << processingMilliseconds << std::endl;
    out << "Mean Pairwise overlap (decimal, reject if >= 0.25):" << std::endl;
    out << meanOverlap << std::endl;
    out << "Recommended sensor locations:" << std::endl;
    // An empty list leaves the heading as the last line.
    for (const Point& p : locations) out << '(' << p.x << ", " << p.y << ')' << std::endl;
}

void write_results_to_file(const std::string& path, double maxOverlap, std::int64_t processingMilliseconds,
                           double meanOverlap, const PointList& locations) {
    OutputFile file;
    openOutputFile(file, path);
    writeSummaryLines(file.stream, maxOverlap, processingMilliseconds, meanOverlap, locations);
    // Comes last, once every line has gone into the stream.
    finishOutputFile(file);
}
