// The run summary: the values reported from the search history, on the console and in a file.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "search/search_history.h"

struct RunReport {
    double maxOverlap = 0.0;
    std::int64_t processingMilliseconds = 0;
    double meanOverlap = 0.0;
    PointList locations;
    std::vector<std::string> warnings;  // the run's warnings about this placement, in order
};

// Overlaps and locations of the last accepted record (the second-to-last one),
// time of the last record. A history of one record reports that record; an
// empty history reports nothing.
std::optional<RunReport> selectRunReport(const SearchHistory& history);

// Prints the summary to out, then writes it to "results.txt" in directory
// (empty: the working directory). Returns the report (its locations feed the
// matrix files); fileWritten tells whether the file was written in full.
// Errors go to err.
std::optional<RunReport> reportRunSummary(const SearchHistory& history, std::ostream& out,
                                          std::ostream& err, bool& fileWritten,
                                          const std::string& directory = "");

// Writes the summary lines to path, replacing the file. Returns false (after
// a line on err) when the file cannot be opened or written in full.
bool write_results_to_file(const std::string& path, double maxOverlap, std::int64_t processingMilliseconds,
                           double meanOverlap, const PointList& locations, std::ostream& err);

// The summary lines, each ended by a line end and flushed.
void writeSummaryLines(std::ostream& out, const RunReport& report);
