#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace platform {

// Memory for whole pictures and planes. Blocks of a few megabytes are
// aligned to and backed by huge pages where the kernel allows it, so filling
// a fresh picture does not take a page fault every 4 KiB. Contents are unset.
void* allocateLarge(std::size_t bytes);

struct LargeFree {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using LargeArray = std::unique_ptr<T[], LargeFree>;

template <typename T>
LargeArray<T> allocateLargeArray(std::size_t count) {
    return LargeArray<T>(static_cast<T*>(allocateLarge(count * sizeof(T))));
}

} // namespace platform
