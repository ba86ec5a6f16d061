// The distance matrix files between the recommended locations.
#pragma once

#include <string>

#include "model/containers.h"

// Writes "config.<metric>" in directory (empty: the working directory): the header text, then one line per location with
// its distance to every location (linear for "ldm", qem otherwise), 0 where the
// graph has no row. Throws OutputsLost (io/output_file.h) when the file cannot
// be opened or written in full.
void write_file(const std::string& metric, const PointList& locations, const std::string& header,
                const AdjacencyMap& adjacency, const std::string& directory = "");

// The distance from one location to another: the first matching entry of the
// source's list, or 0.
double matrixCell(const AdjacencyMap& adjacency, const Point& from, const Point& to, bool linear);
