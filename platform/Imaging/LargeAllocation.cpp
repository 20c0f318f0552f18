/*
 * Blocks under 2 MiB come from malloc. Larger ones are anonymous private mappings rounded up to
 * whole 2 MiB units, started on a 2 MiB boundary and advised for huge pages. freeLarge recomputes
 * the mapped size from the byte count, so it must get the count allocateLarge got.
 */
#include "platform/Imaging/LargeAllocation.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace platform {

namespace {

constexpr std::size_t hugePage = 2 * 1024 * 1024;

bool isMapped(std::size_t bytes) { return bytes >= hugePage; }

// Rounds up to whole huge pages: 3 MiB maps 4 MiB.
std::size_t mappedSize(std::size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }

} // namespace

void* allocateLarge(std::size_t bytes) {
    if (!isMapped(bytes)) {
        // A zero request asks for one byte, so a null return means only failure.
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    // One huge page more than needed, so that an aligned start lies inside;
    // the ends outside the block go back at once.
    const std::size_t size = mappedSize(bytes);
    void* mapped = ::mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* start = static_cast<std::uint8_t*>(mapped);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(start) % hugePage;
    // head + tail always equals one huge page, so exactly `size` bytes stay mapped. A start 0.5
    // MiB past a boundary gives a head of 1.5 MiB and a tail of 0.5 MiB.
    const std::size_t head = misalignment == 0 ? 0 : hugePage - misalignment;
    std::uint8_t* block = start + head;
    if (head > 0) {
        ::munmap(start, head);
    }
    if (const std::size_t tail = hugePage - head; tail > 0) {
        ::munmap(block + size, tail);
    }
    ::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void freeLarge(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) {
        return;
    }
    if (isMapped(bytes)) {
        ::munmap(memory, mappedSize(bytes));
    } else {
        std::free(memory);
    }
}

} // namespace platform
