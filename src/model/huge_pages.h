// An allocator that asks the kernel to back large buffers with 2 MiB pages.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

// Large tables read at random (the candidate queue's links, the overlap
// counts, the adjacency columns) cost a page fault per 4 KiB when first
// touched and a TLB miss on most later reads. On 2 MiB pages both drop by a
// factor of up to 512. Where the kernel offers such pages only on request
// (transparent huge pages set to "madvise"), the request is made here;
// elsewhere the advice is harmless.
inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

inline void* allocateLarge(std::size_t bytes) {
    if (bytes < hugePageBytes) {
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr) throw std::bad_alloc();
        return memory;
    }
    const std::size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    void* memory = std::aligned_alloc(hugePageBytes, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

template <typename T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(allocateLarge(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }
};

template <typename T, typename U>
bool operator==(const HugePageAllocator<T>&, const HugePageAllocator<U>&) {
    return true;
}

template <typename T>
using LargeVector = std::vector<T, HugePageAllocator<T>>;
