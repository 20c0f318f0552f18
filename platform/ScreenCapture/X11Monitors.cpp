/*
 * Reads the X server's monitor layout and the desktop's scale each time it is asked and turns them
 * into Screen records and a CoordinateSpace. The constructor checks once whether the server offers
 * RandR 1.5. monitors() then asks for the active monitors, falls back to one monitor covering the
 * whole root, and puts the primary first. spaceFor anchors the space at the first monitor of the
 * list it gets, so screens() and coordinateSpace() pass it the order monitors() returns.
 */
#include "platform/ScreenCapture/X11Monitors.h"

#include "platform/X11/X11Connection.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace platform {

X11Monitors::X11Monitors(X11Connection& connection) : connection_(connection) {
    xcb_connection_t* c = connection_.get();
    // Asks for 1.5 and gets back the version the server supports; when the request fails,
    // hasRandr15_ stays false and monitors() always uses the whole-root fallback.
    if (auto version = xcbReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr))) {
        // For example, 1.6 and 2.0 count, while 1.4 does not.
        hasRandr15_ = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
    }
}

double X11Monitors::scale() {
    auto resources = connection_.textProperty(connection_.root(), connection_.atom("RESOURCE_MANAGER"), XCB_ATOM_STRING);
    if (!resources) {
        return 1.0;
    }
    std::istringstream lines(*resources);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 is a prefix test. For "Xft.dpi:\t144", strtod skips the tab after
        // the 8 characters and gives 144, so the scale is 1.5; 192 gives 2.0, and 24 gives 0.25,
        // clamped up to 0.5.
        if (line.rfind("Xft.dpi:", 0) == 0) {
            double dpi = std::strtod(line.c_str() + 8, nullptr);
            // An unparsable value (strtod gives 0), zero, a negative, NaN or infinity skips to the
            // next line, so the first valid Xft.dpi line wins.
            if (std::isfinite(dpi) && dpi > 0) {
                // Any client may set this value: keep the scale to a sane range
                // so sizes derived from it stay representable.
                return std::clamp(dpi / 96.0, 0.5, 8.0);
            }
        }
    }
    return 1.0;
}

std::vector<X11Monitor> X11Monitors::monitors() {
    xcb_connection_t* c = connection_.get();
    std::vector<X11Monitor> result;
    if (hasRandr15_) {
        // The final 1 asks for active monitors only.
        auto answer = xcbReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_.root(), 1), nullptr));
        if (answer) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                X11Monitor monitor;
                monitor.name = connection_.atomName(info->name);
                // A monitor takes the number of its first output; one defined
                // without outputs is known by its name's atom.
                monitor.displayID = info->nOutput > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
                monitor.primary = info->primary != 0;
                monitor.root = {double(info->x), double(info->y), double(info->width), double(info->height)};
                monitor.millimetresWide = info->width_in_millimeters;
                // Monitors of zero width or height are left out.
                if (info->width > 0 && info->height > 0) {
                    result.push_back(monitor);
                }
            }
        }
    }
    // This is reached without RandR 1.5, when the request fails, or when every monitor had a zero
    // size: one primary monitor named "screen" whose number is the root window's id, covering the
    // root, with no physical width.
    if (result.empty()) {
        result.push_back({"screen", connection_.root(), true, connection_.rootRect(), 0});
    }
    // The primary monitor leads; without one marked, the one at the root's
    // origin, else the first listed.
    auto primary = std::find_if(result.begin(), result.end(), [](const X11Monitor& m) { return m.primary; });
    if (primary == result.end()) {
        primary = std::find_if(result.begin(), result.end(), [](const X11Monitor& m) { return m.root.x == 0 && m.root.y == 0; });
    }
    if (primary != result.end()) {
        // rotate moves only the chosen monitor to the front and keeps the others in order: [A, B,
        // P, C] becomes [P, A, B, C].
        std::rotate(result.begin(), primary, primary + 1);
    }
    return result;
}

CoordinateSpace X11Monitors::spaceFor(const std::vector<X11Monitor>& monitors, double scale) const {
    const xcb_screen_t& screen = connection_.screen();
    Rect setupRoot{0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)};
    // monitors() never returns an empty list, so the setup size of the screen is used only for an
    // empty list a caller builds.
    return CoordinateSpace(monitors.empty() ? setupRoot : monitors.front().root, scale);
}

CoordinateSpace X11Monitors::coordinateSpace() { return spaceFor(monitors(), scale()); }

std::vector<Screen> X11Monitors::screens() {
    auto all = monitors();
    double factor = scale();
    CoordinateSpace space = spaceFor(all, factor);
    std::vector<Screen> result;
    for (const auto& monitor : all) {
        Screen screen;
        screen.localizedName = monitor.name;
        screen.frame = space.appKitFromRoot(monitor.root);
        screen.backingScaleFactor = factor;
        screen.deviceDescription.screenNumber = monitor.displayID;
        screen.deviceDescription.pixelSize = monitor.root.size();
        // Derived from the clamped scale, so it lies between 48 and 768; a scale of 1.5 gives 144.
        screen.deviceDescription.dpi = 96.0 * factor;
        result.push_back(screen);
    }
    return result;
}

} // namespace platform
