/*
 * Serves tests a scripted desktop. Setters store screens, content, the window list, queued
 * screenshot answers, per-source colours and icons, and the ScreenCapture calls read them back,
 * each under one mutex so test threads and code threads may interleave. Every screenshot request
 * is recorded before it is answered, so requests() shows what the code under test asked for even
 * when a queued answer is used. Queued answers are used first, in order. After they run out,
 * takeScreenshot sizes a solid image from the configuration or from the scripted source.
 */
#include "platform/ScreenCapture/FakeScreenCapture.h"

#include "platform/Dispatch/Dispatch.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::vector<Screen> FakeScreenCapture::screens() {
    std::lock_guard lock(mutex_);
    return screens_;
}

std::optional<Screen> FakeScreenCapture::mainScreen() {
    std::lock_guard lock(mutex_);
    // With no index set, the first screen is main. An index past the end, or no screens at all,
    // gives none: for example, index 2 with two screens.
    std::size_t index = mainIndex_.value_or(0);
    if (index >= screens_.size()) {
        return std::nullopt;
    }
    return screens_[index];
}

CoordinateSpace FakeScreenCapture::coordinateSpace() {
    std::lock_guard lock(mutex_);
    if (space_) {
        return *space_;
    }
    if (screens_.empty()) {
        return {};
    }
    const Screen& primary = screens_.front();
    double scale = primary.backingScaleFactor;
    // Derived from the first screen: a 1440×900 point frame at scale 2 gives a 2880×1800 rectangle
    // at the origin, with scale 2.
    return CoordinateSpace({0, 0, primary.frame.width * scale, primary.frame.height * scale}, scale);
}

ShareableContentAnswer FakeScreenCapture::shareableContent(bool, bool onScreenWindowsOnly) {
    std::lock_guard lock(mutex_);
    ShareableContentAnswer answer = content_;
    // The first flag is ignored. The on-screen filter works on a copy, so the scripted content
    // keeps its off-screen windows for later calls.
    if (answer.content && onScreenWindowsOnly) {
        auto& windows = answer.content->windows;
        windows.erase(std::remove_if(windows.begin(), windows.end(), [](const auto& w) { return !w.isOnScreen; }),
                      windows.end());
    }
    return answer;
}

std::optional<std::vector<WindowListEntry>> FakeScreenCapture::windowList(unsigned options) {
    std::lock_guard lock(mutex_);
    // The list is returned unfiltered when it is none or the option bit is clear. When filtering,
    // entries with no isOnScreen key count as on screen.
    if (!windowList_ || !(options & windowListOnScreenOnly)) {
        return windowList_;
    }
    std::vector<WindowListEntry> onScreen;
    for (const auto& entry : *windowList_) {
        if (entry.isOnScreen.value_or(true)) {
            onScreen.push_back(entry);
        }
    }
    return onScreen;
}

ScreenshotAnswer FakeScreenCapture::takeScreenshot(const CaptureSource& source,
                                                   const ScreenshotConfiguration& configuration) {
    std::lock_guard lock(mutex_);
    // Recorded before any answer, including queued answers and failures.
    requests_.push_back({source, configuration});
    if (!scripted_.empty()) {
        ScreenshotAnswer answer = std::move(scripted_.front());
        scripted_.pop_front();
        return answer;
    }
    int width = configuration.width;
    int height = configuration.height;
    // If either dimension is zero or negative, both are recomputed from the source's own size
    // times the first screen's scale (1.0 without screens). For example, an 800×600 window at
    // scale 1.5 gives 1200×900. An unknown source keeps an empty frame and fails below.
    if (width <= 0 || height <= 0) {
        Rect frame;
        double scale = 1.0;
        if (content_.content) {
            for (const auto& display : content_.content->displays) {
                // Matches do not stop the loop, so the last display or window with the id decides
                // the frame.
                if (source.kind == CaptureSource::Kind::display && display.displayID == source.id) {
                    frame = configuration.sourceRect.value_or(Rect{0, 0, double(display.width), double(display.height)});
                }
            }
            for (const auto& window : content_.content->windows) {
                if (source.kind == CaptureSource::Kind::window && window.windowID == source.id) {
                    frame = window.frame;
                }
            }
        }
        if (!screens_.empty()) {
            scale = screens_.front().backingScaleFactor;
        }
        width = static_cast<int>(std::lround(frame.width * scale));
        height = static_cast<int>(std::lround(frame.height * scale));
    }
    if (width <= 0 || height <= 0) {
        return {std::nullopt, screenCaptureError(ScreenCaptureErrorCode::emptyArea, "nothing to capture")};
    }
    // This fallback applies unless a colour was set for the source. Every entry is scanned, so the
    // newest setSourceColour for a source wins.
    std::uint32_t colour = 0xFF808080u;
    for (const auto& [key, value] : colours_) {
        if (key == source) {
            colour = value;
        }
    }
    return {solidImage(width, height, colour), std::nullopt};
}

void FakeScreenCapture::captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                                     ScreenshotCompletion completion) {
    // The screenshot is taken and recorded now, on the calling thread. Only the completion waits
    // for the pool.
    Dispatch::pool().async([answer = takeScreenshot(source, configuration), completion = std::move(completion)] {
        completion(answer);
    });
}

void FakeScreenCapture::setScreens(std::vector<Screen> screens) {
    std::lock_guard lock(mutex_);
    screens_ = std::move(screens);
}

void FakeScreenCapture::setMainScreenIndex(std::optional<std::size_t> index) {
    std::lock_guard lock(mutex_);
    mainIndex_ = index;
}

void FakeScreenCapture::setCoordinateSpace(CoordinateSpace space) {
    std::lock_guard lock(mutex_);
    space_ = space;
}

void FakeScreenCapture::setContent(ShareableContentAnswer answer) {
    std::lock_guard lock(mutex_);
    content_ = std::move(answer);
}

void FakeScreenCapture::setWindowList(std::optional<std::vector<WindowListEntry>> entries) {
    std::lock_guard lock(mutex_);
    windowList_ = std::move(entries);
}

void FakeScreenCapture::queueScreenshotAnswer(ScreenshotAnswer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

void FakeScreenCapture::setSourceColour(const CaptureSource& source, std::uint32_t argb) {
    std::lock_guard lock(mutex_);
    // Appends rather than replaces. takeScreenshot lets the newest entry for a source win.
    colours_.emplace_back(source, argb);
}

std::vector<FakeScreenCapture::Request> FakeScreenCapture::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Image FakeScreenCapture::solidImage(int width, int height, std::uint32_t argb) {
    Image image(width, height);
    image.fill(argb);
    return image;
}

WindowIcon FakeScreenCapture::windowIcon(std::uint32_t windowID, int) {
    std::lock_guard lock(mutex_);
    // Returns the first match, so the earliest setWindowIcon for a window is the one answered.
    for (const auto& [id, icon] : icons_) {
        if (id == windowID) {
            return icon;
        }
    }
    return {};
}

void FakeScreenCapture::setWindowIcon(std::uint32_t windowID, WindowIcon icon) {
    std::lock_guard lock(mutex_);
    icons_.emplace_back(windowID, std::move(icon));
}

} // namespace platform
