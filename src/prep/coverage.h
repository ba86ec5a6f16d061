// Coverage neighbourhoods: each source point covers its nearest neighbours by qem distance.
#pragma once

#include <cstdint>

#include "model/containers.h"

// floor((P - generatorCount) / generatorCount), P taken as an unsigned 64-bit
// count; for 1 <= generatorCount <= P this is floor(P / generatorCount) - 1.
std::uint64_t coverageNeighbourhoodSize(std::uint64_t sourcePointCount, std::int32_t generatorCount);

// Sorts every adjacency list by ascending qem distance, in place, with
// std::sort (so entries of equal distance end up as std::sort leaves them),
// and gives each source point the set of the neighbours of its first
// neighbourhoodSize entries. The lists are sorted and the sets filled on
// `threads` threads; the map is filled in the adjacency map's order.
CoverageMap buildCoverageMap(AdjacencyMap& adjacency, std::int32_t generatorCount, unsigned threads = 1);

// The two halves of buildCoverageMap, for a graph that serves several runs:
// the lists are sorted once, and every later count takes its sets from that
// one order (sorting a sorted list again could reorder equal distances).
void sortAdjacencyLists(AdjacencyMap& adjacency, unsigned threads = 1);
CoverageMap buildCoverageSets(const AdjacencyMap& sortedAdjacency, std::int32_t generatorCount, unsigned threads = 1);
