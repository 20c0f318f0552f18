#pragma once

#include "platform/Media/AssetWriter.h"

// Encoder quality of a video step; the app records at `high`.
enum class VideoQuality { low, normal, high };

// The video input's settings for a quality and a picture size.
platform::VideoOutputSettings outputSettings(VideoQuality quality, platform::VideoDimensions dimensions);
