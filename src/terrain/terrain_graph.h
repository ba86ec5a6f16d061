// A terrain model as a graph: its points, the moves between its cells, and the rows of least walking times computed on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/map_relief.h"
#include "terrain/dem_raster.h"
#include "terrain/graph_points.h"
#include "terrain/least_time.h"
#include "terrain/terrain_error.h"
#include "terrain/walking_time.h"

struct TerrainGraph {
    std::string crsWkt;  // the points' projected coordinate system
    std::string crsName;
    bool reprojected = false;
    std::string distortion;  // MapGrid's: why a projected model's own system was left
    GraphPoints points;
    MoveGraph moves;
    std::vector<std::int32_t> pointOfCell;  // per padded cell: its point index, or -1
    BucketPlan buckets;                     // for the searches over the moves
};

// Points on every step-th cell and the moves between all cells; with relief,
// also the model shrunk to a map's relief (demRelief). Throws TerrainError
// (see mapGrid and graphPoints).
TerrainGraph buildTerrainGraph(const DemRaster& raster, std::int32_t step, MapRelief* relief = nullptr);

// The targets each source keeps on a graph of `points` points: neighbours
// (0: every target it reaches), raised to the neighbourhood size
// K = floor((P - N) / N) that `generators` sensors need on them (0: no count,
// neighbours as given), so that no neighbourhood of that count is cut short.
// Throws TerrainError when the points are too few for the count (two each);
// step names the spacing in the message.
std::size_t targetsToKeep(std::size_t points, std::size_t neighbours, std::int32_t generators, std::int32_t step);

// One row of the graph from a source point.
struct TerrainRow {
    std::uint32_t target = 0;  // point index
    double seconds = 0.0;      // least walking time
    double metres = 0.0;       // straight-line horizontal distance between the two locations
};

// The rows of one source: its search (as computeTerrainRows makes it, with
// the same neighbours) and the rows it reaches, targets in point order.
// search is the caller's working memory, kept from source to source; one per
// thread, as the graph itself is only read. Any subset of sources, in any
// order and on any machine holding the same graph, gives the rows
// computeTerrainRows gives those sources.
void searchSourceRows(const TerrainGraph& graph, std::uint32_t source, std::size_t neighbours, LeastTimeSearch& search,
                      std::vector<TerrainRow>& rows);

// Called on a worker thread with one source's rows (targets in point
// order), in no particular order of sources; returns the bytes to hand on.
using SourceRowsFormatter = std::function<std::string(std::uint32_t source, const std::vector<TerrainRow>& rows)>;
// Called on the calling thread with every source's bytes, in source order.
using SourceBytesSink = std::function<void(std::uint32_t source, std::string&& bytes)>;

// For every source point: the least walking time to every other point it
// reaches (neighbours 0), or to its `neighbours` nearest by time (ties by
// point index). A target that cannot be reached gets
// no row. One search runs per thread; the sink sees the sources in order,
// and at most a few sources per thread wait for it, so the result does not
// depend on the thread count and the rows are never all held in memory.
// The first exception of a formatter or the sink is rethrown once every
// thread has stopped.
void computeTerrainRows(const TerrainGraph& graph, std::size_t neighbours, unsigned threads,
                        const SourceRowsFormatter& format, const SourceBytesSink& sink);

// The error for a graph whose rows came out empty: none of its `points`
// points reaches another, each cut off from the rest by cells without data,
// so the graph would hold no row for trelk to place sensors by. model: the
// name messages give the model (demName).
TerrainError unreachablePointsError(const std::string& model, std::size_t points);
