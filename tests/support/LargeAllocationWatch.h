#pragma once

#include <cstddef>

namespace testing_support {

// Counts the allocations through operator new (under a sanitizer: every
// allocation) of at least `threshold` bytes,
// on any thread, while it lives: a test can show that large bytes were
// shared rather than copied. One watch at a time.
class LargeAllocationWatch {
public:
    explicit LargeAllocationWatch(std::size_t threshold);
    ~LargeAllocationWatch();
    LargeAllocationWatch(const LargeAllocationWatch&) = delete;
    LargeAllocationWatch& operator=(const LargeAllocationWatch&) = delete;

    int count() const;
    std::size_t largest() const;
};

} // namespace testing_support
