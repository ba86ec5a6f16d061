// Scoring a given layout: the figures and warnings a run would give had its search ended on those locations.
#pragma once

#include "run/run_context.h"
#include "run/run_report.h"
#include "run/run_types.h"

// The largest and mean overlap of locations (request.generatorCount of them,
// in the given order) over all their pairs, on the prepared coverage; warns
// about locations that hold several sensors and, with a boundary, about
// sensors off it. A location that is not a source point of the graph stops
// the run (exit 2): it covers nothing, so no figure would mean anything.
RunReport evaluateLocations(const LoadedGraph& graph, const PreparedPlacement& prepared,
                            const PlacementRequest& request, const PointList& locations, WallTime startTime,
                            RunContext& context);
