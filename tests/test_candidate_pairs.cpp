// The candidate pair queue: every ordered pair of the source points, and the
// notice and progress line written while it is filled.
#include "io/progress_line.h"
#include "prep/candidate_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/containers.h"

// Lets failing comparisons show the pairs.
static void PrintTo(const PointPair& pair, std::ostream* os) {
    *os << "((" << pair.first.x << "," << pair.first.y << "),(" << pair.second.x << "," << pair.second.y << "))";
}

namespace {

const std::string notice =
    "Reading graph. This step may take several minutes. Want to speed up? Add a boundary file.\n";
const std::string rankedLabel = "\rReading Graph - Percent Complete: ";
const std::string boundaryLabel = "\rReading Graph and Bounds - Percent Complete: ";

RankedPoints rankedLine(std::int32_t count) {
    RankedPoints ranked;
    for (std::int32_t k = 0; k < count; ++k) ranked.push_back({{k, 2 * k}, static_cast<double>(count - k)});
    return ranked;
}

std::string progress(const std::string& label, const std::vector<int>& values) {
    std::string text;
    for (int value : values) text += label + std::to_string(value) + "%";
    return text;
}

// The pairs of a CandidatePairSet filled by the double loop over points, in
// the set's own iteration order: the order the queue must hand them out in.
std::vector<PointPair> allPairs(const PointList& points) {
    CandidatePairSet pairs;
    for (const Point& p : points) {
        for (const Point& q : points) pairs.insert({p, q});
    }
    return {pairs.begin(), pairs.end()};
}

// Takes every pair off the queue, front first.
std::vector<PointPair> drain(CandidateQueue queue) {
    std::vector<PointPair> order;
    const std::uint64_t size = queue.remaining;
    while (!candidateQueueEmpty(queue)) {
        order.push_back(frontCandidate(queue));
        popCandidate(queue);
    }
    EXPECT_EQ(order.size(), size);
    return order;
}

}  // namespace

TEST(candidate_pairs, RankedModeWritesNoticeAndProgressExactly) {
    const struct {
        std::int32_t points;
        std::vector<int> values;
    } cases[] = {
        {1, {0}},
        {2, {0, 25, 50, 75}},
        {3, {0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.points);
        const RankedPoints ranked = rankedLine(k.points);
        std::ostringstream out;
        ConsoleText console(out);
        const CandidateQueue queue = buildCandidatePairs(false, {}, ranked, console);
        EXPECT_EQ(out.str(), notice + progress(rankedLabel, k.values));
        PointList points;
        for (const RankedPoint& r : ranked) points.push_back(r.point);
        EXPECT_EQ(drain(queue), allPairs(points));
        EXPECT_EQ(queue.remaining, static_cast<std::uint64_t>(k.points * k.points));
    }
}

TEST(candidate_pairs, TenPointsWriteEachPercentOnce) {
    std::vector<int> values;
    for (int v = 0; v < 100; ++v) values.push_back(v);
    std::ostringstream out;
    ConsoleText console(out);
    const CandidateQueue queue = buildCandidatePairs(false, {}, rankedLine(10), console);
    EXPECT_EQ(out.str(), notice + progress(rankedLabel, values));
    EXPECT_EQ(queue.remaining, 100u);
}

TEST(candidate_pairs, HundredPointsRepeatWholeValuesAndReachHundred) {
    std::ostringstream out;
    ConsoleText console(out);
    const CandidateQueue queue = buildCandidatePairs(false, {}, rankedLine(100), console);
    EXPECT_EQ(queue.remaining, 10000u);
    const std::string text = out.str();
    ASSERT_EQ(text.substr(0, notice.size()), notice);

    // Split what follows the notice into label + value + "%" pieces.
    std::map<int, int> timesWritten;
    std::vector<int> order;
    std::size_t at = notice.size();
    while (at < text.size()) {
        ASSERT_EQ(text.compare(at, rankedLabel.size(), rankedLabel), 0) << "at " << at;
        at += rankedLabel.size();
        const std::size_t percent = text.find('%', at);
        ASSERT_NE(percent, std::string::npos);
        const std::string value = text.substr(at, percent - at);
        ASSERT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
        order.push_back(std::stoi(value));
        ++timesWritten[order.back()];
        at = percent + 1;
    }
    std::map<int, int> expected{{0, 5}, {100, 5}};
    for (int v = 1; v <= 99; ++v) expected[v] = 10;
    EXPECT_EQ(timesWritten, expected);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(candidate_pairs, BoundaryModeUsesBoundaryPointsAndLabel) {
    const Point a{5, 5};
    const Point b{6, -1};
    std::ostringstream out;
    ConsoleText console(out);
    const CandidateQueue queue = buildCandidatePairs(true, {a, b, a}, rankedLine(4), console);
    // Nine attempts, four distinct pairs; 100/9 is not whole, so only 0 is written.
    EXPECT_EQ(out.str(), notice + boundaryLabel + "0%");
    const std::vector<PointPair> pairs = drain(queue);
    EXPECT_EQ(pairs, allPairs({a, b, a}));
    EXPECT_EQ(pairs.size(), 4u);
}

TEST(candidate_pairs, BoundaryPointsNeedNotBeSourcePoints) {
    const PointList boundary = {{40, 1}, {41, 2}};
    std::ostringstream out;
    ConsoleText console(out);
    const CandidateQueue queue = buildCandidatePairs(true, boundary, rankedLine(3), console);
    EXPECT_EQ(out.str(), notice + progress(boundaryLabel, {0, 25, 50, 75}));
    EXPECT_EQ(drain(queue), allPairs(boundary));
}

TEST(candidate_pairs, EmptySourceListGivesNoticeOnlyAndEmptyQueue) {
    {
        std::ostringstream out;
        ConsoleText console(out);
        EXPECT_TRUE(candidateQueueEmpty(buildCandidatePairs(true, {}, rankedLine(5), console)));
        EXPECT_EQ(out.str(), notice);
    }
    {
        std::ostringstream out;
        ConsoleText console(out);
        EXPECT_TRUE(candidateQueueEmpty(buildCandidatePairs(false, {}, {}, console)));
        EXPECT_EQ(out.str(), notice);
    }
}

TEST(candidate_pairs, RankedModeIgnoresBoundaryList) {
    std::ostringstream out;
    ConsoleText console(out);
    const RankedPoints ranked = rankedLine(2);
    const CandidateQueue queue = buildCandidatePairs(false, {{40, 1}, {41, 2}, {42, 3}}, ranked, console);
    EXPECT_EQ(out.str(), notice + progress(rankedLabel, {0, 25, 50, 75}));
    EXPECT_EQ(drain(queue), allPairs({ranked[0].point, ranked[1].point}));
}
