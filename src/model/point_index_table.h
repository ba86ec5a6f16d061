// A small open-addressing table from points to dense indices, for lookups per graph row.
#pragma once

#include <cstdint>
#include <vector>

#include "model/records.h"

// Gives each distinct point an index, in the order the points are first
// added. Linear probing on a mixed 64-bit key keeps a lookup to about one
// cache line, far cheaper than a node-based map for millions of rows.
struct PointIndexTable {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> slots;  // index + 1; 0 marks an empty slot
    std::uint32_t count = 0;
};

inline std::uint64_t mixedKey(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return key;
}

inline void growPointIndexTable(PointIndexTable& table) {
    const std::size_t capacity = table.keys.empty() ? 1024 : table.keys.size() * 2;
    std::vector<std::uint64_t> keys(capacity);
    std::vector<std::uint32_t> slots(capacity, 0);
    for (std::size_t i = 0; i < table.keys.size(); ++i) {
        if (table.slots[i] == 0) continue;
        std::size_t at = mixedKey(table.keys[i]) & (capacity - 1);
        while (slots[at] != 0) at = (at + 1) & (capacity - 1);
        keys[at] = table.keys[i];
        slots[at] = table.slots[i];
    }
    table.keys.swap(keys);
    table.slots.swap(slots);
}

// The index of the point, adding it with the next index when it is new; added
// tells which.
inline std::uint32_t indexOfPoint(PointIndexTable& table, const Point& point, bool& added) {
    if (table.keys.empty() || (std::uint64_t{table.count} + 1) * 2 > table.keys.size()) growPointIndexTable(table);
    const std::uint64_t key = packedPoint(point);
    const std::size_t mask = table.keys.size() - 1;
    std::size_t at = mixedKey(key) & mask;
    for (;;) {
        if (table.slots[at] == 0) {
            table.keys[at] = key;
            table.slots[at] = ++table.count;
            added = true;
            return table.count - 1;
        }
        if (table.keys[at] == key) {
            added = false;
            return table.slots[at] - 1;
        }
        at = (at + 1) & mask;
    }
}
