#pragma once

#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "CaptureTypeSelection/CaptureType.h"

#include "platform/Observable/Published.h"
#include "platform/Reporter/ErrorObject.h"
#include "platform/ScreenCapture/ShareableContent.h"
#include "platform/ScreenCapture/WindowList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

// The model behind the capture-source picker: the displays and the windows
// the user may pick, the choice on each tab, and the announcement of a
// confirmed choice ("capture.type.selection") that closes the picker window.
class CaptureTypePickerViewModel : public std::enable_shared_from_this<CaptureTypePickerViewModel> {
public:
    class PickerError : public platform::CaseError {
    public:
        enum class Case { sourceNotFound };
        explicit PickerError(Case value) : case_(value) {}
        Case value() const { return case_; }
        std::string domain() const override { return "CaptureTypePickerViewModel.PickerError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override { return "CaptureTypePickerViewModel.PickerError.sourceNotFound"; }

    private:
        Case case_;
    };

    static std::shared_ptr<CaptureTypePickerViewModel> make();

    platform::Published<std::vector<Display>>& listOfDisplays() { return listOfDisplays_; }
    platform::Published<std::vector<ApplicationWindow>>& listOfWindows() { return listOfWindows_; }
    platform::Published<std::optional<Display>>& selectedDisplay() { return selectedDisplay_; }
    platform::Published<std::optional<ApplicationWindow>>& selectedWindow() { return selectedWindow_; }

    // Asks the screen capture for its displays and windows and replaces both
    // lists on the main queue. Blocks: call it off the main thread. A failed
    // query throws platform::PlatformError and leaves the lists as they are.
    // When loads overlap, the lists of the load started last are the ones
    // that stay: an older load that finishes later publishes nothing.
    void loadSources();
    // Runs loadSources on the task pool and returns; a failure is reported
    // on the main thread from reportSite (the window's own call).
    // A model that is gone before the pool gets to it loads nothing.
    void startLoadingSources(std::source_location reportSite = std::source_location::current());

    // Announces the given tab's selection and closes the picker window; with
    // nothing selected on that tab it reports sourceNotFound.
    void confirmSelection(CaptureTypeOptions tab);

    // The content's windows that have an entry in the on-screen window list,
    // in the list's order (front to back: the stacking order, topmost first),
    // keeping only the selectable ones.
    static std::vector<ApplicationWindow> windowList(const platform::ShareableContent& content,
                                                     const std::optional<std::vector<platform::WindowListEntry>>& onScreen);
    static bool isSelectableWindow(const platform::ShareableWindow& window);

private:
    CaptureTypePickerViewModel() = default;

    platform::Published<std::vector<Display>> listOfDisplays_{platform::WrittenOn::mainThread};
    platform::Published<std::vector<ApplicationWindow>> listOfWindows_{platform::WrittenOn::mainThread};
    platform::Published<std::optional<Display>> selectedDisplay_{platform::WrittenOn::mainThread};
    platform::Published<std::optional<ApplicationWindow>> selectedWindow_{platform::WrittenOn::mainThread};

    std::atomic<std::uint64_t> loadsStarted_{0};
    std::uint64_t newestPublished_ = 0;  // the load whose lists are shown
};
