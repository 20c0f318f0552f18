/*
 * Maps a quality to the video input's settings: always H.264 at the given picture size, with
 * compression chosen by quality.
 */
#include "Services/CaptureScreen/StreamOutput/VideoQuality.h"

platform::VideoOutputSettings outputSettings(VideoQuality quality, platform::VideoDimensions dimensions) {
    platform::VideoCompressionProperties compression;
    // Each step up doubles the first compression value (1.5, 3 and 6 million) and moves from the
    // baseline H.264 profile to the main and then the high one.
    switch (quality) {
    case VideoQuality::low:
        compression = {1'500'000, platform::H264ProfileLevel::baselineAutoLevel};
        break;
    case VideoQuality::normal:
        compression = {3'000'000, platform::H264ProfileLevel::mainAutoLevel};
        break;
    case VideoQuality::high:
        compression = {6'000'000, platform::H264ProfileLevel::highAutoLevel};
        break;
    }
    return {platform::VideoCodec::h264, dimensions.width, dimensions.height, compression};
}
