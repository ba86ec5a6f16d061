// The adjacency index, ranking and coverage built the straightforward way, on
// standard hash maps of full entries, kept as the reference for the compact ones.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "model/containers.h"

namespace literal {

using AdjacencyMap = std::unordered_map<Point, NeighbourList, PointHasher>;

// One key per distinct source point, reserved for round(sqrt(rows)) - 1 keys;
// its list holds the rows from it in file order.
AdjacencyMap buildAdjacencyMap(const DistanceRows& rows);

// Every key with its mean qem distance, largest first, walked in map order.
RankedPoints rankPoints(const AdjacencyMap& adjacency);

// Sorts every list by qem with std::sort and takes the first neighbourhoodSize neighbours.
CoverageMap buildCoverageMap(AdjacencyMap& adjacency, std::int32_t generatorCount);

// The first entry for `to` in from's list, or 0.
double matrixCell(const AdjacencyMap& adjacency, const Point& from, const Point& to, bool linear);

}  // namespace literal

// The compact index holding the given lists: their rows, list by list in the
// map's order. For tests that state lists rather than rows.
AdjacencyMap compactCopy(const literal::AdjacencyMap& lists);
