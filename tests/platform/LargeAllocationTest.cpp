#include "platform/Imaging/Image.h"
#include "platform/Imaging/LargeAllocation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t hugePage = 2u << 20;

// Whether any page of the range is still mapped in this process.
bool anyPageMapped(const void* memory, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t offset = 0; offset < bytes; offset += page) {
        // mincore answers ENOMEM for a range that is not mapped at all.
        unsigned char resident = 0;
        if (::mincore(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(memory)) + offset, page,
                      &resident) == 0 || errno != ENOMEM) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(LargeAllocationTest, BlocksOfEverySizeHoldTheirBytesUntilFreed) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, hugePage - 1, hugePage, hugePage + 1,
                              std::size_t{1920} * 1080 * 4}) {
        SCOPED_TRACE(bytes);
        auto block = platform::allocateLargeArray<std::uint8_t>(bytes);
        ASSERT_NE(block.get(), nullptr);
        if (bytes > 0) {
            std::memset(block.get(), 0xA5, bytes);
            EXPECT_EQ(block[0], 0xA5);
            EXPECT_EQ(block[bytes - 1], 0xA5);
        }
    }
}

TEST(LargeAllocationTest, APictureSizedBlockIsAlignedToAHugePageAndUnmappedWhenFreed) {
    // Picture-sized blocks freed after a recording must go back to the
    // system, not stay in the heap (where huge pages asked for them would
    // keep the freed memory resident). Several in a row, as the frames and
    // planes of one click come and go: none may come from the heap.
    const std::size_t bytes = std::size_t{1920} * 1080 * 4;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        void* memory = platform::allocateLarge(bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % hugePage, 0u);
        std::memset(memory, round, bytes);
        platform::freeLarge(memory, bytes);
        EXPECT_FALSE(anyPageMapped(memory, bytes));
    }
}

TEST(LargeAllocationTest, AnImageLetsGoOfItsPixelsWithItsLastCopy) {
    const std::uint8_t* pixels = nullptr;
    {
        platform::Image image(1920, 1080);
        pixels = image.data();
        platform::Image copy = image;
        image = platform::Image();
        EXPECT_EQ(copy.pixel(1919, 1079), 0xFF000000u);
        EXPECT_TRUE(anyPageMapped(pixels, 1920u * 1080 * 4));
    }
    EXPECT_FALSE(anyPageMapped(pixels, 1920u * 1080 * 4));
}
