#pragma once

#include "platform/Shared/SharedData.h"

#include <cstdint>

// One finished video step: the whole MP4 file and what the upload sends with
// it. Copies share the file's bytes (often the open step file itself), so an
// item may be passed around and queued freely.
struct VideoStepItem {
    platform::SharedData data;
    std::int64_t eventStep = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};
