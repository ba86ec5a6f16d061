// Turns its input into a small graph, a sensor count and at times a boundary
// list, then runs the fast candidate queue and search and the literal ones
// from the test tree on it: the console bytes and the search history (the
// doubles bit for bit, the placements) must be identical.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "prep/adjacency.h"
#include "prep/candidate_pairs.h"
#include "prep/coverage.h"
#include "search/placement_search.h"
#include "support/engine_comparison.h"

namespace {

struct GraphCase {
    DistanceRows rows;
    PointList boundary;
    bool boundaryGiven = false;
    std::int32_t generatorCount = 2;
    bool fullTable = true;  // the fast search may keep all pair counts, or only some
};

// Windows near 0 (where x == y and hash collisions are common), shifted
// negative, and at both ends of the 32-bit range.
std::int32_t windowOffset(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return std::numeric_limits<std::int32_t>::max() - 8;
        case 1: return std::numeric_limits<std::int32_t>::min();
        case 2: return 1 << 20;
        case 3:
        case 4: return -in.ConsumeIntegralInRange<std::int32_t>(1, 6);
        default: return 0;
    }
}

// False when the input gives fewer than four source points.
bool decodeCase(const std::uint8_t* data, std::size_t size, GraphCase& c) {
    FuzzedDataProvider in(data, size);
    c.boundaryGiven = in.ConsumeBool();
    c.fullTable = in.ConsumeBool();
    const std::int32_t width = in.ConsumeIntegralInRange<std::int32_t>(1, 6);
    const std::int32_t offset = windowOffset(in);
    const auto coordinate = [&] { return offset + in.ConsumeIntegralInRange<std::int32_t>(0, width - 1); };

    // Points may repeat; rows name them by index.
    PointList points(in.ConsumeIntegralInRange<std::size_t>(4, 12));
    for (Point& p : points) p = Point{coordinate(), coordinate()};

    // A few distances, so that sorts and means meet ties.
    constexpr double qemValues[] = {0.5, 1.0, 1.0, 2.0, 2.5, 3.0, 4.0, 7.25};
    constexpr double linearValues[] = {0.0, 1.0, 1.5, 3.0, 10.0, 0.1, 1e300, 6.0};
    const std::size_t rowCount = in.ConsumeIntegralInRange<std::size_t>(4, 80);
    for (std::size_t k = 0; k < rowCount && in.remaining_bytes() > 0; ++k) {
        DistanceRow row;
        row.from = points[in.ConsumeIntegralInRange<std::size_t>(0, points.size() - 1)];
        row.to = points[in.ConsumeIntegralInRange<std::size_t>(0, points.size() - 1)];  // self rows too
        row.qemDistance = qemValues[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
        row.linearDistance = linearValues[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
        c.rows.push_back(row);
    }
    const std::size_t sources = sourceCount(buildAdjacencyMap(c.rows));
    if (sources < 4) return false;
    c.generatorCount = in.ConsumeIntegralInRange<std::int32_t>(2, static_cast<std::int32_t>(sources / 2));

    if (c.boundaryGiven) {
        // Mostly graph points, some outside the graph, repeats allowed.
        const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, 16);
        for (std::size_t k = 0; k < count; ++k) {
            c.boundary.push_back(in.ConsumeIntegralInRange<int>(0, 4) > 0
                                     ? points[in.ConsumeIntegralInRange<std::size_t>(0, points.size() - 1)]
                                     : Point{coordinate(), offset + width});
        }
    }
    return true;
}

std::string describeCase(const GraphCase& c) {
    std::ostringstream text;
    text << "generators " << c.generatorCount << (c.boundaryGiven ? ", boundary" : ", ranked")
         << (c.fullTable ? "" : ", no count table") << "\nrows:";
    for (const DistanceRow& row : c.rows) {
        text << " (" << row.from.x << "," << row.from.y << ")->(" << row.to.x << "," << row.to.y << ") "
             << row.qemDistance << "/" << row.linearDistance << ";";
    }
    text << "\nboundary:";
    for (const Point& p : c.boundary) text << " (" << p.x << "," << p.y << ")";
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GraphCase c;
    if (!decodeCase(data, size, c)) return 0;

    const EngineRuns runs = runBothEngines(c.rows, c.boundaryGiven, c.boundary, c.generatorCount,
                                           c.fullTable ? overlapTableBudgetBytes : 0);
    const std::string difference = firstDifference(runs);
    if (!difference.empty()) fuzz::fail("the engines differ in their " + difference + "\n" + describeCase(c));
    return 0;
}
