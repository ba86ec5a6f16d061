// Runs the literal and the fast engine on the same graph and tells the first way they differ.
#pragma once

#include <cstdint>
#include <string>

#include "model/records.h"
#include "search/search_history.h"

struct EngineRuns {
    std::string literalConsole;
    std::string fastConsole;
    SearchHistory literal;
    SearchHistory fast;
};

// Prepares the graph once, then builds the queue and searches with each
// engine; the literal one works on a copy of the coverage sets, since it adds
// empty sets as it looks sensors up. tableBudgetBytes 0 makes the fast search
// count overlaps from bitsets instead of its table.
EngineRuns runBothEngines(const DistanceRows& rows, bool boundaryGiven, const PointList& boundary,
                          std::int32_t generatorCount, std::uint64_t tableBudgetBytes);

// Empty when console bytes, the number of records, every maximum and mean
// (bit for bit) and every placement agree; otherwise names the first difference.
std::string firstDifference(const EngineRuns& runs);
