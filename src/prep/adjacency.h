// Groups the graph rows by source point and ranks the source points by mean distance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/csv_reader.h"
#include "model/containers.h"
#include "model/point_index_table.h"
#include "model/records.h"

// round(sqrt(row count)) - 1 in unsigned arithmetic: 0 rows wrap to 2^64 - 1.
// Sizes the reservation of the map of source points, nothing else.
std::uint64_t estimateAverageEntriesPerPoint(std::uint64_t rowCount);
std::uint64_t estimateAverageEntriesPerPoint(const DistanceRows& rows);

// Mean qem distance, summed in list order from 0.0; 0.0 for an empty list.
double calculate_mean2(const NeighbourList& entries);

// An adjacency index being filled with rows in file order.
struct AdjacencyBuilder {
    AdjacencyMap index;
    PointIndexTable sourceTable;
    PointIndexTable targetTable;
    // Runs of consecutive rows from one source: (source, first entry).
    std::vector<std::pair<std::uint32_t, std::uint64_t>> runs;
    Point runSource;
    // When above 0: the memory the run may use. appendRows throws
    // IndexTooLarge once the index would need more.
    std::uint64_t memoryLimitBytes = 0;
    bool memoryLimitIsTheMachines = true;  // else a limit set on the process
    bool memoryLimitIsAddressSpace = false;
};

// Bytes the finished index will need at least, from what the builder holds:
// the entries, the tables of points and runs, the column regrouping needs
// when a source's rows did not all come together, the per-source lists and
// the map of source points, and the process and its reading buffers.
std::uint64_t estimateIndexBytes(const AdjacencyBuilder& builder);

// Appends rows in file order. With a memory limit set, throws IndexTooLarge
// after the rows that take the estimate above past the limit. Against a limit
// set on the process, which the kernel counts in mappings rather than in bytes
// used, what the process holds now counts instead when it is more, with room
// for finishing the index and for the blocks still being read.
void appendRows(AdjacencyBuilder& builder, const DistanceRow* rows, std::size_t count);

// Groups the entries by source (a no-op when every source's rows came
// together), computes each source's mean over its rows in row order, and
// fills the map of source points. Works on `threads` threads.
AdjacencyMap finishAdjacencyMap(AdjacencyBuilder& builder, unsigned threads);

// One list per distinct source point, holding the rows from it in file order.
AdjacencyMap buildAdjacencyMap(const DistanceRows& rows, unsigned threads = 1);

// Reads the graph file straight into the index, without holding its rows as
// a list: blocks are converted on `threads` threads and appended in file
// order. Throws InputError as readGraphRows does.
AdjacencyMap readAdjacencyMap(const std::string& path, unsigned threads, IgnoredTextNotes* notes = nullptr,
                              std::size_t blockSize = defaultReadBlockSize);

// Every source point with its mean qem distance, largest first. The walk
// follows the map's own iteration order, which decides how std::sort leaves
// equal means.
RankedPoints rankPoints(const AdjacencyMap& adjacency);
