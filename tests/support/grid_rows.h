// Graph rows of a grid whose every point keeps all others: near-disc coverage sets, as on a terrain.
#pragma once

#include <cstdint>

#include "model/records.h"

// A width x height grid of unit spacing; each point has a row to every other
// at their squared distance plus noise of (random() % noiseLevels) / 1000,
// drawn from a generator seeded with seed, so that sorts meet few ties.
DistanceRows gridRows(std::int32_t width, std::int32_t height, std::uint64_t seed, std::uint32_t noiseLevels);
