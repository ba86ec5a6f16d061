// The optimise stage: the opt-in optimiser run on the search's placement.
#pragma once

#include "run/run_context.h"
#include "run/run_report.h"
#include "run/run_types.h"

// Looks for a better placement than the search's report, starting from it,
// and replaces the report's figures and locations with the optimised ones.
// Returns what the optimiser found, with the search's own figures.
OptimisationReport optimiseSearchedPlacement(PreparedPlacement& prepared, const PlacementRequest& request,
                                             RunReport& report, RunContext& context);
