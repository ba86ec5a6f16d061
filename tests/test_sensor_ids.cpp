// The sensor ID header of the distance matrix files.
#include "io/sensor_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

TEST(sensor_ids, ShortCountsGiveTheWholeLine) {
    // Counts of zero or below must give a bare line feed; the smallest 32-bit value is there
    // because negating it or subtracting one would overflow.
    const struct {
        std::int32_t count;
        std::string header;
    } cases[] = {
        {std::numeric_limits<std::int32_t>::min(), "\n"},
        {-3, "\n"},
        {0, "\n"},
        {1, "001\n"},
        {3, "001, 002, 003\n"},
        {12, "001, 002, 003, 004, 005, 006, 007, 008, 009, 010, 011, 012\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(generateSensorIDs(c.count), c.header) << c.count;
}

TEST(sensor_ids, NumbersAboveThreeDigitsAreWrittenInFull) {
    // 1000 is the first count whose last number outgrows the three-digit zero padding.
    const std::string header = generateSensorIDs(1000);
    EXPECT_EQ(header.substr(0, 10), "001, 002, ");
    const std::string tail = "097, 098, 099, 100, 101, ";
    EXPECT_NE(header.find(tail), std::string::npos);
    // The 17 characters are three separators of 2, two numbers of 3, one of 4 and the line feed.
    EXPECT_EQ(header.substr(header.size() - 17), ", 998, 999, 1000\n");
    // 999 three-digit numbers, one four-digit number, 999 separators, the line feed.
    EXPECT_EQ(header.size(), 999u * 3 + 4 + 999u * 2 + 1);
    // 1001 puts two four-digit numbers side by side.
    const std::string longer = generateSensorIDs(1001);
    EXPECT_EQ(longer.substr(longer.size() - 18), ", 999, 1000, 1001\n");
}
