#pragma once

#include "platform/ScreenCapture/CaptureStream.h"

#include <string>

namespace platform {

// Capture streams of an X11 display. Each running stream has a grab thread
// with its own connection that grabs the source's area of the root window at
// a fixed rate (MIT-SHM when X11PixelReader::sharedMemoryAllowed, as for
// screenshots), scales it to the configured size when that differs, and
// queues it for the stream's output.
// A tick where nothing was drawn in the source's area (the X DAMAGE extension
// tells) grabs nothing: its sample repeats the last picture
// (PixelBuffer::repeating), so the time line goes on at the stream's rate
// while an encoder has nothing new to encode. A grab equal to the last picture
// is sent as a repeat too; once a second a still area is grabbed and compared
// anyway.
// A display is placed through the screen capture's displays and coordinate
// space; a window (its X11 id) through the server. When the window or the
// display goes away, or the connection breaks, the stream stops and tells its
// stop handler.
class X11CaptureStreams : public CaptureStreams {
public:
    // `displayName` empty: $DISPLAY. `capture` places display sources; null:
    // the process's shared screen capture at the time a stream starts.
    explicit X11CaptureStreams(std::string displayName = {}, std::shared_ptr<ScreenCapture> capture = nullptr);

    std::shared_ptr<CaptureStream> makeStream(const CaptureSource& source, const StreamConfiguration& configuration,
                                              StreamStopHandler stopHandler) override;

private:
    std::string displayName_;
    std::shared_ptr<ScreenCapture> capture_;
};

} // namespace platform
