#pragma once

#include "platform/ScreenCapture/Screen.h"
#include "platform/ScreenCapture/ShareableContent.h"
#include "platform/ScreenCapture/WindowList.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// A capture display's identifier: its number as locale number text (digit
// groups included). Display::id() and the capture service's display search
// both use it, so the two sides always compare the same text.
std::string scDisplayIdentifier(const platform::ShareableDisplay& display);

// A display to record, with what its screen said when the value was made.
class Display {
public:
    // Looks the display's screen up among the current screens.
    explicit Display(platform::ShareableDisplay scDisplay);
    Display(platform::ShareableDisplay scDisplay, const std::vector<platform::Screen>& screens);

    platform::ShareableDisplay scDisplay;
    std::string name;
    platform::Rect screenFrame;  // points, origin at the bottom left of the primary screen
    double backingScaleFactor = 2.0;
    std::optional<platform::DeviceDescription> deviceDescription;  // none when no screen matches
    bool isOriginScreen = false;

    // The display number as locale number text, computed on each read.
    std::string id() const;
    friend bool operator==(const Display& a, const Display& b) { return a.id() == b.id(); }
};

// A window to record: its identifier, its window-list entry and the capture window.
class ApplicationWindow {
public:
    ApplicationWindow(platform::ShareableWindow sharableWindow, platform::WindowListEntry cgWindowInfo);

    std::string id;
    platform::WindowListEntry cgWindowInfo;
    platform::ShareableWindow sharableWindow;

    std::string ownerName() const;   // "no.owner" when the entry has none
    std::string windowName() const;  // "no.name" when the entry has none
    friend bool operator==(const ApplicationWindow& a, const ApplicationWindow& b) { return a.id == b.id; }
};

// What is recorded: a window or a display. Identified, compared and hashed
// by the payload's identifier; a window never equals a display.
class CaptureType {
public:
    static CaptureType window(ApplicationWindow window) { return CaptureType(std::move(window)); }
    static CaptureType display(Display display) { return CaptureType(std::move(display)); }

    bool isWindow() const { return std::holds_alternative<ApplicationWindow>(payload_); }
    bool isDisplay() const { return std::holds_alternative<Display>(payload_); }
    const ApplicationWindow* windowPayload() const { return std::get_if<ApplicationWindow>(&payload_); }
    const Display* displayPayload() const { return std::get_if<Display>(&payload_); }

    std::string id() const;
    friend bool operator==(const CaptureType& a, const CaptureType& b) {
        return a.payload_.index() == b.payload_.index() && a.id() == b.id();
    }

private:
    explicit CaptureType(std::variant<ApplicationWindow, Display> payload) : payload_(std::move(payload)) {}
    std::variant<ApplicationWindow, Display> payload_;
};

template <>
struct std::hash<Display> {
    std::size_t operator()(const Display& display) const noexcept { return std::hash<std::string>{}(display.id()); }
};
template <>
struct std::hash<ApplicationWindow> {
    std::size_t operator()(const ApplicationWindow& window) const noexcept { return std::hash<std::string>{}(window.id); }
};
template <>
struct std::hash<CaptureType> {
    std::size_t operator()(const CaptureType& type) const noexcept { return std::hash<std::string>{}(type.id()); }
};
