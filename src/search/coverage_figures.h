// How much of the graph a placement's sensors cover together.
#pragma once

#include <cstdint>

#include "model/containers.h"

// The points in the union of the locations' coverage sets: each point counted
// once however many sensors cover it. A location that is not a key of
// coverage covers nothing.
std::uint64_t coveredPointCount(const CoverageMap& coverage, const PointList& locations);
