#include "support/engine_comparison.h"

#include <algorithm>
#include <bit>
#include <sstream>

#include "io/progress_line.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "search/placement_search.h"
#include "support/literal_engine.h"

namespace {

bool sameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    });
}

}  // namespace

EngineRuns runBothEngines(const DistanceRows& rows, bool boundaryGiven, const PointList& boundary,
                          std::int32_t generatorCount, std::uint64_t tableBudgetBytes) {
    AdjacencyMap adjacency = buildAdjacencyMap(rows);
    const RankedPoints ranked = rankPoints(adjacency);
    CoverageMap coverage = buildCoverageMap(adjacency, generatorCount);
    const WallTime start = WallClock::now();
    EngineRuns runs;

    std::ostringstream literalOut;
    CoverageMap literalCoverage = coverage;
    CandidatePairSet pairs = literal::buildCandidatePairs(boundaryGiven, boundary, ranked, literalOut);
    runs.literal = literal::runPlacementSearch(ranked, generatorCount, literalCoverage, pairs, start, literalOut);
    runs.literalConsole = literalOut.str();

    std::ostringstream fastOut;
    ConsoleText fastConsole(fastOut);
    CandidateQueue queue = buildCandidatePairs(boundaryGiven, boundary, ranked, fastConsole);
    runs.fast = runPlacementSearch(ranked, generatorCount, coverage, queue, start, fastConsole, tableBudgetBytes);
    runs.fastConsole = fastOut.str();
    return runs;
}

std::string firstDifference(const EngineRuns& runs) {
    if (runs.fastConsole != runs.literalConsole) return "console output";
    if (runs.fast.elapsedSecondsHistory.size() != runs.literal.elapsedSecondsHistory.size()) {
        return "number of records";
    }
    if (!sameDoubles(runs.fast.maxOverlapHistory, runs.literal.maxOverlapHistory)) return "maximum overlap history";
    if (!sameDoubles(runs.fast.meanOverlapHistory, runs.literal.meanOverlapHistory)) return "mean overlap history";
    if (runs.fast.placementHistory != runs.literal.placementHistory) return "placement history";
    return {};
}
