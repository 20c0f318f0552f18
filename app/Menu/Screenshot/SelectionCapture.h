#pragma once

#include "Menu/Screenshot/TrackingViewModel.h"

#include "platform/Geometry/Geometry.h"
#include "platform/Reporter/ErrorObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

// The capture that ends one overlay's screenshot, apart from the overlay's
// widget: it hides the application, announces the upload
// ("screenshot.uploading"), captures the selected region of the overlay's
// screen off the main thread, has the model enhance it and hands the
// overlay's completion the PNG bytes. A failed capture and Escape hand it
// nothing and post "screenshot.done". The completion runs at most once: the
// first answer wins, later ones are dropped. One per overlay; made with make().
//
// Failures are reported from the site the overlay names (its own call), so
// the report carries the overlay's file.
//
// Threads: the capture's answer arrives on a capture worker thread and
// stays there: the PNG encoding, the
// completion with the bytes and, after a failed capture, the report, the
// completion with nothing and "screenshot.done". deliver may be called from
// any thread. Whatever the answer needs (the model, the completion) is kept
// alive by the capture itself, so it arrives even once the overlay is gone.
class SelectionCapture : public std::enable_shared_from_this<SelectionCapture> {
public:
    using Completion = std::function<void(std::optional<std::vector<std::uint8_t>> png)>;

    static std::shared_ptr<SelectionCapture> make(std::shared_ptr<TrackingViewModel> model, Completion completion);

    // Why a capture ends without an image before the screen is grabbed. Its
    // report names the overlay, whose failure it is: domain
    // "TrackingView::CaptureError", code 1 for either case.
    class CaptureError : public platform::CaseError {
    public:
        enum class Case { noScreen, noSelection };
        explicit CaptureError(Case value) : case_(value) {}
        Case value() const { return case_; }
        std::string domain() const override { return "TrackingView::CaptureError"; }
        long code() const override { return 1; }
        const char* what() const noexcept override;

    private:
        Case case_;
    };

    // True once capture or cancel has run: the overlay takes no more input.
    bool hasEnded() const { return ended_; }

    // Captures `selection` (overlay points) of the screen numbered
    // screenNumber: hides the application and, in the same turn, posts
    // "screenshot.uploading"; the screen is grabbed once the window system
    // shows none of the application's windows. Without such a screen or a
    // selection it ends at once through the failure path (a CaptureError).
    // Nothing once the capture has ended.
    void capture(int screenNumber, std::optional<platform::Rect> selection,
                 std::source_location reportSite = std::source_location::current());
    // The result of the enhancement: PNG bytes to the completion, or the
    // failure path (reported when it carries an error). Any thread.
    void deliver(TrackingViewModel::Result result, std::source_location reportSite = std::source_location::current());
    // Escape: "screenshot.done", then the completion with nothing, unless an
    // answer was handed over already. Nothing once the capture has ended.
    void cancel();

private:
    SelectionCapture(std::shared_ptr<TrackingViewModel> model, Completion completion);

    // True for the first caller only: that one hands over the answer.
    bool claim() { return !delivered_.exchange(true); }
    // The failure path: the report (when there is an error to tell), the
    // completion with nothing, and "screenshot.done".
    void endWithoutImage(const std::exception* error, std::source_location reportSite);

    std::shared_ptr<TrackingViewModel> model_;
    Completion completion_;
    std::atomic<bool> delivered_{false};
    bool ended_ = false;
};
