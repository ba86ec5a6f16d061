// Plain records passed between the stages of a run: grid points, graph rows and pairs.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// Whether a whole number can be a coordinate (32-bit), and how messages say the range.
inline bool fitsCoordinate(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }
inline constexpr const char* coordinateRangeText = "a whole number from -2147483648 to 2147483647";

// Both coordinates in one 64-bit value: equal exactly when the points are
// equal, so it serves as a sort key or a well-spread hash key.
inline std::uint64_t packedPoint(const Point& p) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) | static_cast<std::uint32_t>(p.y);
}

// One kept data line of the graph file; directed from `from` to `to`.
struct DistanceRow {
    Point from;
    Point to;
    double qemDistance = 0.0;
    double linearDistance = 0.0;
};

// One element of a source point's adjacency list.
struct NeighbourEntry {
    Point neighbour;
    double qemDistance = 0.0;
    double linearDistance = 0.0;
};

struct RankedPoint {
    Point point;
    double meanQemDistance = 0.0;
};

// An ordered pair: (a, b) and (b, a) differ unless a equals b.
struct PointPair {
    Point first;
    Point second;
};

inline bool operator==(const PointPair& a, const PointPair& b) { return a.first == b.first && a.second == b.second; }

using DistanceRows = std::vector<DistanceRow>;
using PointList = std::vector<Point>;
using NeighbourList = std::vector<NeighbourEntry>;
using RankedPoints = std::vector<RankedPoint>;
