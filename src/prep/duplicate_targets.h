// Finds source points whose lists name one target more than once (rows repeated in the graph).
#pragma once

#include <cstdint>

#include "model/adjacency_map.h"
#include "model/records.h"

// Rows that repeat a (source, target) pair of an earlier row, and the first
// such pair: the first source, in order of first occurrence, whose list
// repeats a target, with the first target its list repeats and how many rows
// that source lists it in.
struct DuplicateTargets {
    std::uint64_t repeatedRows = 0;
    std::uint64_t sourcesAffected = 0;
    Point firstSource;
    Point firstTarget;
    std::uint64_t firstCount = 0;
};

// One pass over the entries, with one 32-bit mark per target point.
DuplicateTargets findDuplicateTargets(const AdjacencyMap& adjacency);
