// Output files that are never left half-written: written beside their place, then moved there.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

// A regular file (or a path where none exists yet) is written to a temporary
// file in the same directory and renamed over the target once complete, so an
// earlier file keeps its content when the write fails. Anything else (a device
// such as /dev/full, a directory) is opened directly, so it fails or succeeds
// as a plain open would.
struct OutputFile {
    std::string path;         // the path as given, used in messages
    std::string writePath;    // where the bytes go
    std::string finalPath;    // what writePath is renamed to; empty when written in place
    std::ofstream stream;
};

// The path of an output file: name inside directory, or name alone when directory is empty.
std::string outputPath(const std::string& directory, const std::string& name);

// Opens file for path. Writes "Error opening file <path>" to err and returns
// false when it cannot be opened.
bool openOutputFile(OutputFile& file, const std::string& path, std::ostream& err);

// Flushes, closes and moves the file into place. On a failed write, close or
// move, writes one line naming the path to err, removes the temporary file and
// returns false.
bool finishOutputFile(OutputFile& file, std::ostream& err);
