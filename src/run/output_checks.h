// The checks a run makes on its outputs before it reads anything: what lies at each output path, clashes, the lock.
#pragma once

#include <string>
#include <vector>

#include "io/directory_lock.h"

// A file of the run and what messages call it ("graph file", "map", ...).
struct NamedPath {
    std::string what;
    std::string path;
};

// results.txt, config.ldm and config.qem in outputDirectory (empty: the
// working directory), then the map, the JSON report, the GeoJSON and the positions
// file (with its side files) when they are files
// (empty paths and "-" are left out).
std::vector<NamedPath> runOutputs(const std::string& outputDirectory, const std::string& mapPath,
                                  const std::string& jsonPath, const std::string& geojsonPath = "",
                                  const std::string& positionsPath = "");

// The files that exist beside input and that a reader of it may open too
// (existingSideFiles), each named as the input's "side file".
std::vector<NamedPath> inputSideFiles(const NamedPath& input);

// Throws RunStop (invalid input) with the first problem with the outputs,
// as one sentence without "Error: ": an output path that holds a directory,
// a device, a pipe or a socket, or a link to one; an output that is the same
// file as an input or as one of its side files (empty input paths are left
// out) or as another output.
void checkOutputs(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs);

// Takes the lock on the output directory (empty: the working directory) for
// the rest of the run. Throws RunStop (invalid input) when another run holds it.
void lockOutputs(const std::string& outputDirectory, DirectoryLock& lock);
