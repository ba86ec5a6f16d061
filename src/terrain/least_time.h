// The least walking time from one cell to the graph's points over the model at full resolution (Dijkstra's algorithm with buckets).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "terrain/walking_time.h"

// The widths of the search's buckets for a move graph: every move takes at
// least `width` seconds, and `count` buckets (a power of two) cover the
// longest finite move.
struct BucketPlan {
    double width = 1.0;
    std::uint32_t count = 2;
};

// From the shortest and the longest finite move; at most 4096 buckets (a
// longer move waits in an overflow list until its turn).
BucketPlan bucketPlan(const MoveGraph& graph);

// One thread's working memory, kept from search to search.
struct LeastTimeSearch {
    std::vector<double> seconds;        // per padded cell: the least time found so far
    std::vector<std::uint8_t> settled;  // per padded cell: its time is final
    std::vector<std::vector<std::uint32_t>> buckets;
    std::vector<std::pair<double, std::uint32_t>> overflow;  // beyond the buckets: time, cell
    // The points reached, nearest first (ties by point index): point index
    // and seconds. The source is left out.
    std::vector<std::pair<std::uint32_t, double>> reached;
};

// Searches from the padded cell source until `limit` points other than the
// source are settled or nothing more can be reached, and leaves the `limit`
// nearest (or all reached) in search.reached. pointOfCell gives each padded
// cell's point index, or -1.
//
// Dijkstra's algorithm with a bucket queue: a cell's time falls into bucket
// floor(time / width). Since no move is shorter than the width, a cell in the
// lowest non-empty bucket cannot be improved through any other cell still
// waiting (that would add a whole move), so the whole bucket is settled
// without ordering it: the times are exactly Dijkstra's, at a constant cost
// per cell instead of a heap's logarithm.
void searchLeastTimes(const MoveGraph& graph, const BucketPlan& plan, const std::vector<std::int32_t>& pointOfCell,
                      std::uint32_t source, std::size_t limit, LeastTimeSearch& search);
