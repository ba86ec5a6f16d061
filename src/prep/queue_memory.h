// Estimates the memory the candidate pair queue needs, to refuse a run that cannot fit.
#pragma once

#include <cstdint>
#include <string>

#include "model/containers.h"
#include "model/error.h"
#include "model/records.h"

// Default budget for the search's full table of overlap counts between locations.
inline constexpr std::uint64_t overlapTableBudgetBytes = std::uint64_t{1} << 30;

// Bytes needed to build the queue for distinctPoints candidate locations and
// search it: 32-bit links for every pair, the bucket array of the build (up
// to twice the pair count at a load factor of 1), and the table of overlap
// counts between locations (2 bytes a pair, at most tableBudgetBytes).
std::uint64_t estimateCandidateQueueBytes(std::uint64_t distinctPoints, std::uint64_t generatorCount,
                                          std::uint64_t tableBudgetBytes);

// Bytes the coverage map holds: its nodes and bucket arrays, and those of every set.
std::uint64_t coverageMapBytes(const CoverageMap& coverage);

// Bytes the whole run needs from the queue build on: what it already holds
// (the adjacency index, the coverage map) plus the queue and search estimate
// above. Saturates instead of wrapping.
std::uint64_t estimateRunBytes(std::uint64_t heldBytes, std::uint64_t distinctPoints, std::uint64_t generatorCount,
                               std::uint64_t tableBudgetBytes);

// The machine's physical memory in bytes, or 0 when it cannot be told.
std::uint64_t physicalMemoryBytes();

// The memory this process may use: the machine's physical memory, or less
// when a limit on the process's data or address space is set (ulimit -d,
// ulimit -v). 0 when neither can be told.
struct MemoryLimit {
    std::uint64_t bytes = 0;
    bool isTheMachines = true;    // false: a limit set on the process
    bool isAddressSpace = false;  // the limit is on the address space, not the data
};
MemoryLimit usableMemory();

// The threads a run may start under that limit: each one's stack, allocator
// arena and reading buffers count against a limit set on the process (tens of
// MiB each, whatever the graph), so a tight limit on a machine of many cores
// gets one thread per 64 MiB of it, at least one. The answer never depends on
// the thread count, only the time does.
unsigned threadsWithin(const MemoryLimit& limit, unsigned threads);

// What the process holds now as the kernel counts it against a limit: its
// address space, or its data (private writable mappings, untouched pages
// included). 0 when it cannot be told.
std::uint64_t processMemoryBytes(bool addressSpace);

// Thrown while the graph is read when its adjacency index would need more
// memory than the run may use.
struct IndexTooLarge : TrelkError {
    IndexTooLarge(std::uint64_t entries, std::uint64_t neededBytes, std::uint64_t availableBytes,
                  bool limitIsTheMachines);
    std::uint64_t entries = 0;  // rows held when the estimate passed the limit
    std::uint64_t neededBytes = 0;
    std::uint64_t availableBytes = 0;
    bool limitIsTheMachines = true;
};

// Thrown when the queue would need more memory than the machine has.
struct QueueTooLarge : TrelkError {
    QueueTooLarge(std::uint64_t locations, std::uint64_t neededBytes, std::uint64_t availableBytes);
    std::uint64_t locations = 0;
    std::uint64_t neededBytes = 0;
    std::uint64_t availableBytes = 0;
};

// The number of distinct points in the list.
std::uint64_t countDistinctPoints(const PointList& points);

// "12.3 GiB"-style size for messages.
std::string describeBytes(std::uint64_t bytes);
