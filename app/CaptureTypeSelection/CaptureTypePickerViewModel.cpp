/*
 * Loads the displays and windows the picker offers and publishes them on the main queue, where the
 * view observes them. A load runs off the main thread and is numbered when it starts, so a load
 * that finishes late cannot overwrite the lists of a newer load. The current tab's selection is
 * confirmed by posting a CaptureType notification and closing the picker window.
 */
#include "CaptureTypeSelection/CaptureTypePickerViewModel.h"

#include "Logging/Logger.h"
#include "Shared/NotificationName.h"
#include "Shared/WindowLookup.h"

#include "platform/Dispatch/AssertMain.h"
#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/OffMain.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/ScreenCapture/ScreenCapture.h"

#include <QWidget>

std::shared_ptr<CaptureTypePickerViewModel> CaptureTypePickerViewModel::make() {
    // Built with new because the constructor is private; the object must be owned by a shared_ptr
    // for shared_from_this and weak_from_this to work.
    return std::shared_ptr<CaptureTypePickerViewModel>(new CaptureTypePickerViewModel());
}

void CaptureTypePickerViewModel::loadSources() {
    // Each load takes a number from the atomic counter, which other threads may also advance. For
    // example, two loads started one after the other get 1 and 2.
    const std::uint64_t load = ++loadsStarted_;
    platform::ScreenCapture& capture = platform::ScreenCapture::shared();
    // Blocks this thread; with no content it throws the platform error, or grabFailed when none
    // was given, before any list is changed.
    platform::ShareableContentAnswer answer = capture.shareableContent(false, false);
    if (!answer.content) {
        throw platform::PlatformError(answer.error.value_or(
            platform::screenCaptureError(platform::ScreenCaptureErrorCode::grabFailed, "no shareable content")));
    }
    std::vector<Display> displays;
    displays.reserve(answer.content->displays.size());
    for (const platform::ShareableDisplay& display : answer.content->displays) {
        // Each Display looks up its screen among the current screens when it is built.
        displays.emplace_back(display);
    }
    auto onScreen = capture.windowList(platform::windowListOnScreenOnly | platform::windowListExcludeDesktopElements);
    std::vector<ApplicationWindow> windows = windowList(*answer.content, onScreen);

    platform::Dispatch::main().async(platform::weakly(
        shared_from_this(), [load, displays = std::move(displays), windows = std::move(windows)](
                                CaptureTypePickerViewModel& model) mutable {
            // Discards the lists of any load older than the one shown. If load 2 publishes first,
            // load 1 arriving later is dropped; the same number may publish again.
            if (load < model.newestPublished_) {
                return;  // a load started later has already published its lists
            }
            model.newestPublished_ = load;
            model.listOfDisplays_.set(std::move(displays));
            model.listOfWindows_.set(std::move(windows));
        }));
}

void CaptureTypePickerViewModel::startLoadingSources(std::source_location reportSite) {
    platform::assertMain();
    // The success callback is empty because loadSources publishes its own lists; only a thrown
    // error is handled here, reported against the caller's site.
    platform::runOffMain(
        [weak = weak_from_this()] {
            // If the model is already gone when the pool runs the task, the lock fails and nothing
            // loads.
            if (auto model = weak.lock()) {
                model->loadSources();
            }
        },
        [] {}, [reportSite](const std::exception& error) { reportError(error, reportSite); });
}

std::vector<ApplicationWindow> CaptureTypePickerViewModel::windowList(
    const platform::ShareableContent& content, const std::optional<std::vector<platform::WindowListEntry>>& onScreen) {
    std::vector<ApplicationWindow> result;
    // With no window list, or no capture windows, no window is offered at all.
    if (!onScreen || content.windows.empty()) {
        return result;
    }
    // The window list runs front to back: the tiles follow the stacking
    // order, topmost first, and keep it from one load to the next while no
    // window moves in the stack.
    for (const platform::WindowListEntry& entry : *onScreen) {
        // Without this check, a negative number would wrap around in the uint32 cast and could
        // match an unrelated window ID.
        if (!entry.number || *entry.number < 0 || *entry.number > INT32_MAX) {
            continue;  // not a window number a 32-bit signed read accepts
        }
        // Matches each list entry against every capture window, so the cost grows as entries ×
        // windows.
        for (const platform::ShareableWindow& window : content.windows) {
            if (static_cast<std::uint32_t>(*entry.number) == window.windowID && isSelectableWindow(window)) {
                result.emplace_back(window, entry);
            }
        }
    }
    return result;
}

bool CaptureTypePickerViewModel::isSelectableWindow(const platform::ShareableWindow& window) {
    // Requires a non-empty bundle identifier, an on-screen and active window, and the normal
    // layer.
    return window.owningApplication && !window.owningApplication->bundleIdentifier.empty() && window.isOnScreen &&
           window.isActive && window.windowLayer == platform::WindowLayer::normal;
}

void CaptureTypePickerViewModel::confirmSelection(CaptureTypeOptions tab) {
    platform::assertMain();
    std::optional<CaptureType> type;
    switch (tab) {
    case CaptureTypeOptions::window:
        // An empty selection on the confirmed tab reports sourceNotFound and leaves the window
        // open.
        if (auto window = selectedWindow_.get()) {
            type = CaptureType::window(*window);
        } else {
            reportError(PickerError(PickerError::Case::sourceNotFound));
            return;
        }
        break;
    case CaptureTypeOptions::display:
        if (auto display = selectedDisplay_.get()) {
            type = CaptureType::display(*display);
        } else {
            reportError(PickerError(PickerError::Case::sourceNotFound));
            return;
        }
        break;
    }
    // Every path that reaches this line has set type, since each empty branch returns first.
    platform::NotificationCenter::defaultCenter().post(NotificationName::captureTypeSelection, *type);
    if (QWidget* window = captureTypeSelectionWindow()) {
        window->close();
    }
}
