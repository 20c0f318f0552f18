#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Bytes as the app passes them around: stored values, request and answer
// bodies, image and video payloads.
using Data = std::vector<std::uint8_t>;

}  // namespace platform
