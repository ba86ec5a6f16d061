/*
 * Weighs what a run will need against what it may use. The queue and run estimates add up bytes
 * and stop at UINT64_MAX where a sum would grow too large, while the queries ask the system for
 * physical memory, process limits and current use. A query that gets no answer returns 0, which
 * means unknown rather than nothing left. The two exception types keep the figures as fields and
 * also word them into their message through describeBytes.
 */
#include "prep/queue_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

std::uint64_t estimateCandidateQueueBytes(std::uint64_t distinctPoints, std::uint64_t generatorCount,
                                          std::uint64_t tableBudgetBytes) {
    // Computed in double so that absurd sizes cannot wrap around.
    const double pairs = static_cast<double>(distinctPoints) * static_cast<double>(distinctPoints);
    const double links = pairs * 4.0;
    const double buckets = pairs * 2.0 * 4.0;
    const double locations = static_cast<double>(distinctPoints + generatorCount);
    // With a budget of 1 GiB the cap takes over from 23171 locations on. Below it, 1000 points and
    // no generators give 4 MB of links, 8 MB of buckets and 2 MB of table, 14 MB in all.
    const double table = std::min(locations * locations * 2.0, static_cast<double>(tableBudgetBytes));
    const double total = links + buckets + table;
    // Converting a double beyond the 64-bit range is undefined, so totals close to 2^64 (about
    // 1.845e19) are cut off before the cast.
    if (total >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(total);
}

std::uint64_t coverageMapBytes(const CoverageMap& coverage) {
    // A set node holds a link, the point and its cached hash (24 bytes, 32
    // with the allocator's header); a map node a link, the key, the set and
    // the cached hash (80 bytes, 96 with the header). Buckets are pointers.
    std::uint64_t bytes = coverage.size() * 96 + coverage.bucket_count() * 8;
    // A set of 10 neighbours in 13 buckets adds 10 * 32 + 13 * 8 = 424 bytes.
    for (const auto& entry : coverage) bytes += entry.second.size() * 32 + entry.second.bucket_count() * 8;
    return bytes;
}

std::uint64_t estimateRunBytes(std::uint64_t heldBytes, std::uint64_t distinctPoints, std::uint64_t generatorCount,
                               std::uint64_t tableBudgetBytes) {
    // The process itself (code, libraries, thread stacks, allocator arenas)
    // takes some megabytes whatever the graph.
    constexpr std::uint64_t processBytes = std::uint64_t{24} << 20;
    const std::uint64_t queue = estimateCandidateQueueBytes(distinctPoints, generatorCount, tableBudgetBytes);
    // Both sums compare against the room left below UINT64_MAX before adding, because a wrapped
    // sum would look small and pass a limit check.
    const std::uint64_t held = heldBytes > UINT64_MAX - processBytes ? UINT64_MAX : heldBytes + processBytes;
    return queue > UINT64_MAX - held ? UINT64_MAX : queue + held;
}

std::uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Starts from the physical memory and lets each smaller soft limit replace it, so a limit above
// the machine's memory changes nothing. With 16 GiB of memory, a 4 GiB data limit and a 2 GiB
// address space limit, the result is 2 GiB with isAddressSpace set.
MemoryLimit usableMemory() {
    MemoryLimit limit{physicalMemoryBytes(), true, false};
    for (const int resource : {RLIMIT_DATA, RLIMIT_AS}) {
        rlimit set{};
        if (::getrlimit(resource, &set) != 0 || set.rlim_cur == RLIM_INFINITY) continue;
        const auto bytes = static_cast<std::uint64_t>(set.rlim_cur);
        if (limit.bytes == 0 || bytes < limit.bytes) limit = MemoryLimit{bytes, false, resource == RLIMIT_AS};
    }
    return limit;
}

unsigned threadsWithin(const MemoryLimit& limit, unsigned threads) {
    if (limit.isTheMachines || limit.bytes == 0) return threads;
    // A limit of 200 MiB gives 3 threads; below 64 MiB the division gives 0, which the maximum
    // raises to 1.
    const std::uint64_t fitting = std::max<std::uint64_t>(1, limit.bytes / (std::uint64_t{64} << 20));
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, fitting));
}

std::uint64_t processMemoryBytes(bool addressSpace) {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    // The kernel lists these counts in pages, with data sixth, so the fields between are read only
    // to reach it.
    const int read =
        std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library, &data);
    std::fclose(file);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (read != 6 || pageSize <= 0) return 0;
    return (addressSpace ? size : data) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t countDistinctPoints(const PointList& points) {
    std::vector<std::uint64_t> keys;
    keys.reserve(points.size());
    for (const Point& p : points) keys.push_back(packedPoint(p));
    // Sorting puts equal keys side by side, which std::unique needs to drop every repeat.
    std::sort(keys.begin(), keys.end());
    return static_cast<std::uint64_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

std::string describeBytes(std::uint64_t bytes) {
    char text[32];
    // 1536 MiB prints as "1.5 GiB" and 512 MiB as "512 MiB".
    const double gib = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
    if (gib >= 1.0) {
        std::snprintf(text, sizeof text, "%.1f GiB", gib);
    } else {
        std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

// The base class is initialised before the fields, so the message is built from the parameters.
IndexTooLarge::IndexTooLarge(std::uint64_t entries_, std::uint64_t neededBytes_, std::uint64_t availableBytes_,
                             bool limitIsTheMachines_)
    : TrelkError(ErrorKind::outOfMemory, "the graph's adjacency index would need about " + describeBytes(neededBytes_) +
                                             ", more than the " + describeBytes(availableBytes_) + " this run may use"),
      entries(entries_),
      neededBytes(neededBytes_),
      availableBytes(availableBytes_),
      limitIsTheMachines(limitIsTheMachines_) {}

QueueTooLarge::QueueTooLarge(std::uint64_t locations_, std::uint64_t neededBytes_, std::uint64_t availableBytes_)
    : TrelkError(ErrorKind::outOfMemory,
                 "this run, with its candidate pair queue for " + std::to_string(locations_) +
                     " candidate locations, would need about " + describeBytes(neededBytes_) +
                     ", more than this machine's " + describeBytes(availableBytes_) +
                     " of memory; a boundary file with fewer candidate locations needs far less"),
      locations(locations_),
      neededBytes(neededBytes_),
      availableBytes(availableBytes_) {}
