#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The stored choice between recording the full screen and a window.
enum class CaptureSourceSelection { fullScreen, window };

constexpr std::array<CaptureSourceSelection, 2> allCaptureSourceSelections() {
    return {CaptureSourceSelection::fullScreen, CaptureSourceSelection::window};
}
std::string_view rawValue(CaptureSourceSelection selection);
std::optional<CaptureSourceSelection> captureSourceSelection(std::string_view rawValue);

// The key under which the choice is stored.
inline constexpr const char* captureSourceSelectionKey = "home.capture.source.selection";
// The stored choice; none when nothing, or a text that is no raw value, is stored.
std::optional<CaptureSourceSelection> storedCaptureSourceSelection();
// Stores the choice; none removes it.
void storeCaptureSourceSelection(std::optional<CaptureSourceSelection> selection);

// The picker's two tabs; never stored.
enum class CaptureTypeOptions { display, window };
std::string_view rawValue(CaptureTypeOptions option);
