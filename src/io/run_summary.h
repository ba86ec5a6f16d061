// The run summary's lines, on the console and in results.txt.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "model/records.h"

// Writes the summary lines to path, replacing the file. Throws OutputsLost
// (io/output_file.h) when the file cannot be opened or written in full.
void write_results_to_file(const std::string& path, double maxOverlap, std::int64_t processingMilliseconds,
                           double meanOverlap, const PointList& locations);

// The summary lines, each ended by a line end and flushed.
void writeSummaryLines(std::ostream& out, double maxOverlap, std::int64_t processingMilliseconds, double meanOverlap,
                       const PointList& locations);
