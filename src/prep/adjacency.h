// Groups the graph rows by source point and ranks the source points by mean distance.
#pragma once

#include <cstdint>

#include "model/containers.h"
#include "model/records.h"

// round(sqrt(row count)) - 1 in unsigned arithmetic: 0 rows wrap to 2^64 - 1.
// Sizes the map and list reservations, nothing else.
std::uint64_t estimateAverageEntriesPerPoint(const DistanceRows& rows);

// Mean qem distance, summed in list order from 0.0; 0.0 for an empty list.
double calculate_mean2(const NeighbourList& entries);

// One key per distinct source point; its list holds the rows from it in file order.
AdjacencyMap buildAdjacencyMap(const DistanceRows& rows);

// Every key with its mean qem distance, largest first. The walk follows the
// map's own iteration order, which decides how std::sort leaves equal means.
RankedPoints rankPoints(const AdjacencyMap& adjacency);
