// A growable column of values kept in fixed-size segments, so growing never copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/huge_pages.h"

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

// Appending never moves what is stored and never holds two copies: a column of
// hundreds of millions of values grows one segment (2^18 values) at a time.
template <typename T>
struct SegmentedColumn {
    static constexpr unsigned segmentBits = 18;
    static constexpr std::size_t segmentSize = std::size_t{1} << segmentBits;
    std::vector<std::unique_ptr<T[], FreeMemory>> segments;
    std::uint64_t count = 0;

    T& operator[](std::uint64_t i) { return segments[i >> segmentBits][i & (segmentSize - 1)]; }
    const T& operator[](std::uint64_t i) const { return segments[i >> segmentBits][i & (segmentSize - 1)]; }
};

template <typename T>
void addSegment(SegmentedColumn<T>& column) {
    column.segments.emplace_back(static_cast<T*>(allocateLarge(SegmentedColumn<T>::segmentSize * sizeof(T))));
}

template <typename T>
inline void appendValue(SegmentedColumn<T>& column, const T& value) {
    const std::size_t offset = column.count & (SegmentedColumn<T>::segmentSize - 1);
    if (offset == 0) addSegment(column);
    column.segments.back()[offset] = value;
    ++column.count;
}

// A column of count values, uninitialised.
template <typename T>
SegmentedColumn<T> columnOfSize(std::uint64_t count) {
    SegmentedColumn<T> column;
    const std::uint64_t segments = (count + SegmentedColumn<T>::segmentSize - 1) >> SegmentedColumn<T>::segmentBits;
    for (std::uint64_t s = 0; s < segments; ++s) addSegment(column);
    column.count = count;
    return column;
}

template <typename T>
std::uint64_t columnBytes(const SegmentedColumn<T>& column) {
    return column.segments.size() * SegmentedColumn<T>::segmentSize * sizeof(T);
}
