#include "prep/candidate_order.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/containers.h"
#include "model/hashing.h"
#include "model/point_index_table.h"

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
        throw std::length_error("too many distinct points for the candidate queue: " + std::to_string(count) +
                                " (at most " + std::to_string(kMaxCandidateQueuePoints) + ")");
    }
}

#ifdef __GLIBCXX__

// Bucket entries: the node before the bucket's first node, the list's
// before-begin sentinel, or nothing. Node indices stay below both sentinels
// because at most 65535 * 65535 nodes exist.
constexpr std::uint32_t kBeforeBegin = 0xFFFFFFFEu;
constexpr std::uint32_t kEmptyBucket = 0xFFFFFFFFu;

// The bucket entries. A dense array has one per bucket; but when the pair
// hashes take few distinct values (points on a grid of small coordinates give
// a few hundred), only that many buckets are ever used, and a small
// open-addressing table of just those saves the array of millions.
struct BucketStore {
    bool sparse = false;
    LargeVector<std::uint32_t> dense = LargeVector<std::uint32_t>(1, kEmptyBucket);
    std::vector<std::uint64_t> keys;  // bucket index + 1; 0 marks an empty slot
    std::vector<std::uint32_t> values;
};

std::uint32_t bucketEntry(const BucketStore& store, std::size_t bucket) {
    if (!store.sparse) return store.dense[bucket];
    const std::size_t mask = store.keys.size() - 1;
    for (std::size_t at = mixedKey(bucket) & mask;; at = (at + 1) & mask) {
        if (store.keys[at] == 0) return kEmptyBucket;
        if (store.keys[at] == bucket + 1) return store.values[at];
    }
}

void setBucketEntry(BucketStore& store, std::size_t bucket, std::uint32_t entry) {
    if (!store.sparse) {
        store.dense[bucket] = entry;
        return;
    }
    const std::size_t mask = store.keys.size() - 1;
    std::size_t at = mixedKey(bucket) & mask;
    while (store.keys[at] != 0 && store.keys[at] != bucket + 1) at = (at + 1) & mask;
    store.keys[at] = bucket + 1;
    store.values[at] = entry;
}

// Every bucket empty, bucketCount of them.
void resetBuckets(BucketStore& store, std::size_t bucketCount) {
    if (store.sparse) {
        std::fill(store.keys.begin(), store.keys.end(), 0);
        return;
    }
    // The old buckets play no part in the re-threading; free them first.
    LargeVector<std::uint32_t>().swap(store.dense);
    store.dense.assign(bucketCount, kEmptyBucket);
}

// Chooses the sparse store when the distinct pair hashes are few: they are
// the XORs of two point hashes, so with h distinct point hashes there are at
// most h * h of them.
void chooseBucketStore(BucketStore& store, const std::vector<std::uint64_t>& pointHashes) {
    std::vector<std::uint64_t> hashes(pointHashes);
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    if (hashes.size() > 2048) return;
    std::vector<std::uint64_t> codes;
    codes.reserve(hashes.size() * hashes.size());
    for (const std::uint64_t a : hashes) {
        for (const std::uint64_t b : hashes) codes.push_back(a ^ b);
    }
    std::sort(codes.begin(), codes.end());
    const auto distinct = static_cast<std::size_t>(std::unique(codes.begin(), codes.end()) - codes.begin());
    const std::uint64_t pairs = static_cast<std::uint64_t>(pointHashes.size()) * pointHashes.size();
    if (distinct * 16 > pairs) return;
    std::size_t capacity = 16;
    while (capacity < 2 * distinct) capacity *= 2;
    store.sparse = true;
    store.keys.assign(capacity, 0);
    store.values.assign(capacity, kEmptyBucket);
    LargeVector<std::uint32_t>().swap(store.dense);
}

// A singly linked list threaded through buckets, as the standard library's
// hash table keeps it with unique keys. Each bucket names the node before its
// first node, so a bucket's nodes are contiguous in the list.
struct ReplayTable {
    const std::vector<std::uint64_t>* pointHashes = nullptr;
    std::uint32_t pointCount = 0;
    LargeVector<std::uint32_t>* next = nullptr;
    BucketStore buckets;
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
    LargeVector<std::uint32_t>& next = *table.next;
    const std::uint32_t before = bucketEntry(table.buckets, bucket);
    if (before == kEmptyBucket) {
        next[node] = table.head;
        table.head = node;
        if (next[node] != kCandidateQueueEnd) setBucketEntry(table.buckets, table.headBucket, node);
        setBucketEntry(table.buckets, bucket, kBeforeBegin);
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
    resetBuckets(table.buckets, bucketCount);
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
    chooseBucketStore(table.buckets, pointHashes);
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
        const auto it =
            std::lower_bound(indexByKey.begin(), indexByKey.end(), std::make_pair(packedPoint(p), std::uint32_t{0}));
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
