/*
 * Builds the writer's error objects under the "AssetWriter" domain; an FFmpeg failure gets the
 * caller's words followed by the library's own text for the code.
 */
#include "platform/Media/AssetWriterError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform {

ErrorObject assetWriterError(long code, const std::string& description) {
    return ErrorObject{"AssetWriter", code, description, {}};
}

ErrorObject ffmpegError(int code, const std::string& what) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return assetWriterError(code, what + ": " + text);
}

} // namespace platform
