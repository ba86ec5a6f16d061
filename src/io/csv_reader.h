// Readers of the two input files: the graph of directed distances and the boundary points.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "io/byte_source.h"
#include "io/input_error.h"
#include "model/records.h"

// The longest line a reader takes: a longer one (a file that is no text, or
// an endless line from a device) stops the read, so that a line never grows
// without bound in memory.
inline constexpr std::size_t defaultMaxLineBytes = std::size_t{1} << 20;

// How a file is read: blockSize bytes of text at a time, the blocks converted
// on `threads` threads (1: all on the calling thread). Neither changes what is
// read. When notes is given, what the read noticed without stopping is noted
// there (fields whose ignored rest changed their meaning, hexadecimal and
// infinite distances, a first line of numbers taken as the header). A line
// longer than maxLineBytes (its line end not counted) is an error. When
// descriptor is not -1, the file is read from that open descriptor, from
// where it stands (the caller keeps it), and the path only names it.
struct ReadOptions {
    std::size_t blockSize = defaultReadBlockSize;
    unsigned threads = 1;
    IgnoredTextNotes* notes = nullptr;
    std::size_t maxLineBytes = defaultMaxLineBytes;
    int descriptor = -1;
};

// Receives the kept rows of the graph file in file order, a block at a time.
using GraphRowSink = std::function<void(const DistanceRow* rows, std::size_t count)>;

// Reads the graph file (plain text, or gzip or zstd data, told by the first
// bytes): a header line (discarded), then lines x1,y1,x2,y2,qem,linear. Hands
// the rows whose qem distance is above 0 to sink, in file order. A file that
// cannot be opened gives no rows. Blank lines at the end (empty, or holding
// only blanks, tabs, commas and carriage returns) are ignored. A line that does
// not convert, a distance that reads as NaN, a line that is too long, lines
// ending in a carriage return alone, compressed data that are damaged or cut
// short, or a read of the file that fails, throw InputError; the rows before
// it may already have been handed out.
void readGraphRows(const std::string& path, const ReadOptions& options, const GraphRowSink& sink);

// Reads the boundary file the same way: a header line (discarded), then
// lines x,y. An empty path or a file that cannot be opened gives an empty list.
PointList readBoundaryPoints(const std::string& path, const ReadOptions& options);

// The graph rows as one list, and the boundary points, read on the calling
// thread 1 MiB at a time.
DistanceRows read_csv(const std::string& path, IgnoredTextNotes* notes = nullptr);
PointList read_csv_boundary(const std::string& path, IgnoredTextNotes* notes = nullptr);

// The boundary reader, reading the file blockSize bytes at a time. The result
// does not depend on the block size.
PointList read_csv_boundary_in_blocks(const std::string& path, std::size_t blockSize,
                                      IgnoredTextNotes* notes = nullptr);
