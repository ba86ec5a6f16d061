// Readers of the two input files: the graph of directed distances and the boundary points.
#pragma once

#include <cstddef>
#include <string>

#include "model/records.h"

// Reads the graph file: a header line (discarded), then lines
// x1,y1,x2,y2,qem,linear. Keeps the rows whose qem distance is above 0, in file
// order. A file that cannot be opened gives an empty list. A line that does not
// convert throws InputError.
DistanceRows read_csv(const std::string& path);

// Reads the boundary file: a header line (discarded), then lines x,y. An empty
// path or a file that cannot be opened gives an empty list. A line that does
// not convert throws InputError.
PointList read_csv_boundary(const std::string& path);

// The same two readers, reading the file blockSize bytes at a time (the forms
// above read 1 MiB at a time). The result does not depend on the block size.
DistanceRows read_csv_in_blocks(const std::string& path, std::size_t blockSize);
PointList read_csv_boundary_in_blocks(const std::string& path, std::size_t blockSize);
