#pragma once

#include "platform/ScreenCapture/Screen.h"
#include "platform/ScreenCapture/ShareableContent.h"

#include <cstdint>
#include <optional>
#include <vector>

// The lookups that tie capture displays and windows to screens and to the
// window list. Each reads the live screens or list on every call.

// The first screen whose frame origin is exactly (0, 0), or none.
std::optional<platform::Screen> primaryScreen(const std::vector<platform::Screen>& screens);
std::optional<platform::Screen> primaryScreen();

// A screen's number ("NSScreenNumber" of its description), or none.
std::optional<std::int64_t> screenNumber(const platform::Screen& screen);
std::optional<std::int64_t> screenNumber(const std::optional<platform::Screen>& screen);

// The first screen of the list whose number equals the display's id, or none.
std::optional<platform::Screen> screenFor(const std::vector<platform::Screen>& screens,
                                          const platform::ShareableDisplay& display);

// The window's current bounds from the on-screen window list, in
// window-server points; the zero rectangle when it is not listed or its
// bounds are incomplete.
platform::Rect onScreenBounds(const platform::ShareableWindow& window);
