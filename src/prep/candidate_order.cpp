#include "prep/candidate_order.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/containers.h"
#include "model/hashing.h"

namespace {

// The distinct points of the list, in the order of their first occurrence.
// Sorting by coordinates keeps this O(n log n) whatever the point hashes are.
std::vector<Point> distinctPoints(const PointList& sourceList) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
    keyed.reserve(sourceList.size());
    for (std::size_t i = 0; i < sourceList.size(); ++i) keyed.emplace_back(packedPoint(sourceList[i]), i);
    std::sort(keyed.begin(), keyed.end());

    std::vector<bool> isFirst(sourceList.size(), false);
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].first != keyed[i - 1].first) isFirst[keyed[i].second] = true;
    }
    std::vector<Point> points;
    for (std::size_t i = 0; i < sourceList.size(); ++i) {
        if (isFirst[i]) points.push_back(sourceList[i]);
    }
    return points;
}

void checkPointCount(std::size_t count) {
    if (count > kMaxCandidateQueuePoints) {
        throw std::length_error("too many distinct points for the candidate queue: "
                                + std::to_string(count) + " (at most "
                                + std::to_string(kMaxCandidateQueuePoints) + ")");
    }
}

#ifdef __GLIBCXX__

// Bucket entries: the node before the bucket's first node, the list's
// before-begin sentinel, or nothing. Node indices stay below both sentinels
// because at most 65535 * 65535 nodes exist.
constexpr std::uint32_t kBeforeBegin = 0xFFFFFFFEu;
constexpr std::uint32_t kEmptyBucket = 0xFFFFFFFFu;

// A singly linked list threaded through buckets, as the standard library's
// hash table keeps it with unique keys. Each bucket names the node before its
// first node, so a bucket's nodes are contiguous in the list.
struct ReplayTable {
    const std::vector<std::uint64_t>* pointHashes = nullptr;
    std::uint32_t pointCount = 0;
    std::vector<std::uint32_t>* next = nullptr;
    std::vector<std::uint32_t> buckets = std::vector<std::uint32_t>(1, kEmptyBucket);
    std::size_t bucketCount = 1;
    std::size_t elementCount = 0;
    std::uint32_t head = kCandidateQueueEnd;
    std::size_t headBucket = 0;  // bucket of the front node, valid while the list is not empty
    // The library's own growth policy; it keeps its next resize threshold.
    std::__detail::_Prime_rehash_policy policy;
};

std::uint64_t codeOf(const ReplayTable& table, std::uint32_t node) {
    return (*table.pointHashes)[node / table.pointCount] ^ (*table.pointHashes)[node % table.pointCount];
}

// Links node first in its bucket: right after the bucket's before-node, or,
// into an empty bucket, at the front of the whole list, after which the bucket
// of the former front node starts after the new node.
void linkFirstInBucket(ReplayTable& table, std::size_t bucket, std::uint32_t node) {
    std::vector<std::uint32_t>& next = *table.next;
    const std::uint32_t before = table.buckets[bucket];
    if (before == kEmptyBucket) {
        next[node] = table.head;
        table.head = node;
        if (next[node] != kCandidateQueueEnd) table.buckets[table.headBucket] = node;
        table.buckets[bucket] = kBeforeBegin;
        table.headBucket = bucket;
    } else if (before == kBeforeBegin) {
        // The front node is in this bucket, so no other bucket changes.
        next[node] = table.head;
        table.head = node;
    } else {
        next[node] = next[before];
        next[before] = node;
    }
}

// Re-threads the list into bucketCount buckets, walking it front to back and
// linking each node first in its new bucket (the unique-key rehash).
void rehash(ReplayTable& table, std::size_t bucketCount) {
    // The old buckets play no part in the re-threading; free them first.
    std::vector<std::uint32_t>().swap(table.buckets);
    table.buckets.assign(bucketCount, kEmptyBucket);
    std::uint32_t node = table.head;
    table.head = kCandidateQueueEnd;
    table.headBucket = 0;
    while (node != kCandidateQueueEnd) {
        const std::uint32_t following = (*table.next)[node];
        linkFirstInBucket(table, static_cast<std::size_t>(codeOf(table, node) % bucketCount), node);
        node = following;
    }
    table.bucketCount = bucketCount;
}

// Inserts a node whose key is not in the table yet, as _M_insert_unique_node does.
void insertNode(ReplayTable& table, std::uint32_t node, std::uint64_t code) {
    const std::pair<bool, std::size_t> grow = table.policy._M_need_rehash(table.bucketCount, table.elementCount, 1);
    if (grow.first) rehash(table, grow.second);
    linkFirstInBucket(table, static_cast<std::size_t>(code % table.bucketCount), node);
    ++table.elementCount;
}

CandidateQueue replayCandidateQueue(const PointList& sourceList) {
    CandidateQueue queue;
    queue.points = distinctPoints(sourceList);
    checkPointCount(queue.points.size());
    const std::size_t count = queue.points.size();
    if (count == 0) return queue;

    std::vector<std::uint64_t> pointHashes;
    pointHashes.reserve(count);
    for (const Point& p : queue.points) pointHashes.push_back(hashPoint(p));

    // Over the distinct points every pair of the double loop is new, so node
    // k is also the k-th insertion. Repeated points only add insertions of
    // pairs already present, which the table finds before it considers growing.
    queue.next.assign(count * count, kCandidateQueueEnd);
    ReplayTable table;
    table.pointHashes = &pointHashes;
    table.pointCount = static_cast<std::uint32_t>(count);
    table.next = &queue.next;
    const auto pointCount = static_cast<std::uint32_t>(count);
    std::uint32_t node = 0;
    for (std::uint32_t e = 0; e < pointCount; ++e) {
        for (std::uint32_t i = 0; i < pointCount; ++i, ++node) {
            insertNode(table, node, pointHashes[e] ^ pointHashes[i]);
        }
    }
    queue.head = table.head;
    queue.remaining = static_cast<std::uint64_t>(count) * count;
    return queue;
}

#endif

}  // namespace

CandidateQueue buildCandidateQueue(const PointList& sourceList) {
#ifdef __GLIBCXX__
    return replayCandidateQueue(sourceList);
#else
    return buildCandidateQueueFromSet(sourceList);
#endif
}

CandidateQueue buildCandidateQueueFromSet(const PointList& sourceList) {
    std::vector<Point> points = distinctPoints(sourceList);
    checkPointCount(points.size());
    CandidatePairSet set;
    for (const Point& a : sourceList) {
        for (const Point& b : sourceList) set.insert(PointPair{a, b});
    }
    return candidateQueueInOrder(std::move(points), std::vector<PointPair>(set.begin(), set.end()));
}

CandidateQueue candidateQueueInOrder(std::vector<Point> points, const std::vector<PointPair>& pairsInOrder) {
    CandidateQueue queue;
    queue.points = std::move(points);
    const std::size_t count = queue.points.size();
    if (count == 0) return queue;

    // Distinct index of each point, found by binary search on its coordinates.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> indexByKey;
    indexByKey.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        indexByKey.emplace_back(packedPoint(queue.points[k]), static_cast<std::uint32_t>(k));
    }
    std::sort(indexByKey.begin(), indexByKey.end());
    const auto indexOf = [&indexByKey](const Point& p) {
        const auto it = std::lower_bound(indexByKey.begin(), indexByKey.end(),
                                         std::make_pair(packedPoint(p), std::uint32_t{0}));
        return it->second;
    };

    const auto pointCount = static_cast<std::uint32_t>(count);
    queue.next.assign(count * count, kCandidateQueueEnd);
    std::uint32_t previous = kCandidateQueueEnd;
    for (const PointPair& pair : pairsInOrder) {
        const std::uint32_t node = indexOf(pair.first) * pointCount + indexOf(pair.second);
        if (previous == kCandidateQueueEnd) {
            queue.head = node;
        } else {
            queue.next[previous] = node;
        }
        previous = node;
    }
    queue.remaining = pairsInOrder.size();
    return queue;
}

PointPair candidateAt(const CandidateQueue& queue, std::uint32_t node) {
    const auto count = static_cast<std::uint32_t>(queue.points.size());
    return PointPair{queue.points[node / count], queue.points[node % count]};
}

bool candidateQueueEmpty(const CandidateQueue& queue) { return queue.head == kCandidateQueueEnd; }

PointPair frontCandidate(const CandidateQueue& queue) {
    if (candidateQueueEmpty(queue)) throw std::out_of_range("front of an empty candidate queue");
    return candidateAt(queue, queue.head);
}

void popCandidate(CandidateQueue& queue) {
    if (candidateQueueEmpty(queue)) throw std::out_of_range("pop from an empty candidate queue");
    queue.head = queue.next[queue.head];
    --queue.remaining;
}
