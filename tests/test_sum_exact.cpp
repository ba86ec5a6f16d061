// The exact count-sum search against exhaustive search on count tables
// filled at random: the smallest sum within every threshold, with kept
// candidates and thresholds that hold no placement; a bound made too
// optimistic on purpose is caught; "finished" only when the search
// completed. Some tables come from coverage sets (windows of a ring of
// points, packed as tightly as a run's neighbourhoods are), so that the
// points bound takes part.
#include "optimise/sum_exact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "optimise/placement_problem.h"
#include "optimise/work_limit.h"
#include "search/overlap_table.h"

namespace {

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

struct RandomProblem {
    OverlapTable table;
    PlacementProblem problem;
};

enum class Counts { mixed, zeroOne, ring };

// Counts of three kinds: mixed (0 to 1, 3 to 6 and 9 to 16), mostly 0 and 1
// (a dense count-0 graph, as in a loosely packed placement), or those of
// coverage sets: candidate a covers a window of points of a ring, starting
// at a random point, of a length such that the sensors' windows add up to
// the ring's points less one or two per sensor. Kept candidates drawn at
// random.
void fill(RandomProblem& made, std::mt19937_64& random, std::uint32_t n, std::uint32_t sensors, std::uint32_t kept,
          Counts kind) {
    OverlapTable& table = made.table;
    if (kind == Counts::ring) {
        const std::uint32_t length = 3 + static_cast<std::uint32_t>(random() % 3);
        const std::uint32_t ring = sensors * length + sensors / 2 + static_cast<std::uint32_t>(random() % 3);
        CoverageMap coverage;
        PointList locations;
        for (std::uint32_t a = 0; a < n; ++a) {
            const Point location{static_cast<std::int32_t>(a), 1000};
            locations.push_back(location);
            const auto first = static_cast<std::uint32_t>(random() % ring);
            // Now and then a window one shorter or longer.
            const std::uint32_t own =
                length + static_cast<std::uint32_t>(random() % 5 == 0) - static_cast<std::uint32_t>(random() % 5 == 0);
            for (std::uint32_t k = 0; k < own; ++k)
                coverage[location].insert(Point{static_cast<std::int32_t>((first + k) % ring), 0});
        }
        table = buildOverlapTable(coverage, locations);
    }
    if (kind != Counts::ring) table.counts8.assign(static_cast<std::size_t>(n) * n, 0);
    for (std::uint32_t a = 0; a < n && kind != Counts::ring; ++a) {
        table.locations.push_back(Point{static_cast<std::int32_t>(a), 0});
        table.counts8[a * n + a] = 30;
        for (std::uint32_t b = a + 1; b < n; ++b) {
            const std::uint64_t draw = random() % 10;
            std::uint8_t count = 0;
            if (kind == Counts::zeroOne) {
                count = static_cast<std::uint8_t>(draw < 6 ? 0 : draw < 9 ? 1 : 2 + random() % 3);
            } else {
                count = static_cast<std::uint8_t>(draw < 3   ? random() % 2
                                                  : draw < 8 ? 3 + random() % 4
                                                             : 9 + random() % 8);
            }
            table.counts8[a * n + b] = table.counts8[b * n + a] = count;
        }
    }
    PlacementProblem& problem = made.problem;
    problem.table = &table;
    problem.candidateCount = n;
    problem.sensors = sensors;
    problem.isKept.assign(n, false);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t v = 0; v < n; ++v) order[v] = v;
    std::shuffle(order.begin(), order.end(), random);
    for (std::uint32_t k = 0; k < kept; ++k) {
        problem.kept.push_back(order[k]);
        problem.isKept[order[k]] = true;
    }
}

// The smallest count sum of the placements that hold the kept candidates and
// whose counts are all at most threshold, per threshold from 0 to limit
// (none where there is no such placement), by trying every placement.
std::vector<std::uint64_t> smallestSums(const PlacementProblem& problem, std::uint32_t limit) {
    std::vector<std::uint64_t> smallest(limit + 1, none);
    const std::uint32_t n = problem.candidateCount;
    std::vector<bool> pick(n, false);
    std::fill(pick.begin(), pick.begin() + problem.sensors, true);
    std::vector<std::uint32_t> members;
    do {
        members.clear();
        std::size_t keptIn = 0;
        for (std::uint32_t v = 0; v < n; ++v) {
            if (!pick[v]) continue;
            members.push_back(v);
            keptIn += problem.isKept[v] ? 1 : 0;
        }
        if (keptIn != problem.kept.size()) continue;
        const PlacementScore score = scoreOf(problem, members);
        for (std::uint32_t t = score.maximum; t <= limit; ++t) smallest[t] = std::min(smallest[t], score.sum);
    } while (std::prev_permutation(pick.begin(), pick.end()));
    return smallest;
}

// Members are a placement within the threshold: distinct candidates, kept
// ones first in their order, the right number, and the score they claim.
void expectPlacement(const PlacementProblem& problem, const std::vector<std::uint32_t>& members,
                     const PlacementScore& claimed, std::uint32_t threshold) {
    ASSERT_EQ(members.size(), problem.sensors);
    EXPECT_TRUE(std::equal(problem.kept.begin(), problem.kept.end(), members.begin()));
    std::vector<std::uint32_t> sorted = members;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_LT(sorted.back(), problem.candidateCount);
    const PlacementScore score = scoreOf(problem, members);
    EXPECT_EQ(score, claimed);
    EXPECT_LE(score.maximum, threshold);
}

struct Case {
    std::uint32_t candidates;
    std::uint32_t sensors;
    std::uint32_t kept;
    Counts counts;
};

constexpr Case cases[] = {
    {10, 3, 0, Counts::mixed},   {12, 4, 1, Counts::mixed},   {14, 5, 0, Counts::mixed},   {16, 4, 2, Counts::mixed},
    {16, 6, 0, Counts::mixed},   {18, 5, 1, Counts::mixed},   {14, 5, 0, Counts::zeroOne}, {16, 6, 0, Counts::zeroOne},
    {18, 7, 1, Counts::zeroOne}, {20, 6, 0, Counts::zeroOne}, {20, 8, 2, Counts::zeroOne}, {12, 4, 4, Counts::zeroOne},
    {14, 4, 0, Counts::ring},    {18, 5, 0, Counts::ring},    {20, 6, 1, Counts::ring},    {22, 7, 0, Counts::ring},
    {22, 8, 2, Counts::ring},
};
constexpr std::uint32_t largestThreshold = 17;

// The random problem of a case and seed, the same in every test.
void fillCase(RandomProblem& made, const Case& c, std::uint64_t seed) {
    std::mt19937_64 random(seed * 31 + c.candidates);
    fill(made, random, c.candidates, c.sensors, c.kept, c.counts);
}

std::string caseName(const Case& c, std::uint64_t seed) {
    return std::to_string(c.candidates) + " candidates, " + std::to_string(c.sensors) + " sensors, " +
           std::to_string(c.kept) + " kept, " +
           (c.counts == Counts::mixed     ? "mixed counts"
            : c.counts == Counts::zeroOne ? "counts mostly 0 and 1"
                                          : "coverage windows of a ring") +
           ", seed " + std::to_string(seed);
}

}  // namespace

// At every threshold: with no incumbent it finds the smallest sum (or none
// where no placement fits); with the smallest sum as incumbent it finishes
// without a placement (nothing is smaller); one above it, it finds it.
TEST(sumExact, FindsTheSmallestSumWithinEveryThresholdAsExhaustiveSearchDoes) {
    int emptyThresholds = 0;
    int bindingThresholds = 0;  // a smaller sum exists only above the threshold
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(caseName(c, seed));
            RandomProblem made;
            fillCase(made, c, seed);
            const PlacementProblem& problem = made.problem;
            const std::vector<std::uint64_t> truth = smallestSums(problem, largestThreshold);
            for (std::uint32_t t = 0; t <= largestThreshold; ++t) {
                SCOPED_TRACE("threshold " + std::to_string(t));
                WorkLimit limit = startWorkLimit(600.0);
                const SumExactOutcome open = smallestCountSum(problem, t, none, none, limit);
                EXPECT_TRUE(open.finished);
                EXPECT_FALSE(open.timedOut);
                ASSERT_EQ(open.found, truth[t] != none);
                if (truth[t] == none) {
                    ++emptyThresholds;
                    continue;
                }
                if (truth[t] > truth[largestThreshold]) ++bindingThresholds;
                expectPlacement(problem, open.members, open.score, t);
                EXPECT_EQ(open.score.sum, truth[t]);
                EXPECT_EQ(open.lowerBound, truth[t]);
                const SumExactOutcome atSmallest = smallestCountSum(problem, t, truth[t], none, limit);
                EXPECT_TRUE(atSmallest.finished);
                EXPECT_FALSE(atSmallest.found);
                EXPECT_EQ(atSmallest.lowerBound, truth[t]);
                const SumExactOutcome above = smallestCountSum(problem, t, truth[t] + 1, none, limit);
                EXPECT_TRUE(above.finished);
                ASSERT_TRUE(above.found);
                EXPECT_EQ(above.score.sum, truth[t]);
                EXPECT_EQ(above.lowerBound, truth[t]);
                expectPlacement(problem, above.members, above.score, t);
            }
        }
    }
    EXPECT_GT(emptyThresholds, 20);
    EXPECT_GT(bindingThresholds, 4);
}

// A bound that claims one count more than it proves misses smallest sums and
// reports a lower bound above them, whether all the bounds overclaim or only
// the conflict classes' (which also claim a class fewer); a budget too small
// to finish says so,
// claims nothing it did not find and reports a lower bound no placement beats
// (above the kept pairs' sum where its work showed more).
TEST(sumExact, ABrokenBoundIsCaughtAndACutSearchIsNotFinished) {
    int missed = 0;
    int missedByClasses = 0;
    int cut = 0;
    int overclaimedWhenCut = 0;
    int informativeWhenCut = 0;
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(caseName(c, seed));
            RandomProblem made;
            fillCase(made, c, seed);
            const PlacementProblem& problem = made.problem;
            const std::vector<std::uint64_t> truth = smallestSums(problem, largestThreshold);
            for (std::uint32_t t = 0; t <= largestThreshold; ++t) {
                if (truth[t] == none) continue;
                WorkLimit limit = startWorkLimit(600.0);
                SumExactOptions broken;
                broken.boundOverclaim = 1;
                const SumExactOutcome wrong = smallestCountSum(problem, t, none, none, limit, broken);
                if (!wrong.found || wrong.score.sum != truth[t]) ++missed;
                EXPECT_EQ(wrong.lowerBound > truth[t], !wrong.found || wrong.score.sum != truth[t]);
                SumExactOptions brokenClasses;
                brokenClasses.classOverclaim = 1;
                const SumExactOutcome wrongClasses = smallestCountSum(problem, t, none, none, limit, brokenClasses);
                const bool classesMissed = !wrongClasses.found || wrongClasses.score.sum != truth[t];
                if (classesMissed) ++missedByClasses;
                EXPECT_EQ(wrongClasses.lowerBound > truth[t], classesMissed);
                const SumExactOutcome full = smallestCountSum(problem, t, none, none, limit);
                if (full.work < 4) continue;
                const std::uint64_t keptSum = scoreOf(problem, problem.kept).sum;
                for (const std::uint64_t share : {2, 4, 16}) {
                    const SumExactOutcome small = smallestCountSum(problem, t, none, full.work / share, limit);
                    EXPECT_LE(small.lowerBound, truth[t]);
                    EXPECT_GE(small.lowerBound, keptSum);
                    if (!small.finished) {
                        ++cut;
                        if (small.lowerBound > keptSum) ++informativeWhenCut;
                        if (small.found) {
                            expectPlacement(problem, small.members, small.score, t);
                            EXPECT_GE(small.score.sum, truth[t]);
                            EXPECT_LE(small.lowerBound, small.score.sum);
                        }
                    } else {
                        EXPECT_EQ(small.score.sum, truth[t]);
                        EXPECT_EQ(small.lowerBound, truth[t]);
                    }
                    const SumExactOutcome wrongCut =
                        smallestCountSum(problem, t, none, full.work / share, limit, broken);
                    if (!wrongCut.finished && wrongCut.lowerBound > truth[t]) ++overclaimedWhenCut;
                }
            }
        }
    }
    EXPECT_GT(missed, 10);
    EXPECT_GT(missedByClasses, 10);
    EXPECT_GT(cut, 10);
    EXPECT_GT(informativeWhenCut, 100);
    EXPECT_GT(overclaimedWhenCut, 100);
}
