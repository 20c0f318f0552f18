/*
 * Hands out pixel blocks, reusing a block only the pool holds before making a new one, up to the
 * limit.
 */
#include "platform/ScreenCapture/PixelBlockPool.h"

namespace platform {

std::shared_ptr<PixelBlockPool::Block> PixelBlockPool::take(std::size_t size) {
    for (auto& block : blocks_) {
        // A use count of 1 means only the pool holds it. A reused block of the same size keeps its
        // old bytes.
        if (block.use_count() == 1) {
            if (block->bytes.size() != size) {
                block->bytes.assign(size, 0);
            }
            return block;
        }
    }
    if (static_cast<int>(blocks_.size()) >= limit_) {
        return nullptr;
    }
    auto block = std::make_shared<Block>();
    block->bytes.assign(size, 0);
    blocks_.push_back(block);
    return block;
}

} // namespace platform
