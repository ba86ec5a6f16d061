// The hash containers of a run, keyed by points or pairs with the hashes above.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "model/adjacency_map.h"
#include "model/hashing.h"
#include "model/records.h"

using PointSet = std::unordered_set<Point, PointHasher>;
using CoverageMap = std::unordered_map<Point, PointSet, PointHasher>;
using CandidatePairSet = std::unordered_set<PointPair, PairHasher>;
