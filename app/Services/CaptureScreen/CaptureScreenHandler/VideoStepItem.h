#pragma once

#include <cstdint>
#include <vector>

// One finished video step: the whole MP4 file and what the upload sends with it.
struct VideoStepItem {
    std::vector<std::uint8_t> data;
    std::int64_t eventStep = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};
