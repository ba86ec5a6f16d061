// The prepare stage: the boundary and kept locations checked, the coverage neighbourhoods built.
#pragma once

#include <cstdint>

#include "run/run_context.h"
#include "run/run_types.h"

// Stops the run (exit 2, about the count) when the graph's source points are
// too few for the count (each generator needs two); countName, when given,
// says which count it is ("the largest count of the sweep").
void requireGeneratorsFit(std::int32_t generatorCount, std::uint64_t sourcePoints, const char* countName = nullptr);

// Stops the run (exit 2) when more than 1 % of the source points hold fewer
// rows than the neighbourhood size K of the count: their coverage would be
// cut short and their overlaps read low, so the placement would look better
// than it is. The message names the rows found, K, the graph that would do
// and the smallest count this graph serves; countName as for
// requireGeneratorsFit. The count must fit the graph.
void requireFullNeighbourhoods(const AdjacencyMap& adjacency, std::int32_t generatorCount,
                               const char* countName = nullptr);

// Reads the boundary and keep files (or takes the points given instead),
// checks the count against the graph (with request.refuseShortNeighbourhoods,
// also its neighbourhoods: requireFullNeighbourhoods), warns about suspect input, builds the
// coverage neighbourhoods for the count and checks that the whole run fits in
// memory. Stops the run on input it cannot work with.
PreparedPlacement preparePlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context);
