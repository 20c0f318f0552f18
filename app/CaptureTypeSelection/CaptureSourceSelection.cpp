/*
 * Converts the stored full-screen-or-window choice to and from its raw text and reads and writes
 * it in the user defaults under captureSourceSelectionKey. Text that is no raw value reads back as
 * none. The picker's tab enum has its own raw values, and they are never stored.
 */
#include "CaptureTypeSelection/CaptureSourceSelection.h"

#include "platform/Defaults/UserDefaults.h"

std::string_view rawValue(CaptureSourceSelection selection) {
    switch (selection) {
    case CaptureSourceSelection::fullScreen:
        return "fullScreen";
    case CaptureSourceSelection::window:
        return "window";
    }
    // Reached only for a value outside the enum, which gets empty text that no lookup matches.
    return {};
}

std::optional<CaptureSourceSelection> captureSourceSelection(std::string_view text) {
    // Compares against the raw value of each case, so the accepted texts are exactly "fullScreen"
    // and "window"; any other text, empty included, gives nullopt.
    for (auto selection : allCaptureSourceSelections()) {
        if (rawValue(selection) == text) {
            return selection;
        }
    }
    return std::nullopt;
}

std::optional<CaptureSourceSelection> storedCaptureSourceSelection() {
    auto stored = platform::UserDefaults::standard().string(captureSourceSelectionKey);
    // A stored text that matches no raw value reads as none and stays in the defaults as it is.
    return stored ? captureSourceSelection(*stored) : std::nullopt;
}

void storeCaptureSourceSelection(std::optional<CaptureSourceSelection> selection) {
    auto& defaults = platform::UserDefaults::standard();
    if (selection) {
        defaults.set(captureSourceSelectionKey, std::string(rawValue(*selection)));
    } else {
        defaults.remove(captureSourceSelectionKey);
    }
}

std::string_view rawValue(CaptureTypeOptions option) {
    switch (option) {
    case CaptureTypeOptions::display:
        return "display";
    case CaptureTypeOptions::window:
        return "window";
    }
    return {};
}
