#pragma once

#include "CaptureTypeSelection/CaptureType.h"
#include "Input/MainClickAdjuster.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "support/FakeRecordingCapture.h"

#include "platform/Accessibility/FakeAccessibility.h"
#include "platform/Events/FakeEventMonitor.h"

#include <memory>

namespace testing_support {

// A window of another application, as the picker reports it: window 42 of
// "Text Editor" (process 7), 100 by 50 at (20, 10).
inline CaptureType editorWindow() {
    platform::ShareableWindow window;
    window.windowID = 42;
    window.owningApplication = platform::OwningApplication{7, "Editor", "Text Editor"};
    window.frame = {20, 10, 100, 50};
    window.isOnScreen = true;
    platform::WindowListEntry entry;
    entry.number = 42;
    entry.ownerPID = 7;
    entry.ownerName = "Text Editor";
    return CaptureType::window(ApplicationWindow(window, entry));
}

// A click at (50, 25), into the window with that number.
inline platform::Event clickInWindow(std::uint32_t windowNumber) {
    auto event = platform::FakeEventMonitor::mouseDown({50, 25});
    event.windowNumber = windowNumber;
    return event;
}

// The popover root's recording models: the live click adjuster, input
// observer and result handler over the test's capture.
inline std::function<std::shared_ptr<RecordingViewModel>(const CaptureType&)> recordingModelsOver(
    std::shared_ptr<FakeRecordingCapture> capture) {
    return [capture](const CaptureType& type) {
        return RecordingViewModel::make(type, {.captureService = capture,
                                               .clickAdjuster = std::make_shared<MainClickAdjuster>(),
                                               .inputObserver = std::make_shared<UserInputObserver>(),
                                               .captureResultHandler = std::make_shared<MainCaptureResultHandler>()});
    };
}

// An element under every point: a "Save" button.
inline std::shared_ptr<platform::FakeAccessibility> saveButtonEverywhere() {
    auto accessibility = std::make_shared<platform::FakeAccessibility>();
    accessibility->setElement(std::make_shared<platform::FakeAXElement>(std::map<std::string, platform::AXValue>{
        {"AXRole", std::string("AXButton")}, {"AXTitle", std::string("Save")}}));
    return accessibility;
}

} // namespace testing_support
