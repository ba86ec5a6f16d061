// Checks of a reported placement against the boundary and the optimiser's rules, with the texts that say what fails.
#pragma once

#include <cstdint>
#include <string>

#include "model/containers.h"

// How a warning names the placement it is about: the placement reported, or
// the search's own one that --optimise replaced.
std::string placementSubject(bool replacedByOptimiser);

// Sensors of locations that stand where no boundary point is; empty when none.
// The search starts from the highest-ranked source points and moves only the
// sensors it replaces, so with a boundary file some may stay off it.
std::string offBoundarySensorsWarning(const PointList& locations, const PointList& boundaryPoints,
                                      const std::string& subject);

// Why the search's placement is not one the optimiser could have started
// from (a location that is no candidate, a kept location missing, a location
// held twice), so that the two answers cannot be compared; empty when it is one.
std::string notComparableReason(const PointList& searched, std::int32_t generatorCount, const PointList& candidates,
                                const PointList& kept, bool boundaryGiven);
