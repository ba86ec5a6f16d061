// Checks that an output file was opened, written and closed, and reports failures.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

// The path of an output file: name inside directory, or name alone when directory is empty.
std::string outputPath(const std::string& directory, const std::string& name);

// Writes "Error opening file <path>" to err and returns false when file is not open.
bool reportIfNotOpen(const std::ofstream& file, const std::string& path, std::ostream& err);

// Flushes and closes file; on a failed write or close, writes one line naming
// the path to err and returns false.
bool finishOutputFile(std::ofstream& file, const std::string& path, std::ostream& err);
