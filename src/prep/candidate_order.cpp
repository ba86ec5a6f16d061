#include "prep/candidate_order.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/containers.h"
#include "model/hashing.h"

namespace {

std::uint64_t pointKey(const Point& p) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32)
           | static_cast<std::uint32_t>(p.y);
}

// The distinct points of the list, in the order of their first occurrence.
// Sorting by coordinates keeps this O(n log n) whatever the point hashes are.
std::vector<Point> distinctPoints(const PointList& sourceList) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
    keyed.reserve(sourceList.size());
    for (std::size_t i = 0; i < sourceList.size(); ++i) keyed.emplace_back(pointKey(sourceList[i]), i);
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
class OrderReplay {
public:
    OrderReplay(const std::vector<std::uint64_t>& pointHashes, std::vector<std::uint32_t>& next)
        : pointHashes_(pointHashes),
          pointCount_(static_cast<std::uint32_t>(pointHashes.size())),
          next_(next),
          buckets_(1, kEmptyBucket) {}

    // Inserts a node whose key is not in the table yet, as _M_insert_unique_node does.
    void insert(std::uint32_t node, std::uint64_t code) {
        const std::pair<bool, std::size_t> grow = policy_._M_need_rehash(bucketCount_, elementCount_, 1);
        if (grow.first) rehash(grow.second);
        insertBucketBegin(static_cast<std::size_t>(code % bucketCount_), node);
        ++elementCount_;
    }

    std::uint32_t head() const { return head_; }

private:
    std::uint64_t codeOf(std::uint32_t node) const {
        return pointHashes_[node / pointCount_] ^ pointHashes_[node % pointCount_];
    }

    // Links node after its bucket's before-node; into an empty bucket it goes
    // to the front of the whole list, and the bucket of the former front node
    // then starts after the new node.
    void insertBucketBegin(std::size_t bucket, std::uint32_t node) {
        const std::uint32_t before = buckets_[bucket];
        if (before == kEmptyBucket) {
            next_[node] = head_;
            head_ = node;
            if (next_[node] != kCandidateQueueEnd) buckets_[headBucket_] = node;
            buckets_[bucket] = kBeforeBegin;
            headBucket_ = bucket;
        } else if (before == kBeforeBegin) {
            // The front node is in this bucket, so no other bucket changes.
            next_[node] = head_;
            head_ = node;
        } else {
            next_[node] = next_[before];
            next_[before] = node;
        }
    }

    // Re-threads the list into bucketCount buckets, walking it front to back
    // and placing each node first in its new bucket (unique-key rehash).
    void rehash(std::size_t bucketCount) {
        // The old buckets play no part in the re-threading; free them first.
        std::vector<std::uint32_t>().swap(buckets_);
        buckets_.assign(bucketCount, kEmptyBucket);
        std::uint32_t node = head_;
        head_ = kCandidateQueueEnd;
        std::size_t frontBucket = 0;
        while (node != kCandidateQueueEnd) {
            const std::uint32_t following = next_[node];
            const std::size_t bucket = static_cast<std::size_t>(codeOf(node) % bucketCount);
            const std::uint32_t before = buckets_[bucket];
            if (before == kEmptyBucket) {
                next_[node] = head_;
                head_ = node;
                buckets_[bucket] = kBeforeBegin;
                if (next_[node] != kCandidateQueueEnd) buckets_[frontBucket] = node;
                frontBucket = bucket;
            } else if (before == kBeforeBegin) {
                next_[node] = head_;
                head_ = node;
            } else {
                next_[node] = next_[before];
                next_[before] = node;
            }
            node = following;
        }
        bucketCount_ = bucketCount;
        headBucket_ = frontBucket;
    }

    const std::vector<std::uint64_t>& pointHashes_;
    std::uint32_t pointCount_;
    std::vector<std::uint32_t>& next_;
    std::vector<std::uint32_t> buckets_;
    std::size_t bucketCount_ = 1;
    std::size_t elementCount_ = 0;
    std::uint32_t head_ = kCandidateQueueEnd;
    std::size_t headBucket_ = 0;  // bucket of the front node, valid while the list is not empty
    // The library's own growth policy; it keeps its next resize threshold.
    std::__detail::_Prime_rehash_policy policy_;
};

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
    OrderReplay replay(pointHashes, queue.next);
    const auto pointCount = static_cast<std::uint32_t>(count);
    std::uint32_t node = 0;
    for (std::uint32_t e = 0; e < pointCount; ++e) {
        for (std::uint32_t i = 0; i < pointCount; ++i, ++node) {
            replay.insert(node, pointHashes[e] ^ pointHashes[i]);
        }
    }
    queue.head = replay.head();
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
    CandidateQueue queue;
    queue.points = distinctPoints(sourceList);
    checkPointCount(queue.points.size());
    const std::size_t count = queue.points.size();
    if (count == 0) return queue;

    CandidatePairSet set;
    for (const Point& a : sourceList) {
        for (const Point& b : sourceList) set.insert(PointPair{a, b});
    }

    // Distinct index of each point, found by binary search on its coordinates.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> indexByKey;
    indexByKey.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        indexByKey.emplace_back(pointKey(queue.points[k]), static_cast<std::uint32_t>(k));
    }
    std::sort(indexByKey.begin(), indexByKey.end());
    const auto indexOf = [&indexByKey](const Point& p) {
        const auto it = std::lower_bound(indexByKey.begin(), indexByKey.end(),
                                         std::make_pair(pointKey(p), std::uint32_t{0}));
        return it->second;
    };

    const auto pointCount = static_cast<std::uint32_t>(count);
    queue.next.assign(count * count, kCandidateQueueEnd);
    std::uint32_t previous = kCandidateQueueEnd;
    for (const PointPair& pair : set) {
        const std::uint32_t node = indexOf(pair.first) * pointCount + indexOf(pair.second);
        if (previous == kCandidateQueueEnd) {
            queue.head = node;
        } else {
            queue.next[previous] = node;
        }
        previous = node;
    }
    queue.remaining = set.size();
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
