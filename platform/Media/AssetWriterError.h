#pragma once

#include "platform/Reporter/ErrorObject.h"

#include <string>

namespace platform {

// The errors of the writer and its two stages, all in the writer's domain.
ErrorObject assetWriterError(long code, const std::string& description);
// An FFmpeg failure: what was being done and FFmpeg's own text for the code.
ErrorObject ffmpegError(int code, const std::string& what);

} // namespace platform
