#include "terrain/least_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

BucketPlan bucketPlan(const MoveGraph& graph) {
    float shortest = std::numeric_limits<float>::infinity();
    float longest = 0.0f;
    for (const float seconds : graph.seconds) {
        if (!std::isfinite(seconds)) continue;
        shortest = std::min(shortest, seconds);
        longest = std::max(longest, seconds);
    }
    BucketPlan plan;
    if (!std::isfinite(shortest) || !(shortest > 0.0f)) return plan;
    // Rounding down a little keeps a move of exactly the shortest time out of its own bucket.
    plan.width = static_cast<double>(shortest) * (1.0 - 1e-9);
    const double needed = static_cast<double>(longest) / plan.width + 2.0;
    while (plan.count < 4096 && plan.count < needed) plan.count *= 2;
    return plan;
}

namespace {

constexpr std::size_t prefetchDistance = 4;

}  // namespace

void searchLeastTimes(const MoveGraph& graph, const BucketPlan& plan, const std::vector<std::int32_t>& pointOfCell,
                      std::uint32_t source, std::size_t limit, LeastTimeSearch& search) {
    constexpr double unreached = std::numeric_limits<double>::infinity();
    const std::size_t cells = pointOfCell.size();
    search.seconds.assign(cells, unreached);
    search.settled.assign(cells, 0);
    search.buckets.resize(plan.count);
    for (auto& bucket : search.buckets) bucket.clear();
    search.overflow.clear();
    search.reached.clear();

    double* const best = search.seconds.data();
    std::uint8_t* const settled = search.settled.data();
    const float* const moveSeconds = graph.seconds.data();
    // Added to an unsigned cell index, wrapping round for the moves up and left.
    std::uint32_t offsets[moveCount];
    for (int m = 0; m < moveCount; ++m) offsets[m] = static_cast<std::uint32_t>(graph.offsets[m]);
    std::vector<std::uint32_t>* const buckets = search.buckets.data();
    const double inverseWidth = 1.0 / plan.width;
    const std::uint64_t mask = plan.count - 1;
    // The buckets hold the window [base, base + count) of bucket numbers.
    std::uint64_t base = 0;
    std::size_t waiting = 0;  // entries in the buckets

    // Bucket numbers saturate far beyond any time a walk can take (moves are at most a cliff's time).
    const auto bucketNumber = [inverseWidth](double time) {
        const double number = time * inverseWidth;
        return number < 0x1p62 ? static_cast<std::uint64_t>(number) : std::uint64_t{1} << 62;
    };
    const auto push = [&](double time, std::uint32_t cell, std::uint64_t lowest) {
        const std::uint64_t number = std::max(lowest, bucketNumber(time));
        if (number < base + plan.count) {
            search.buckets[number & mask].push_back(cell);
            ++waiting;
        } else {
            search.overflow.emplace_back(time, cell);
        }
    };

    // Moves the entries of the overflow that the window now covers into their buckets.
    const auto refill = [&] {
        std::size_t kept = 0;
        for (const auto& entry : search.overflow) {
            if (settled[entry.second] != 0 || best[entry.second] < entry.first) continue;  // superseded
            const std::uint64_t number = std::max(base, bucketNumber(entry.first));
            if (number < base + plan.count) {
                search.buckets[number & mask].push_back(entry.second);
                ++waiting;
            } else {
                search.overflow[kept++] = entry;
            }
        }
        search.overflow.resize(kept);
    };

    best[source] = 0.0;
    push(0.0, source, 0);
    std::uint64_t current = 0;
    bool enough = false;
    while (!enough) {
        if (waiting == 0) {
            if (search.overflow.empty()) break;
            // Nothing is waiting in the window: the next one starts at the overflow's earliest entry.
            double earliest = unreached;
            for (const auto& entry : search.overflow) earliest = std::min(earliest, entry.first);
            base = std::max(current, bucketNumber(earliest));
            current = base;
            refill();
            continue;
        }
        // Nothing joins the bucket being settled (a move takes at least the
        // bucket's width), so it is walked by index and emptied at the end.
        std::vector<std::uint32_t>& bucket = search.buckets[current & mask];
        const std::uint32_t* const entries = bucket.data();
        const std::size_t size = bucket.size();
        const std::uint64_t lowest = current + 1;
        const std::uint64_t end = base + plan.count;
        for (std::size_t i = 0; i < size; ++i) {
            // The move table (64 bytes a cell) is far larger than the caches; asking for
            // the line of a cell a few places ahead hides most of the wait for memory.
            if (i + prefetchDistance < size) {
                __builtin_prefetch(moveSeconds + static_cast<std::size_t>(entries[i + prefetchDistance]) * moveCount);
            }
            const std::uint32_t cell = entries[i];
            // A cell is pushed again each time its time falls; only its first settling counts.
            if (settled[cell] != 0) continue;
            settled[cell] = 1;
            const double time = best[cell];
            const std::int32_t point = pointOfCell[cell];
            if (point >= 0 && cell != source) search.reached.emplace_back(static_cast<std::uint32_t>(point), time);
            const float* out = moveSeconds + static_cast<std::size_t>(cell) * moveCount;
            for (int m = 0; m < moveCount; ++m) {
                const double next = time + static_cast<double>(out[m]);
                const std::uint32_t neighbour = cell + offsets[m];
                if (next < best[neighbour]) {
                    best[neighbour] = next;
                    const std::uint64_t number = std::max(lowest, bucketNumber(next));
                    if (number < end) {
                        buckets[number & mask].push_back(neighbour);
                        ++waiting;
                    } else {
                        search.overflow.emplace_back(next, neighbour);
                    }
                }
            }
        }
        waiting -= size;
        bucket.clear();
        // A bucket is settled whole, so the nearest `limit` are known once it is done.
        enough = search.reached.size() >= limit;
        ++current;
        if (current == base + plan.count) {
            // The window moves on by its whole width; what waited beyond it may now fit.
            base = current;
            refill();
        }
    }
    std::sort(search.reached.begin(), search.reached.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    if (search.reached.size() > limit) search.reached.resize(limit);
}
