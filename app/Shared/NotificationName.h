#pragma once

// The in-process notification names, posted on
// platform::NotificationCenter::defaultCenter().
struct NotificationName {
    // Object: the chosen CaptureType. Posted by the capture-source picker.
    static constexpr const char* captureTypeSelection = "capture.type.selection";
    // No object. Closes the popover.
    static constexpr const char* menuContentHide = "menu.content.hide";
    // No object. Posted after a stop by shortcut or menu; the icon goes idle.
    static constexpr const char* stopShortcut = "stop.shortcut";
    // No object. The context menu's stop entry; the recording stops.
    static constexpr const char* stopContextMenu = "stop.context.menu";
    // Object: a bool. The settings screen's edit button.
    static constexpr const char* editToggle = "edit.toggle";
    // No object. Closes the popover and returns home after a screenshot.
    static constexpr const char* screenshotDone = "screenshot.done";
    // No object. Shows the uploading screen while a screenshot uploads.
    static constexpr const char* screenshotUploading = "screenshot.uploading";
};
