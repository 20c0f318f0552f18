#pragma once

#include "platform/Media/SampleBuffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace testing_support {

// What libavformat and the H.264 decoder make of a video file.
struct VideoProbe {
    std::string codec;    // "h264"
    std::string profile;  // "High", "Main", "Constrained Baseline", ...
    int level = 0;        // 40 for level 4.0
    int width = 0;
    int height = 0;
    int packets = 0;          // video packets in the file
    int decodedFrames = 0;    // frames the decoder gave back
    double durationSeconds = 0;
    // Per decoded frame, in presentation order: its time in seconds and the
    // luma at the picture's centre.
    std::vector<double> frameSeconds;
    std::vector<int> centreLuma;
};

// Reads the whole file back and decodes every frame; nothing when it does not
// open as a media file with a video track. `eachFrame` (optional) sees every
// decoded picture, in order.
std::optional<VideoProbe> probeVideo(const std::filesystem::path& file,
                                     const std::function<void(const AVFrame&)>& eachFrame = {});

// A BGRA frame whose picture moves with `index` (a gradient and a bar).
std::shared_ptr<platform::PixelBuffer> syntheticFrame(int width, int height, int index);

} // namespace testing_support
