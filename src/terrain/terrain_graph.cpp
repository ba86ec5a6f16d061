/*
 * Turns a terrain model into a graph of points and moves, and computes the rows of least walking
 * times from it. The graph is filled once and afterwards only read, which lets several threads
 * search it without a lock. computeTerrainRows has its workers claim sources, run searchSourceRows
 * and format the rows, while the calling thread passes the bytes to the sink in source order.
 */
#include "terrain/terrain_graph.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "model/parallel.h"
#include "prep/coverage.h"
#include "terrain/dem_relief.h"
#include "terrain/terrain_error.h"

TerrainGraph buildTerrainGraph(const DemRaster& raster, std::int32_t step, MapRelief* relief) {
    checkDemRaster(raster);
    TerrainGraph graph;
    {
        // The cell centres are needed only to place the points and time the moves.
        const MapGrid grid = mapGrid(raster);
        graph.points = graphPoints(raster, grid, step);
        graph.moves = buildMoveGraph(raster, grid);
        if (relief != nullptr) *relief = demRelief(raster, grid);
        graph.crsWkt = grid.crsWkt;
        graph.crsName = grid.crsName;
        graph.reprojected = grid.reprojected;
        graph.distortion = grid.distortion;
    }
    graph.buckets = bucketPlan(graph.moves);
    // Covers the padded grid, so a search can look up any cell it reaches; -1 stands for a cell
    // without a point. The cast makes the product size_t before it can overflow 32 bits.
    graph.pointOfCell.assign(static_cast<std::size_t>(graph.moves.width) * graph.moves.height, -1);
    for (std::size_t i = 0; i < graph.points.cells.size(); ++i) {
        // Points hold the model's cell index, the searches the padded one. With a model 10 wide,
        // cell 23 (row 2, column 3) becomes row 4, column 5 of a grid 14 wide: 61.
        graph.pointOfCell[paddedCell(graph.moves, graph.points.cells[i], raster.width)] = static_cast<std::int32_t>(i);
    }
    return graph;
}

std::size_t targetsToKeep(std::size_t points, std::size_t neighbours, std::int32_t generators, std::int32_t step) {
    if (generators <= 0) return neighbours;
    const std::size_t least = 2 * static_cast<std::size_t>(generators);
    if (points < least) {
        throw TerrainError(std::to_string(generators) + " generators need at least " + std::to_string(least) +
                           " points (two each), but the terrain model gives " + std::to_string(points) + " at step " +
                           std::to_string(step));
    }
    // With 100 points and 10 generators the neighbourhood size is floor(90 / 10) = 9: neighbours 5
    // is raised to 9, 12 stays 12, and 0 gives 9 rather than every target.
    return std::max<std::size_t>(neighbours, coverageNeighbourhoodSize(points, generators));
}

namespace {

// The rows of one source from its search, targets in point order.
void rowsOf(const TerrainGraph& graph, std::uint32_t source, const LeastTimeSearch& search,
            std::vector<TerrainRow>& rows) {
    rows.clear();
    const Point from = graph.points.locations[source];
    for (const auto& [target, seconds] : search.reached) {
        const Point to = graph.points.locations[target];
        const double dx = static_cast<double>(to.x) - from.x;
        const double dy = static_cast<double>(to.y) - from.y;
        rows.push_back({target, seconds, std::hypot(dx, dy)});
    }
    std::sort(rows.begin(), rows.end(), [](const TerrainRow& a, const TerrainRow& b) { return a.target < b.target; });
}

}  // namespace

void searchSourceRows(const TerrainGraph& graph, std::uint32_t source, std::size_t neighbours, LeastTimeSearch& search,
                      std::vector<TerrainRow>& rows) {
    // A source is not its own target. The subtraction needs at least one point, which a valid
    // source implies.
    const std::size_t others = graph.points.locations.size() - 1;
    const std::size_t limit = neighbours == 0 ? others : std::min(neighbours, others);
    // Takes the border off both sides to get the model's width back: 14 - 2 * 2 = 10.
    const std::uint32_t cell = paddedCell(graph.moves, graph.points.cells[source], graph.moves.width - 2 * moveBorder);
    searchLeastTimes(graph.moves, graph.buckets, graph.pointOfCell, cell, limit, search);
    rowsOf(graph, source, search, rows);
}

void computeTerrainRows(const TerrainGraph& graph, std::size_t neighbours, unsigned threads,
                        const SourceRowsFormatter& format, const SourceBytesSink& sink) {
    const std::size_t count = graph.points.locations.size();
    // Never more workers than sources, and at least one even when threads or count is 0.
    const unsigned workers = std::max(1u, static_cast<unsigned>(std::min<std::size_t>(threads, count)));
    // Sources computed ahead of the one the sink waits for: enough to keep
    // every worker busy while one source takes longer than the others.
    const std::size_t window = 4 * static_cast<std::size_t>(workers);

    // Guards the slots, both counters, stop and failure. Workers and the calling thread wait on
    // the same condition for different things, so each change is followed by notify_all.
    std::mutex mutex;
    std::condition_variable changed;
    // A ring of results, with source s in slot s % window. With 4 workers the window is 16:
    // sources 0 and 16 share slot 0, and 16 cannot be claimed until 0 has been handed on.
    std::vector<std::optional<std::string>> done(window);
    std::size_t nextToClaim = 0;
    std::size_t nextToSink = 0;
    bool stop = false;
    std::exception_ptr failure;

    const auto work = [&] {
        // Working memory of this one worker, reused from source to source.
        LeastTimeSearch search;
        std::vector<TerrainRow> rows;
        for (;;) {
            std::size_t source = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || nextToClaim >= count || nextToClaim < nextToSink + window; });
                if (stop || nextToClaim >= count) return;
                source = nextToClaim++;
            }
            try {
                // Searching and formatting run without the lock; only storing the result takes it.
                searchSourceRows(graph, static_cast<std::uint32_t>(source), neighbours, search, rows);
                std::string bytes = format(static_cast<std::uint32_t>(source), rows);
                std::lock_guard lock(mutex);
                done[source % window] = std::move(bytes);
            } catch (...) {
                std::lock_guard lock(mutex);
                // Later exceptions are dropped. Setting stop wakes the other threads out of their
                // waits and ends their loops.
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    try {
        for (unsigned i = 0; i < workers; ++i) pool.push_back(startThread(i + 1, workers, work));
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        // Threads already started must be joined before the rethrow, since destroying a joinable
        // std::thread ends the program.
        for (std::thread& thread : pool) thread.join();
        throw;
    }
    // The calling thread hands the sources on in order.
    while (true) {
        std::string bytes;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || nextToSink >= count || done[nextToSink % window].has_value(); });
            // After a stop, results that are finished but not yet handed on are discarded.
            if (stop || nextToSink >= count) break;
            bytes = std::move(*done[nextToSink % window]);
            // Moving the string out leaves the optional engaged, so without the reset the slot
            // would look finished for the next source that uses it.
            done[nextToSink % window].reset();
        }
        try {
            sink(static_cast<std::uint32_t>(nextToSink), std::move(bytes));
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
        {
            std::lock_guard lock(mutex);
            // Advanced only once the sink has returned, so a slow sink holds the workers back and
            // bounds the results in memory.
            ++nextToSink;
        }
        changed.notify_all();
    }
    for (std::thread& thread : pool) thread.join();
    // Every worker has been joined, so failure can be read without the lock.
    if (failure) std::rethrow_exception(failure);
}

// Only builds the error; throwing it is left to the caller.
TerrainError unreachablePointsError(const std::string& model, std::size_t points) {
    return TerrainError("none of the " + std::to_string(points) + " points of " + model +
                        " reaches another: cells without data cut each off from the rest, so the graph would hold "
                        "no row; a smaller --step, or a model with fewer cells without data, gives points that "
                        "reach each other");
}
