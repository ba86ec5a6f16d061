// Readers of the two input files: the graph of directed distances and the boundary points.
#pragma once

#include <cstddef>
#include <string>

#include "io/input_error.h"
#include "model/records.h"

// Reads the graph file: a header line (discarded), then lines
// x1,y1,x2,y2,qem,linear. Keeps the rows whose qem distance is above 0, in file
// order. A file that cannot be opened gives an empty list. Blank lines at the
// end are ignored. A line that does not convert throws InputError. When notes
// is given, fields whose ignored rest changed their meaning are noted there.
DistanceRows read_csv(const std::string& path, IgnoredTextNotes* notes = nullptr);

// Reads the boundary file: a header line (discarded), then lines x,y. An empty
// path or a file that cannot be opened gives an empty list. Otherwise as above.
PointList read_csv_boundary(const std::string& path, IgnoredTextNotes* notes = nullptr);

// The same two readers, reading the file blockSize bytes at a time (the forms
// above read 1 MiB at a time). The result does not depend on the block size.
DistanceRows read_csv_in_blocks(const std::string& path, std::size_t blockSize,
                                IgnoredTextNotes* notes = nullptr);
PointList read_csv_boundary_in_blocks(const std::string& path, std::size_t blockSize,
                                     IgnoredTextNotes* notes = nullptr);
