// The memory estimate that lets a run refuse a candidate queue the machine cannot hold.
#include <gtest/gtest.h>

#include <sstream>

#include "io/progress_line.h"
#include "prep/candidate_pairs.h"
#include "prep/queue_memory.h"

TEST(queue_memory, EstimateGrowsWithTheSquareOfTheLocations) {
    // 2500 locations: 6.25M pairs of 4-byte links plus up to 8 bytes of
    // buckets each, and a 2-byte count for every pair of 2510 locations.
    EXPECT_EQ(estimateCandidateQueueBytes(2500, 10, std::uint64_t{1} << 30), 6'250'000u * 12u + 2510u * 2510u * 2u);
    // The count table is capped by its budget.
    EXPECT_EQ(estimateCandidateQueueBytes(100'000, 10, 1000), 100'000ull * 100'000ull * 12ull + 1000ull);
    // Sizes far beyond any machine do not wrap around.
    EXPECT_EQ(estimateCandidateQueueBytes(UINT64_MAX / 2, 10, 0), UINT64_MAX);
    EXPECT_EQ(estimateCandidateQueueBytes(0, 0, 0), 0u);
}

TEST(queue_memory, RunEstimateAddsWhatTheRunHoldsAndTheProcess) {
    const std::uint64_t queue = estimateCandidateQueueBytes(2500, 10, std::uint64_t{1} << 30);
    EXPECT_EQ(estimateRunBytes(150'000'000, 2500, 10, std::uint64_t{1} << 30), queue + 150'000'000 + (24u << 20));
    EXPECT_EQ(estimateRunBytes(UINT64_MAX - 5, 2500, 10, 0), UINT64_MAX);
    EXPECT_EQ(estimateRunBytes(5, UINT64_MAX / 2, 10, 0), UINT64_MAX);

    // The coverage map counts its nodes and buckets and those of every set.
    CoverageMap coverage;
    EXPECT_EQ(coverageMapBytes(coverage), coverage.bucket_count() * 8);
    coverage[{1, 1}] = PointSet{{2, 2}, {3, 3}, {4, 4}};
    coverage[{5, 5}] = PointSet{};
    const PointSet& set = coverage.at({1, 1});
    EXPECT_EQ(coverageMapBytes(coverage), 2 * 96 + coverage.bucket_count() * 8 + 3 * 32 + set.bucket_count() * 8 +
                                              coverage.at({5, 5}).bucket_count() * 8);
}

TEST(queue_memory, DistinctPointsAndSizes) {
    EXPECT_EQ(countDistinctPoints({}), 0u);
    EXPECT_EQ(countDistinctPoints({{1, 2}, {2, 1}, {1, 2}, {-1, 2}, {1, -2}}), 4u);
    EXPECT_EQ(describeBytes(3ull << 29), "1.5 GiB");
    EXPECT_EQ(describeBytes(5ull << 20), "5 MiB");
    EXPECT_GT(physicalMemoryBytes(), 0u);
}

TEST(queue_memory, AQueueBeyondTheLimitIsRefusedBeforeItIsBuilt) {
    const RankedPoints ranked = {{{0, 0}, 3.0}, {{1, 0}, 2.0}, {{2, 0}, 1.0}, {{3, 0}, 0.5}};
    std::ostringstream out;
    ConsoleText console(out);
    // 4 locations: 16 pairs * 12 bytes + 6 * 6 * 2 bytes of counts = 264 bytes.
    try {
        buildCandidatePairs(false, {}, ranked, console, 2, 263);
        FAIL() << "expected QueueTooLarge";
    } catch (const QueueTooLarge& tooLarge) {
        EXPECT_EQ(tooLarge.locations, 4u);
        EXPECT_EQ(tooLarge.neededBytes, 264u);
        EXPECT_EQ(tooLarge.availableBytes, 263u);
    }
    EXPECT_EQ(buildCandidatePairs(false, {}, ranked, console, 2, 264).remaining, 16u);
    // Boundary lists count their distinct points only.
    const PointList boundary = {{5, 5}, {5, 5}, {6, 6}};
    EXPECT_EQ(buildCandidatePairs(true, boundary, ranked, console, 2, 4 * 12 + 16 * 2).remaining, 4u);
}
