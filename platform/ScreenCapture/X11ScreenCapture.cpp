#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/X11/X11ShmSegment.h"

#include "platform/Imaging/ImageScaler.h"
#include "platform/ScreenCapture/DesktopEntryIcon.h"
#include "platform/ScreenCapture/X11CompositeRedirect.h"
#include "platform/ScreenCapture/X11WindowIcon.h"
#include "platform/X11/X11Connection.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {
namespace {


ScreenshotAnswer failure(long code, std::string text) {
    return {std::nullopt, screenCaptureError(code, std::move(text))};
}

bool sameRect(const Rect& a, const Rect& b) { return a == b; }

} // namespace

struct X11ScreenCapture::Atoms {
    xcb_atom_t clientListStacking = XCB_NONE;
    xcb_atom_t clientList = XCB_NONE;
    xcb_atom_t supportingWmCheck = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t wmPid = XCB_NONE;
    xcb_atom_t wmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t netWmState = XCB_NONE;
    xcb_atom_t stateHidden = XCB_NONE;
    xcb_atom_t stateAbove = XCB_NONE;
    xcb_atom_t windowType = XCB_NONE;
    xcb_atom_t typeDesktop = XCB_NONE;
    xcb_atom_t typeDock = XCB_NONE;
    xcb_atom_t typeMenu = XCB_NONE;
    xcb_atom_t typePopupMenu = XCB_NONE;
    xcb_atom_t typeDropdownMenu = XCB_NONE;
    xcb_atom_t typeTooltip = XCB_NONE;
    xcb_atom_t typeNotification = XCB_NONE;
    xcb_atom_t typeSplash = XCB_NONE;
    xcb_atom_t compositeSelection = XCB_NONE;
    xcb_atom_t resourceManager = XCB_NONE;
};

struct X11ScreenCapture::WindowInfo {
    ShareableWindow window;
    std::optional<std::int64_t> pid;
    bool isDesktop = false;
};

std::shared_ptr<X11ScreenCapture> X11ScreenCapture::connect(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return nullptr;
    }
    return std::shared_ptr<X11ScreenCapture>(new X11ScreenCapture(connection, screenNumber, displayName));
}

X11ScreenCapture::X11ScreenCapture(xcb_connection_t* connection, int screenNumber, const std::string& displayName)
    : connection_(connection), atoms_(std::make_unique<Atoms>()), worker_(std::make_unique<SerialQueue>("screen-capture")),
      redirect_(std::make_unique<X11CompositeRedirect>(connection, displayName)) {
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && iterator.rem > 0; ++i) {
        xcb_screen_next(&iterator);
    }
    root_ = iterator.data->root;
    setupRootRect_ = {0, 0, double(iterator.data->width_in_pixels), double(iterator.data->height_in_pixels)};

    const std::pair<xcb_atom_t*, std::string> names[] = {
        {&atoms_->clientListStacking, "_NET_CLIENT_LIST_STACKING"},
        {&atoms_->clientList, "_NET_CLIENT_LIST"},
        {&atoms_->supportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
        {&atoms_->activeWindow, "_NET_ACTIVE_WINDOW"},
        {&atoms_->wmPid, "_NET_WM_PID"},
        {&atoms_->wmName, "_NET_WM_NAME"},
        {&atoms_->utf8String, "UTF8_STRING"},
        {&atoms_->wmState, "WM_STATE"},
        {&atoms_->netWmState, "_NET_WM_STATE"},
        {&atoms_->stateHidden, "_NET_WM_STATE_HIDDEN"},
        {&atoms_->stateAbove, "_NET_WM_STATE_ABOVE"},
        {&atoms_->windowType, "_NET_WM_WINDOW_TYPE"},
        {&atoms_->typeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&atoms_->typeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&atoms_->typeMenu, "_NET_WM_WINDOW_TYPE_MENU"},
        {&atoms_->typePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
        {&atoms_->typeDropdownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
        {&atoms_->typeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
        {&atoms_->typeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
        {&atoms_->typeSplash, "_NET_WM_WINDOW_TYPE_SPLASH"},
        {&atoms_->compositeSelection, "_NET_WM_CM_S" + std::to_string(screenNumber)},
        {&atoms_->resourceManager, "RESOURCE_MANAGER"},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [atom, name] : names) {
        cookies.push_back(xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (auto answer = xcbReply(xcb_intern_atom_reply(connection_, cookies[i], nullptr))) {
            *names[i].first = answer->atom;
        }
    }

    if (auto version = xcbReply(xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr))) {
        hasRandr15_ = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
    }
    if (auto version = xcbReply(xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr))) {
        hasShm_ = std::getenv("QUORVANE_NO_SHM") == nullptr;
    }
    if (auto version = xcbReply(xcb_composite_query_version_reply(connection_, xcb_composite_query_version(connection_, 0, 2), nullptr))) {
        hasComposite_ = version->major_version > 0 || version->minor_version >= 2;
    }
}

X11ScreenCapture::~X11ScreenCapture() {
    worker_.reset();  // answers the screenshots already asked for
    {
        std::lock_guard lock(grabMutex_);
        if (shm_) {
            shm_->detachFromServer(connection_);
            xcb_flush(connection_);
        }
        shm_.reset();
    }
    xcb_disconnect(connection_);
}

// ---- properties -----------------------------------------------------------

std::vector<std::uint32_t> X11ScreenCapture::windowListProperty(std::uint32_t window, std::uint32_t atom) {
    auto answer = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (!answer || answer->format != 32 || answer->type != XCB_ATOM_WINDOW) {
        return {};
    }
    auto* values = static_cast<std::uint32_t*>(xcb_get_property_value(answer.get()));
    int count = xcb_get_property_value_length(answer.get()) / 4;
    return {values, values + count};
}

std::optional<std::uint32_t> X11ScreenCapture::cardinalProperty(std::uint32_t window, std::uint32_t atom) {
    auto answer = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom, XCB_ATOM_ANY, 0, 1), nullptr));
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<std::uint32_t*>(xcb_get_property_value(answer.get()));
}

std::optional<std::string> X11ScreenCapture::stringProperty(std::uint32_t window, std::uint32_t atom, std::uint32_t type) {
    auto answer = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom, type, 0, 1 << 16), nullptr));
    if (!answer || answer->type == XCB_NONE || answer->format != 8) {
        return std::nullopt;
    }
    auto* text = static_cast<const char*>(xcb_get_property_value(answer.get()));
    return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(answer.get())));
}

std::string X11ScreenCapture::atomName(std::uint32_t atom) {
    auto answer = xcbReply(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!answer) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(answer.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(answer.get())));
}

// ---- screens and displays -------------------------------------------------

double X11ScreenCapture::scale() {
    auto resources = stringProperty(root_, atoms_->resourceManager, XCB_ATOM_STRING);
    if (!resources) {
        return 1.0;
    }
    std::istringstream lines(*resources);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Xft.dpi:", 0) == 0) {
            double dpi = std::strtod(line.c_str() + 8, nullptr);
            if (std::isfinite(dpi) && dpi > 0) {
                // Any client may set this value: keep the scale to a sane range
                // so sizes derived from it stay representable.
                return std::clamp(dpi / 96.0, 0.5, 8.0);
            }
        }
    }
    return 1.0;
}

Rect X11ScreenCapture::rootRect() {
    // The root grows and shrinks with the screens (a monitor added, a mode
    // changed): its size is asked for each time, never kept from the start.
    if (auto geometry = xcbReply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr))) {
        return {0, 0, double(geometry->width), double(geometry->height)};
    }
    return setupRootRect_;
}

std::vector<X11ScreenCapture::Monitor> X11ScreenCapture::monitors() {
    std::vector<Monitor> result;
    if (hasRandr15_) {
        auto answer = xcbReply(xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
        if (answer) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                Monitor monitor;
                monitor.name = atomName(info->name);
                // A monitor takes the number of its first output; one defined
                // without outputs is known by its name's atom.
                monitor.displayID = info->nOutput > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
                monitor.primary = info->primary != 0;
                monitor.root = {double(info->x), double(info->y), double(info->width), double(info->height)};
                monitor.millimetresWide = info->width_in_millimeters;
                if (info->width > 0 && info->height > 0) {
                    result.push_back(monitor);
                }
            }
        }
    }
    if (result.empty()) {
        result.push_back({"screen", root_, true, rootRect(), 0});
    }
    // The primary monitor leads; without one marked, the one at the root's
    // origin, else the first listed.
    auto primary = std::find_if(result.begin(), result.end(), [](const Monitor& m) { return m.primary; });
    if (primary == result.end()) {
        primary = std::find_if(result.begin(), result.end(), [](const Monitor& m) { return m.root.x == 0 && m.root.y == 0; });
    }
    if (primary != result.end()) {
        std::rotate(result.begin(), primary, primary + 1);
    }
    return result;
}

CoordinateSpace X11ScreenCapture::spaceFor(const std::vector<Monitor>& monitors, double scale) const {
    return CoordinateSpace(monitors.empty() ? setupRootRect_ : monitors.front().root, scale);
}

CoordinateSpace X11ScreenCapture::coordinateSpace() { return spaceFor(monitors(), scale()); }

std::vector<Screen> X11ScreenCapture::screens() {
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
        screen.deviceDescription.dpi = 96.0 * factor;
        result.push_back(screen);
    }
    return result;
}

std::optional<Screen> X11ScreenCapture::mainScreen() {
    auto all = screens();
    if (all.empty()) {
        return std::nullopt;
    }
    auto active = windowListProperty(root_, atoms_->activeWindow);
    if (!active.empty() && active.front() != XCB_NONE) {
        if (auto area = clientAreaInRoot(active.front())) {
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

bool X11ScreenCapture::windowManagerRuns() {
    // A window manager that ended leaves its root properties behind; its
    // check window, which names itself, goes with it.
    auto check = windowListProperty(root_, atoms_->supportingWmCheck);
    if (check.empty() || windowListProperty(check.front(), atoms_->supportingWmCheck) != check) {
        return false;
    }
    auto answer = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atoms_->clientListStacking, XCB_ATOM_WINDOW, 0, 0), nullptr));
    return answer && answer->type == XCB_ATOM_WINDOW;
}

bool X11ScreenCapture::compositingManagerRuns() {
    auto answer = xcbReply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_->compositeSelection), nullptr));
    return answer && answer->owner != XCB_NONE;
}

std::optional<Rect> X11ScreenCapture::clientAreaInRoot(std::uint32_t window) {
    auto geometryCookie = xcb_get_geometry(connection_, window);
    auto translateCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    auto geometry = xcbReply(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    auto translated = xcbReply(xcb_translate_coordinates_reply(connection_, translateCookie, nullptr));
    if (!geometry || !translated) {
        return std::nullopt;
    }
    return Rect{double(translated->dst_x), double(translated->dst_y), double(geometry->width), double(geometry->height)};
}

std::uint32_t X11ScreenCapture::topLevelAncestor(std::uint32_t window) {
    std::uint32_t current = window;
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = xcbReply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
        if (!tree || tree->parent == XCB_NONE || tree->parent == root_) {
            return current;
        }
        current = tree->parent;
    }
    return current;
}

std::optional<X11ScreenCapture::WindowInfo> X11ScreenCapture::describeWindow(std::uint32_t id, const CoordinateSpace& space,
                                                                              const Rect& rootArea) {
    auto attributes = xcbReply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, id), nullptr));
    if (!attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
        return std::nullopt;
    }
    auto area = clientAreaInRoot(id);
    if (!area) {
        return std::nullopt;
    }
    WindowInfo info;
    ShareableWindow& window = info.window;
    window.windowID = id;
    window.title = stringProperty(id, atoms_->wmName, atoms_->utf8String);
    if (!window.title) {
        window.title = stringProperty(id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    }

    std::optional<std::string> wmClass = stringProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    std::string className;
    if (wmClass) {
        // Two texts, each ended by a NUL: the instance, then the class.
        std::size_t split = wmClass->find('\0');
        if (split != std::string::npos) {
            className = wmClass->substr(split + 1);
            className = className.substr(0, className.find('\0'));
        }
    }
    if (auto pid = cardinalProperty(id, atoms_->wmPid)) {
        info.pid = *pid;
        OwningApplication owner;
        owner.processID = static_cast<pid_t>(*pid);
        owner.bundleIdentifier = className;
        owner.applicationName = className;
        if (owner.applicationName.empty()) {
            std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
            std::getline(comm, owner.applicationName);
        }
        window.owningApplication = owner;
    }

    bool hidden = false;
    bool above = false;
    auto states = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, atoms_->netWmState, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (states && states->format == 32) {
        auto* values = static_cast<xcb_atom_t*>(xcb_get_property_value(states.get()));
        for (int i = 0; i < xcb_get_property_value_length(states.get()) / 4; ++i) {
            hidden = hidden || values[i] == atoms_->stateHidden;
            above = above || values[i] == atoms_->stateAbove;
        }
    }
    window.windowLayer = above ? WindowLayer::floating : WindowLayer::normal;
    auto types = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, atoms_->windowType, XCB_ATOM_ATOM, 0, 16), nullptr));
    if (types && types->format == 32 && xcb_get_property_value_length(types.get()) >= 4) {
        xcb_atom_t type = *static_cast<xcb_atom_t*>(xcb_get_property_value(types.get()));
        if (type == atoms_->typeDesktop) {
            window.windowLayer = WindowLayer::desktop;
            info.isDesktop = true;
        } else if (type == atoms_->typeDock) {
            window.windowLayer = WindowLayer::dock;
        } else if (type == atoms_->typeMenu || type == atoms_->typePopupMenu || type == atoms_->typeDropdownMenu ||
                   type == atoms_->typeTooltip) {
            window.windowLayer = WindowLayer::popUpMenu;
        } else if (type == atoms_->typeNotification || type == atoms_->typeSplash) {
            window.windowLayer = WindowLayer::overlay;
        }
    }
    if (attributes->override_redirect) {
        window.windowLayer = std::max(window.windowLayer, WindowLayer::popUpMenu);
    }

    bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.frame = space.serverFromRoot(*area);
    window.isActive = !hidden;
    window.isOnScreen = viewable && !hidden && !area->intersection(rootArea).isEmpty();
    return info;
}

std::vector<X11ScreenCapture::WindowInfo> X11ScreenCapture::windowsFrontToBack() {
    std::vector<std::uint32_t> bottomToTop;
    if (windowManagerRuns()) {
        bottomToTop = windowListProperty(root_, atoms_->clientListStacking);
    } else {
        // No window manager: the root's children in stacking order; a child
        // that is a frame stands for the client inside it (the one with WM_STATE).
        auto tree = xcbReply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (tree) {
            auto* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                std::uint32_t candidate = children[i];
                if (!cardinalProperty(candidate, atoms_->wmState)) {
                    auto inner = xcbReply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, candidate), nullptr));
                    if (inner) {
                        auto* grandchildren = xcb_query_tree_children(inner.get());
                        for (int j = 0; j < xcb_query_tree_children_length(inner.get()); ++j) {
                            if (cardinalProperty(grandchildren[j], atoms_->wmState)) {
                                candidate = grandchildren[j];
                                break;
                            }
                        }
                    }
                }
                bottomToTop.push_back(candidate);
            }
        }
    }
    std::vector<WindowInfo> result;
    CoordinateSpace space = coordinateSpace();
    Rect rootArea = rootRect();
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
        if (auto info = describeWindow(*it, space, rootArea)) {
            result.push_back(std::move(*info));
        }
    }
    return result;
}

ShareableContentAnswer X11ScreenCapture::shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly) {
    if (xcb_connection_has_error(connection_)) {
        return {std::nullopt, screenCaptureError(ScreenCaptureErrorCode::noDisplayConnection, "the display connection is lost")};
    }
    ShareableContent content;
    auto all = monitors();
    CoordinateSpace space = spaceFor(all, scale());
    for (const auto& monitor : all) {
        Rect frame = space.serverFromRoot(monitor.root);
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

std::optional<std::vector<WindowListEntry>> X11ScreenCapture::windowList(unsigned options) {
    if (xcb_connection_has_error(connection_)) {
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

// ---- screenshots ----------------------------------------------------------

ScreenshotAnswer X11ScreenCapture::readDrawable(std::uint32_t drawable, int x, int y, int width, int height, bool keepAlpha) {
    if (width <= 0 || height <= 0) {
        return failure(ScreenCaptureErrorCode::emptyArea, "nothing to capture");
    }
    Image image = Image::allocate(width, height);
    std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    auto copyRows = [&](const std::uint8_t* source, std::size_t sourceStride) {
        for (int row = 0; row < height; ++row) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(source + row * sourceStride);
            auto* out = reinterpret_cast<std::uint32_t*>(image.mutableRow(row));
            if (keepAlpha) {
                std::memcpy(out, in, rowBytes);
            } else {
                for (int column = 0; column < width; ++column) {
                    out[column] = in[column] | 0xFF000000u;
                }
            }
        }
    };

    std::lock_guard lock(grabMutex_);
    std::size_t needed = rowBytes * static_cast<std::size_t>(height);
    if (hasShm_ && (!shm_ || shm_->size() < needed)) {
        if (shm_) {
            shm_->detachFromServer(connection_);
        }
        shm_ = X11ShmSegment::attach(connection_, needed);
        if (!shm_) {
            hasShm_ = false;  // a remote server or no System V memory: plain reads from now on
        }
    }
    if (hasShm_) {
        xcb_generic_error_t* error = nullptr;
        auto answer = xcbReply(xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->id(), 0),
            &error));
        auto errorHolder = xcbReply(error);
        if (!answer) {
            return failure(ScreenCaptureErrorCode::grabFailed,
                           "the server could not read the area (X error " + std::to_string(error ? error->error_code : 0) + ")");
        }
        if (answer->depth != 24 && answer->depth != 32) {
            return failure(ScreenCaptureErrorCode::grabFailed, "unsupported pixel depth " + std::to_string(answer->depth));
        }
        copyRows(shm_->memory(), rowBytes);
        return {image, std::nullopt};
    }

    // Plain GetImage: requests are limited in size, so read bands of rows.
    std::uint32_t maximum = xcb_get_maximum_request_length(connection_) * 4;
    int bandRows = std::max(1, static_cast<int>(std::min<std::size_t>(height, (maximum - 64) / rowBytes)));
    for (int top = 0; top < height; top += bandRows) {
        int rows = std::min(bandRows, height - top);
        xcb_generic_error_t* error = nullptr;
        auto answer = xcbReply(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y + top), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(rows), ~0u),
            &error));
        auto errorHolder = xcbReply(error);
        if (!answer) {
            return failure(ScreenCaptureErrorCode::grabFailed,
                           "the server could not read the area (X error " + std::to_string(error ? error->error_code : 0) + ")");
        }
        if ((answer->depth != 24 && answer->depth != 32) ||
            static_cast<std::size_t>(xcb_get_image_data_length(answer.get())) < rowBytes * rows) {
            return failure(ScreenCaptureErrorCode::grabFailed, "unsupported pixel format");
        }
        const std::uint8_t* data = xcb_get_image_data(answer.get());
        for (int row = 0; row < rows; ++row) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(data + row * rowBytes);
            auto* out = reinterpret_cast<std::uint32_t*>(image.mutableRow(top + row));
            for (int column = 0; column < width; ++column) {
                out[column] = keepAlpha ? in[column] : (in[column] | 0xFF000000u);
            }
        }
    }
    return {image, std::nullopt};
}

ScreenshotAnswer X11ScreenCapture::grabRoot(const Rect& rootPixels) {
    Rect area = rootPixels.intersection(rootRect());
    int x = static_cast<int>(std::floor(area.x));
    int y = static_cast<int>(std::floor(area.y));
    int right = static_cast<int>(std::ceil(area.maxX()));
    int bottom = static_cast<int>(std::ceil(area.maxY()));
    return readDrawable(root_, x, y, right - x, bottom - y, false);
}

ScreenshotAnswer X11ScreenCapture::grabWindow(std::uint32_t windowID) {
    auto area = clientAreaInRoot(windowID);
    if (!area) {
        return failure(ScreenCaptureErrorCode::noSuchWindow, "no window " + std::to_string(windowID));
    }
    int width = static_cast<int>(area->width);
    int height = static_cast<int>(area->height);

    std::uint32_t topLevel = hasComposite_ ? topLevelAncestor(windowID) : 0;
    if (hasComposite_ && (compositingManagerRuns() || redirect_->ensureRedirected(topLevel))) {
        // A redirected top-level window lives in a pixmap of its own; the
        // client area lies at its offset inside its frame.
        auto offset = xcbReply(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, windowID, topLevel, 0, 0), nullptr));
        xcb_pixmap_t pixmap = xcb_generate_id(connection_);
        auto error = xcbReply(xcb_request_check(connection_, xcb_composite_name_window_pixmap_checked(connection_, topLevel, pixmap)));
        if (!error && offset) {
            auto depth = xcbReply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, windowID), nullptr));
            ScreenshotAnswer answer = readDrawable(pixmap, offset->dst_x, offset->dst_y, width, height,
                                                   depth && depth->depth == 32);
            xcb_free_pixmap(connection_, pixmap);
            xcb_flush(connection_);
            if (answer.image) {
                return answer;
            }
        } else if (error) {
            redirect_->forget(topLevel);
        } else {
            xcb_free_pixmap(connection_, pixmap);
        }
    }

    // Without Composite only the part on the root can be read; what lies
    // outside it stays black.
    Rect visible = area->intersection(rootRect());
    if (visible.isEmpty()) {
        return failure(ScreenCaptureErrorCode::emptyArea, "the window is not on screen");
    }
    ScreenshotAnswer part = readDrawable(windowID, static_cast<int>(visible.x - area->x), static_cast<int>(visible.y - area->y),
                                         static_cast<int>(visible.width), static_cast<int>(visible.height), false);
    if (!part.image || sameRect(visible, *area)) {
        return part;
    }
    Image whole(width, height);
    int left = static_cast<int>(visible.x - area->x);
    int top = static_cast<int>(visible.y - area->y);
    for (int row = 0; row < part.image->height(); ++row) {
        std::memcpy(whole.mutableRow(top + row) + left * 4, part.image->row(row), static_cast<std::size_t>(part.image->width()) * 4);
    }
    return {whole, std::nullopt};
}

ScreenshotAnswer X11ScreenCapture::takeScreenshot(const CaptureSource& source, const ScreenshotConfiguration& configuration) {
    if (xcb_connection_has_error(connection_)) {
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
            if (area.isEmpty()) {
                return failure(ScreenCaptureErrorCode::emptyArea, "the area lies outside the display");
            }
        }
        answer = grabRoot(area);
    } else {
        answer = grabWindow(source.id);
    }
    if (answer.image && configuration.width > 0 && configuration.height > 0) {
        answer.image = scaleImage(*answer.image, configuration.width, configuration.height);
    }
    return answer;
}

void X11ScreenCapture::prepareScreenshots() {
    worker_->async([this] {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        Rect root = rootRect();
        {
            std::lock_guard lock(grabMutex_);
            std::size_t needed = static_cast<std::size_t>(root.width) * static_cast<std::size_t>(root.height) * 4;
            if (!hasShm_ || (shm_ && shm_->size() >= needed)) {
                return;
            }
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

WindowIcon X11ScreenCapture::windowIcon(std::uint32_t windowID, int pixelSize) {
    WindowIcon icon;
    icon.image = readNetWmIcon(connection_, windowID, pixelSize);
    if (!icon.image) {
        icon.iconName = desktopEntryIconName(wmClassName(stringProperty(windowID, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or("")));
    }
    return icon;
}

} // namespace platform
