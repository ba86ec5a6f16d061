// The placement search on small hand-built coverage maps and queues: passes,
// conflicts, the recorded history and the console lines. Every case runs once
// with the full table of overlap counts and once without it.
#include "io/progress_line.h"
#include "search/placement_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string startLines =
    "\nStarting TRELK algorithm. This program may take upwards of several hours to run. Please remain patient.\n";
const std::string label = "\rOptimizing Sensor Placement - Percent Complete: ";

// Sensor locations.
const Point a{1, 0};
const Point b{2, 0};
const Point c{3, 0};
const Point d{4, 0};
const Point g{50, 50};  // never a key of the coverage map
const Point h{60, 61};  // never a key of the coverage map
// Points that only appear inside coverage sets.
const Point p{0, 1};
const Point q{0, 2};
const Point r{0, 3};
const Point s{0, 4};
const Point t{0, 5};

// The search reads only the order and the count of the ranked points.
RankedPoints rankedOf(const PointList& points, std::size_t fillers) {
    RankedPoints ranked;
    double mean = 100.0;
    for (const Point& point : points) ranked.push_back({point, mean--});
    for (std::size_t k = 0; k < fillers; ++k) ranked.push_back({{-1, static_cast<std::int32_t>(k)}, mean--});
    return ranked;
}

// A queue that hands out exactly the given (distinct) pairs, in the given order.
CandidateQueue queueOf(const std::vector<PointPair>& pairs) {
    std::vector<Point> points;
    for (const PointPair& pair : pairs) {
        for (const Point& point : {pair.first, pair.second}) {
            if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
        }
    }
    return candidateQueueInOrder(std::move(points), pairs);
}

std::string progress(const std::vector<int>& values) {
    std::string text;
    for (int value : values) text += label + std::to_string(value) + "%";
    return text;
}

std::string placementText(const PointList& placement) {
    std::string text;
    for (const Point& point : placement) text += "(" + std::to_string(point.x) + "," + std::to_string(point.y) + ")";
    return text;
}

std::vector<std::string> placementTexts(const std::vector<PointList>& placements) {
    std::vector<std::string> texts;
    for (const PointList& placement : placements) texts.push_back(placementText(placement));
    return texts;
}

const auto lead = std::chrono::seconds(5);

// The four lists stay parallel and every elapsed time is measured from the start.
void expectConsistentHistory(const SearchHistory& history, std::size_t records) {
    ASSERT_EQ(history.maxOverlapHistory.size(), records + 1);
    EXPECT_EQ(history.maxOverlapHistory.front(), 1.0);
    EXPECT_EQ(history.elapsedSecondsHistory.size(), records);
    EXPECT_EQ(history.meanOverlapHistory.size(), records);
    EXPECT_EQ(history.placementHistory.size(), records);
    double previous = 5.0;
    for (double elapsed : history.elapsedSecondsHistory) {
        EXPECT_GE(elapsed, previous);
        EXPECT_LT(elapsed, 65.0);
        previous = elapsed;
    }
}

// Parameter: the memory budget for the table of overlap counts (0: no table).
struct placement_search : ::testing::TestWithParam<std::uint64_t> {
    std::ostringstream out;
    ConsoleText console{out};
    SearchHistory search(const RankedPoints& ranked, std::int32_t sensors, const CoverageMap& coverage,
                         CandidateQueue& queue) {
        return runPlacementSearch(ranked, sensors, coverage, queue, WallClock::now() - lead, console, GetParam());
    }
};

}  // namespace

TEST_P(placement_search, EmptyQueueWritesStartLineAndRecordsNothing) {
    const CoverageMap coverage{{a, PointSet{p}}, {b, PointSet{q}}};
    CandidateQueue queue;
    const SearchHistory history = search(rankedOf({a, b, c, d}, 0), 2, coverage, queue);
    EXPECT_EQ(out.str(), startLines);
    EXPECT_EQ(history.maxOverlapHistory, std::vector<double>{1.0});
    EXPECT_TRUE(history.elapsedSecondsHistory.empty());
    EXPECT_TRUE(history.meanOverlapHistory.empty());
    EXPECT_TRUE(history.placementHistory.empty());
}

TEST_P(placement_search, TwoDisjointSensorsAreAcceptedThenEveryPassConflicts) {
    // Four points, two sensors: neighbourhoods of one point, all different, so
    // every overlap is 0. The first pass is accepted with maximum 0; from then on
    // 0 >= 0 conflicts at once, one queued pair per pass. The first queued pair
    // is dropped unplaced; the last one stands in the final record.
    const struct {
        std::vector<PointPair> queue;
        std::vector<int> shown;
        PointList last;
    } cases[] = {
        {{{c, d}}, {100}, {a, b}},
        {{{c, d}, {d, c}}, {50, 100}, {d, c}},
        {{{c, d}, {d, c}, {a, d}}, {100}, {a, d}},  // 33.3 and 66.7 are not whole
        {{{c, d}, {d, c}, {a, d}, {d, a}}, {25, 50, 75, 100}, {d, a}},
    };
    const CoverageMap coverage{{a, PointSet{p}}, {b, PointSet{q}}, {c, PointSet{r}}, {d, PointSet{s}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.queue.size());
        out.str("");
        CandidateQueue queue = queueOf(k.queue);
        const SearchHistory history = search(rankedOf({a, b, c, d}, 0), 2, coverage, queue);
        EXPECT_EQ(out.str(), startLines + progress(k.shown));
        EXPECT_TRUE(candidateQueueEmpty(queue));
        EXPECT_EQ(queue.remaining, 0u);
        expectConsistentHistory(history, 2);
        EXPECT_EQ(history.maxOverlapHistory, (std::vector<double>{1.0, 0.0, 0.0}));
        EXPECT_EQ(history.meanOverlapHistory, (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(placementTexts(history.placementHistory), placementTexts({{a, b}, k.last}));
    }
}

TEST_P(placement_search, OnePairAfterAnAcceptedPassRecordsTheInterruptedPass) {
    // Nine points, three sensors: neighbourhoods of two. Overlaps (0,1) 0,
    // (0,2) 0.5, (1,2) 0.5: accepted with maximum 0.5 and mean 1/3. The next
    // pass stops at (0,2), the queue's only pair goes, and the final record
    // holds the overlaps 0 and 0.5 of that interrupted pass.
    const CoverageMap coverage{{a, PointSet{p, q}}, {b, PointSet{r, s}}, {c, PointSet{q, r}}};
    CandidateQueue queue = queueOf({{g, h}});
    const SearchHistory history = search(rankedOf({a, b, c}, 6), 3, coverage, queue);
    EXPECT_EQ(out.str(), startLines + progress({100}));
    expectConsistentHistory(history, 2);
    EXPECT_EQ(history.maxOverlapHistory, (std::vector<double>{1.0, 0.5, 0.5}));
    EXPECT_EQ(history.meanOverlapHistory, (std::vector<double>{1.0 / 3.0, 0.25}));
    EXPECT_EQ(placementTexts(history.placementHistory), placementTexts({{a, b, c}, {a, b, c}}));
    EXPECT_TRUE(candidateQueueEmpty(queue));
}

TEST_P(placement_search, FullEqualNeighbourhoodsConflictInTheFirstPass) {
    // Six points, two sensors: neighbourhoods of two. Equal full sets overlap 1.0,
    // which reaches the starting threshold 1.0: the only record is the final one.
    const struct {
        const char* name;
        PointList sensors;
        CoverageMap coverage;
    } cases[] = {
        {"two points with the same set", {a, b}, {{a, PointSet{p, q}}, {b, PointSet{q, p}}}},
        {"the same point twice", {a, a}, {{a, PointSet{p, q}}, {b, PointSet{r, s}}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        out.str("");
        CandidateQueue queue = queueOf({{c, d}});
        const SearchHistory history = search(rankedOf(k.sensors, 4), 2, k.coverage, queue);
        EXPECT_EQ(out.str(), startLines + progress({100}));
        expectConsistentHistory(history, 1);
        EXPECT_EQ(history.maxOverlapHistory, (std::vector<double>{1.0, 1.0}));
        EXPECT_EQ(history.meanOverlapHistory, std::vector<double>{1.0});
        EXPECT_EQ(placementTexts(history.placementHistory), placementTexts({k.sensors}));
        EXPECT_TRUE(candidateQueueEmpty(queue));
    }
}

TEST_P(placement_search, ConflictMovesTheTwoSensorsOfThePairToTheNextQueuedPair) {
    // Nine points, three sensors: neighbourhoods of two. Overlaps (0,1) 0,
    // (0,2) 0, (1,2) 0.5: accepted with maximum 0.5. The next pass conflicts at
    // (1,2): the first queued pair goes and sensors 1 and 2 move to the second
    // pair, (h, g), which have no neighbourhood. All overlaps are then 0:
    // accepted with maximum 0; the pass after that conflicts at once and empties
    // the queue.
    const CoverageMap coverage{{a, PointSet{p, q}}, {b, PointSet{r, s}}, {c, PointSet{s, t}}};
    CandidateQueue queue = queueOf({{g, h}, {h, g}});
    const SearchHistory history = search(rankedOf({a, b, c}, 6), 3, coverage, queue);
    EXPECT_EQ(out.str(), startLines + progress({50, 100}));
    expectConsistentHistory(history, 3);
    EXPECT_EQ(history.maxOverlapHistory, (std::vector<double>{1.0, 0.5, 0.0, 0.0}));
    EXPECT_EQ(history.meanOverlapHistory, (std::vector<double>{0.5 / 3.0, 0.0, 0.0}));
    EXPECT_EQ(placementTexts(history.placementHistory), placementTexts({{a, b, c}, {a, h, g}, {a, h, g}}));
    EXPECT_TRUE(candidateQueueEmpty(queue));
}

TEST_P(placement_search, FourSensorsFollowConflictsThroughTheQueue) {
    // Twelve points, four sensors: neighbourhoods of two. Each line names the
    // pass, its overlaps in the order (0,1) (0,2) (0,3) (1,2) (1,3) (2,3), and
    // what follows:
    //   [s0 s1 s2 s3] threshold 1:   0 .5 0 0 .5 0   accepted, max .5, mean 1/6
    //   [s0 s1 s2 s3] threshold .5:  0 .5            conflict (0,2): drop q0, place (e, f)
    //   [e s1 f s3]:                 0 0 0 0 .5      conflict (1,3): drop (e, f), place (e2, h2)
    //   [e e2 f h2]:                 1               conflict (0,1): drop (e2, h2), place (i, j)
    //   [i j f h2]:                  0 0 0 0 0 .5    conflict (2,3): drop (i, j), place (k1, k2)
    //   [i j k1 k2]:                 0 0 0 0 0 0     accepted, max 0, mean 0
    //   [i j k1 k2] threshold 0:     0               conflict (0,1): drop (k1, k2), final record
    const Point s0{10, 0}, s1{11, 0}, s2{12, 0}, s3{13, 0};
    const Point q0a{20, 0}, q0b{21, 0};
    const Point e{30, 0}, f{31, 0}, e2{32, 0}, h2{33, 0}, i{34, 0}, j{35, 0}, k1{36, 0}, k2{37, 0};
    auto covered = [](std::int32_t x) { return Point{x, 7}; };
    const CoverageMap coverage{
        {s0, PointSet{covered(1), covered(2)}},   {s1, PointSet{covered(3), covered(4)}},
        {s2, PointSet{covered(2), covered(5)}},   {s3, PointSet{covered(4), covered(6)}},
        {e, PointSet{covered(7), covered(8)}},    {f, PointSet{covered(9), covered(10)}},
        {e2, PointSet{covered(8), covered(7)}},   {h2, PointSet{covered(9), covered(11)}},
        {i, PointSet{covered(12), covered(13)}},  {j, PointSet{covered(14), covered(15)}},
        {k1, PointSet{covered(16), covered(17)}}, {k2, PointSet{covered(18), covered(19)}},
        {q0a, PointSet{covered(1), covered(2)}},  {q0b, PointSet{covered(1), covered(2)}},
    };
    CandidateQueue queue = queueOf({{q0a, q0b}, {e, f}, {e2, h2}, {i, j}, {k1, k2}});
    const SearchHistory history = search(rankedOf({s0, s1, s2, s3}, 8), 4, coverage, queue);
    EXPECT_EQ(out.str(), startLines + progress({20, 40, 60, 80, 100}));
    expectConsistentHistory(history, 3);
    EXPECT_EQ(history.maxOverlapHistory, (std::vector<double>{1.0, 0.5, 0.0, 0.0}));
    EXPECT_EQ(history.meanOverlapHistory, (std::vector<double>{1.0 / 6.0, 0.0, 0.0}));
    EXPECT_EQ(placementTexts(history.placementHistory),
              placementTexts({{s0, s1, s2, s3}, {i, j, k1, k2}, {i, j, k1, k2}}));
    EXPECT_TRUE(candidateQueueEmpty(queue));
}

TEST_P(placement_search, LocationWithoutNeighbourhoodOverlapsNothing) {
    // The second ranked point has no entry in the coverage map: it covers
    // nothing, so its overlaps are 0; the map itself is left as it was.
    const CoverageMap coverage{{a, PointSet{p}}, {c, PointSet{p}}, {d, PointSet{q}}};
    CandidateQueue queue = queueOf({{c, d}});
    const SearchHistory history = search(rankedOf({a, g, c, d}, 0), 2, coverage, queue);
    EXPECT_EQ(out.str(), startLines + progress({100}));
    expectConsistentHistory(history, 2);
    EXPECT_EQ(history.maxOverlapHistory, (std::vector<double>{1.0, 0.0, 0.0}));
    EXPECT_EQ(placementTexts(history.placementHistory), placementTexts({{a, g}, {a, g}}));
    EXPECT_EQ(coverage.size(), 3u);
    EXPECT_EQ(coverage.count(g), 0u);
}

TEST_P(placement_search, TooFewSensorsOrSourcePointsAreRefused) {
    const CoverageMap coverage{{a, PointSet{}}, {b, PointSet{}}};
    CandidateQueue queue = queueOf({{a, b}});
    // One sensor has no pair to measure.
    EXPECT_THROW(search(rankedOf({a, b, c, d}, 0), 1, coverage, queue), std::invalid_argument);
    // Three sensors among five points leave a neighbourhood of 0 points.
    EXPECT_THROW(search(rankedOf({a, b, c, d}, 1), 3, coverage, queue), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(TableBudget, placement_search, ::testing::Values(overlapTableBudgetBytes, std::uint64_t{0}));
