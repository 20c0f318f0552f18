#include "support/LargeAllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> watchedFrom{0};  // 0: no watch
std::atomic<int> largeCount{0};
std::atomic<std::size_t> largestSize{0};

void note(std::size_t size) {
    std::size_t threshold = watchedFrom.load(std::memory_order_relaxed);
    if (threshold != 0 && size >= threshold) {
        largeCount.fetch_add(1, std::memory_order_relaxed);
        std::size_t seen = largestSize.load(std::memory_order_relaxed);
        while (size > seen && !largestSize.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// AddressSanitizer and ThreadSanitizer own operator new (replacing it breaks
// AddressSanitizer's checks of matching new and delete, and ThreadSanitizer
// then sees the allocator's own bookkeeping as races); their allocator tells
// every allocation instead.
// Declared here: GCC ships no header for the sanitizer's allocator hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, std::size_t),
                                                         void (*onRelease)(const volatile void*));

namespace {

void noteAllocation(const volatile void*, std::size_t size) { note(size); }
void noteRelease(const volatile void*) {}

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease);

} // namespace
#else
namespace {

void* allocate(std::size_t size) {
    note(size);
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            throw std::bad_alloc();
        }
        handler();
    }
}

} // namespace

// The process's plain operator new and delete, counted while a watch lives.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif

namespace testing_support {

LargeAllocationWatch::LargeAllocationWatch(std::size_t threshold) {
    largeCount = 0;
    largestSize = 0;
    watchedFrom = threshold == 0 ? 1 : threshold;
}

LargeAllocationWatch::~LargeAllocationWatch() { watchedFrom = 0; }

int LargeAllocationWatch::count() const { return largeCount.load(); }

std::size_t LargeAllocationWatch::largest() const { return largestSize.load(); }

} // namespace testing_support
