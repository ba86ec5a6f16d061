// The hash functions under which points and pairs of points are stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/records.h"

// XOR of the coordinates, widened to 64 bits with its sign, so that a negative
// XOR fills the upper half with ones. The values collide widely on purpose: the
// containers' iteration order, and with it the placements, depend on them.
inline std::uint64_t signExtendedHash(std::int32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

inline std::uint64_t hashPoint(const Point& p) { return signExtendedHash(p.x ^ p.y); }

struct PointHasher {
    std::size_t operator()(const Point& p) const { return hashPoint(p); }
};

// Equals hashPoint(first) ^ hashPoint(second): (a, b) and (b, a) share a value,
// and every (p, p) hashes to 0.
inline std::uint64_t hashPair(const PointPair& pair) {
    return signExtendedHash(pair.first.x ^ pair.first.y ^ pair.second.x ^ pair.second.y);
}

struct PairHasher {
    std::size_t operator()(const PointPair& pair) const { return hashPair(pair); }
};
