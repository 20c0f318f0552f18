/*
 * Serves screen, window and screenshot requests for one X11 display through one connection shared
 * by a monitor reader, a window list and a screen grabber. Queries for screens, windows and icons
 * run on the caller's thread. Screenshots and their preparations go to one serial worker queue, so
 * they run one at a time in the order asked and their completions are called from that queue.
 * Destruction resets the worker and then the grabber before the remaining members, so queued work
 * still finds the grabber and connection alive.
 */
#include "platform/ScreenCapture/X11ScreenCapture.h"

#include "platform/Imaging/ImageScaler.h"
#include "platform/ScreenCapture/DesktopEntryIcon.h"
#include "platform/ScreenCapture/X11ScreenGrabber.h"
#include "platform/ScreenCapture/X11WindowIcon.h"
#include "platform/X11/X11Connection.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

ScreenshotAnswer failure(long code, std::string text) {
    return {std::nullopt, screenCaptureError(code, std::move(text))};
}

} // namespace

// Returns null when the display cannot be opened; an empty name passes nullptr to the open call.
std::shared_ptr<X11ScreenCapture> X11ScreenCapture::connect(const std::string& displayName) {
    auto connection = X11Connection::open(displayName.empty() ? nullptr : displayName.c_str());
    if (!connection) {
        return nullptr;
    }
    return std::shared_ptr<X11ScreenCapture>(new X11ScreenCapture(std::move(connection), displayName));
}

// The helpers hold a reference to *connection_, which relies on connection_ being declared, and so
// initialised, before them.
X11ScreenCapture::X11ScreenCapture(std::unique_ptr<X11Connection> connection, const std::string& displayName)
    : connection_(std::move(connection)),
      monitors_(std::make_unique<X11Monitors>(*connection_)),
      windows_(std::make_unique<X11WindowList>(*connection_)),
      grabber_(std::make_unique<X11ScreenGrabber>(*connection_, displayName)),
      worker_(std::make_unique<SerialQueue>("screen-capture")) {}

// Queued tasks reach grabber_ and connection_ through this, so the worker goes first.
X11ScreenCapture::~X11ScreenCapture() {
    worker_.reset();  // answers the screenshots already asked for
    // The grabber lets the server go of its shared memory before the
    // connection closes.
    grabber_.reset();
}

// ---- screens and displays -------------------------------------------------

std::vector<X11ScreenCapture::Monitor> X11ScreenCapture::monitors() { return monitors_->monitors(); }

double X11ScreenCapture::scale() { return monitors_->scale(); }

CoordinateSpace X11ScreenCapture::coordinateSpace() { return monitors_->coordinateSpace(); }

std::vector<Screen> X11ScreenCapture::screens() { return monitors_->screens(); }

// Picks the screen under the centre of the active window. With no active window, no geometry for
// it, or a centre that falls in a gap between monitors, it falls back to the first screen, the
// primary one. A window at root (1920, 0) sized 800×600 has its centre at (2320, 300), converted
// into the screens' frame space before the test.
std::optional<Screen> X11ScreenCapture::mainScreen() {
    auto all = screens();
    if (all.empty()) {
        return std::nullopt;
    }
    auto active = connection_->windowListProperty(connection_->root(), "_NET_ACTIVE_WINDOW");
    if (!active.empty() && active.front() != XCB_NONE) {
        if (auto area = connection_->rootGeometry(active.front())) {
            Point centre = coordinateSpace().appKitFromRoot(Point{area->x + area->width / 2, area->y + area->height / 2});
            for (const auto& screen : all) {
                if (screen.frame.contains(centre)) {
                    return screen;
                }
            }
        }
    }
    return all.front();
}

// ---- windows --------------------------------------------------------------

bool X11ScreenCapture::windowManagerRuns() { return windows_->windowManagerRuns(); }

std::vector<X11WindowInfo> X11ScreenCapture::windowsFrontToBack() {
    // The coordinate space is built anew on each call, so a monitor change between calls is taken
    // into account.
    return windows_->frontToBack(coordinateSpace(), connection_->rootRect());
}

ShareableContentAnswer X11ScreenCapture::shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) {
    // A lost connection answers with an error rather than empty lists.
    if (connection_->hasError()) {
        return {std::nullopt, screenCaptureError(ScreenCaptureErrorCode::noDisplayConnection, "the display connection is lost")};
    }
    ShareableContent content;
    auto all = monitors();
    CoordinateSpace space = monitors_->spaceFor(all, scale());
    for (const auto& monitor : all) {
        Rect frame = space.serverFromRoot(monitor.root);
        // Sizes are the server-space frame rounded to whole numbers, e.g. a width of 1439.6
        // becomes 1440.
        content.displays.push_back({monitor.displayID, static_cast<int>(std::lround(frame.width)),
                                    static_cast<int>(std::lround(frame.height)), frame});
    }
    for (auto& info : windowsFrontToBack()) {
        if ((excludeDesktopWindows && info.isDesktop) || (onScreenWindowsOnly && !info.window.isOnScreen)) {
            continue;
        }
        content.windows.push_back(std::move(info.window));
    }
    return {std::move(content), std::nullopt};
}

// nullopt means the connection is lost; an empty list means no window passed the filters.
std::optional<std::vector<WindowListEntry>> X11ScreenCapture::windowList(unsigned options) {
    if (connection_->hasError()) {
        return std::nullopt;
    }
    std::vector<WindowListEntry> entries;
    for (const auto& info : windowsFrontToBack()) {
        const ShareableWindow& window = info.window;
        if ((options & windowListOnScreenOnly) && !window.isOnScreen) {
            continue;
        }
        if ((options & windowListExcludeDesktopElements) && info.isDesktop) {
            continue;
        }
        WindowListEntry entry;
        entry.number = window.windowID;
        entry.ownerPID = info.pid;
        if (window.owningApplication) {
            entry.ownerName = window.owningApplication->applicationName;
        }
        entry.name = window.title;
        entry.layer = window.windowLayer;
        entry.bounds = WindowBoundsEntry{window.frame.x, window.frame.y, window.frame.width, window.frame.height};
        entry.isOnScreen = window.isOnScreen;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// When no image is read from the window, the answer carries a name looked up from the window's
// class instead; a window without a class has an empty string looked up.
WindowIcon X11ScreenCapture::windowIcon(std::uint32_t windowID, int pixelSize) {
    WindowIcon icon;
    icon.image = readNetWmIcon(*connection_, windowID, pixelSize);
    if (!icon.image) {
        icon.iconName = desktopEntryIconName(connection_->windowClass(windowID).value_or(""));
    }
    return icon;
}

// ---- screenshots ----------------------------------------------------------

ScreenshotAnswer X11ScreenCapture::grabRoot(const Rect& rootPixels) { return grabber_->grabRoot(rootPixels); }

ScreenshotAnswer X11ScreenCapture::grabWindow(std::uint32_t windowID) { return grabber_->grabWindow(windowID); }

bool X11ScreenCapture::compositingManagerRuns() { return grabber_->compositingManagerRuns(); }

// Runs on the worker through captureImage. A display source is matched by displayID against the
// current monitors. Its sourceRect is in points relative to the monitor, so it is multiplied by
// the scale, offset by the monitor's origin and clipped to the monitor. For a monitor at root
// (1920, 0, 2560, 1440) with scale 2, the part (100, 50, 400, 300) becomes (2120, 100, 800, 600).
ScreenshotAnswer X11ScreenCapture::takeScreenshot(const CaptureSource& source, const ScreenshotConfiguration& configuration) {
    if (connection_->hasError()) {
        return failure(ScreenCaptureErrorCode::noDisplayConnection, "the display connection is lost");
    }
    ScreenshotAnswer answer;
    if (source.kind == CaptureSource::Kind::display) {
        auto all = monitors();
        auto monitor = std::find_if(all.begin(), all.end(), [&](const Monitor& m) { return m.displayID == source.id; });
        if (monitor == all.end()) {
            return failure(ScreenCaptureErrorCode::noSuchDisplay, "no display " + std::to_string(source.id));
        }
        Rect area = monitor->root;
        if (configuration.sourceRect) {
            double factor = scale();
            const Rect& part = *configuration.sourceRect;
            area = Rect{monitor->root.x + part.x * factor, monitor->root.y + part.y * factor, part.width * factor,
                        part.height * factor}
                       .intersection(monitor->root);
            // This is reached only when the requested part lies wholly outside the monitor.
            if (area.isEmpty()) {
                return failure(ScreenCaptureErrorCode::emptyArea, "the area lies outside the display");
            }
        }
        answer = grabRoot(area);
    } else {
        answer = grabWindow(source.id);
    }
    // Scaling happens only when both sizes are positive; with either one zero, the grab keeps its
    // native size.
    if (answer.image && configuration.width > 0 && configuration.height > 0) {
        answer.image = scaleImage(*answer.image, configuration.width, configuration.height);
    }
    return answer;
}

// Queued, so it never blocks the caller. It sizes the grab for the whole root at 4 bytes a pixel,
// so 3840×2160 needs 33,177,600 bytes. When the grabber is not ready for that size, it does one
// full-root grab and throws the picture away.
void X11ScreenCapture::prepareScreenshots() {
    worker_->async([this] {
        if (connection_->hasError()) {
            return;
        }
        Rect root = connection_->rootRect();
        std::size_t needed = static_cast<std::size_t>(root.width) * static_cast<std::size_t>(root.height) * 4;
        if (grabber_->readyFor(needed)) {
            return;
        }
        // The server writes every page of the new segment and this process
        // reads them: both take their page faults now, not at the first click.
        try {
            grabRoot(root);
        } catch (const std::exception&) {
            // Nothing prepared; the first screenshot makes it.
        }
    });
}

// Queued behind earlier screenshots and skipped once the connection has failed.
void X11ScreenCapture::prepareWindow(std::uint32_t windowID) {
    worker_->async([this, windowID] {
        if (!connection_->hasError()) {
            grabber_->prepareWindow(windowID);
        }
    });
}

// Exceptions from the grab become grabFailed answers, so the completion is called exactly once for
// each request, on the worker queue.
void X11ScreenCapture::captureImage(const CaptureSource& source, const ScreenshotConfiguration& configuration,
                                    ScreenshotCompletion completion) {
    worker_->async([this, source, configuration, completion = std::move(completion)] {
        ScreenshotAnswer answer;
        try {
            answer = takeScreenshot(source, configuration);
        } catch (const std::exception& error) {
            answer = failure(ScreenCaptureErrorCode::grabFailed, error.what());
        }
        completion(std::move(answer));
    });
}

} // namespace platform
