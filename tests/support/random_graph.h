// Random small graphs for differential tests: ties, duplicates, self rows, negative coordinates.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "model/records.h"

struct RandomGraphCase {
    DistanceRows rows;
    PointList boundary;
    bool boundaryGiven = false;
    std::int32_t generatorCount = 2;
};

// Points come from a small window (so hashes collide and x equals y often),
// shifted to negative coordinates at times; distances come from a few values
// so that sorts meet ties. generatorCount is between 2 and half the sources.
RandomGraphCase makeRandomGraphCase(std::mt19937_64& random, std::size_t maxPoints);

// The rows as a graph file, with a header line.
std::string graphFileText(const DistanceRows& rows);

// The points as a boundary file, with a header line.
std::string boundaryFileText(const PointList& points);
