#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Pixel memory that frames share out; a block is free again once no frame
// holds it. At most `limit` blocks exist at once, so a stream's frames cannot
// pile up beyond what its consumers may hold. One thread at a time.
class PixelBlockPool {
public:
    struct Block {
        std::vector<std::uint8_t> bytes;
    };

    explicit PixelBlockPool(int limit) : limit_(limit) {}

    // A block of `size` bytes no one else holds (zeroed when it had to be
    // resized or made); null when all `limit` blocks are held.
    std::shared_ptr<Block> take(std::size_t size);

private:
    int limit_;
    std::vector<std::shared_ptr<Block>> blocks_;
};

} // namespace platform
