#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Memory for whole pictures and planes. A block of a few megabytes is a
// mapping of its own, aligned to and backed by huge pages where the kernel
// allows it, so filling a fresh picture does not take a page fault every
// 4 KiB, and freeing it hands it back to the system at once. (Huge pages are
// never asked for on memory the heap allocator hands out: the request would
// outlive the block, and the kernel would keep refilling the freed heap
// around it with whole huge pages, memory the process then keeps for good.)
// Contents are unset. Smaller blocks come from the heap.
void* allocateLarge(std::size_t bytes);
// Frees a block of allocateLarge; `bytes` is the size it was asked for.
void freeLarge(void* memory, std::size_t bytes) noexcept;

struct LargeFree {
    std::size_t bytes = 0;
    void operator()(void* memory) const noexcept { freeLarge(memory, bytes); }
};

template <typename T>
using LargeArray = std::unique_ptr<T[], LargeFree>;

template <typename T>
LargeArray<T> allocateLargeArray(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    return LargeArray<T>(static_cast<T*>(allocateLarge(bytes)), LargeFree{bytes});
}

} // namespace platform
