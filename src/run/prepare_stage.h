// The prepare stage: the boundary and kept locations checked, the coverage neighbourhoods built.
#pragma once

#include <cstdint>

#include "run/run_context.h"
#include "run/run_types.h"

// Stops the run (exit 2, about the count) when the graph's source points are
// too few for the count (each generator needs two); countName, when given,
// says which count it is ("the largest count of the sweep").
void requireGeneratorsFit(std::int32_t generatorCount, std::uint64_t sourcePoints, const char* countName = nullptr);

// Reads the boundary and keep files (or takes the points given instead),
// checks the count against the graph, warns about suspect input, builds the
// coverage neighbourhoods for the count and checks that the whole run fits in
// memory. Stops the run on input it cannot work with.
PreparedPlacement preparePlacement(const LoadedGraph& graph, const PlacementRequest& request, RunContext& context);
