#include "Menu/Screenshot/SelectionCapture.h"

#include "Logging/Logger.h"
#include "Shared/NotificationName.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"

#include "platform/Notifications/NotificationCenter.h"
#include "platform/Ui/ApplicationWindows.h"

#include <gtest/gtest.h>

namespace {

using Png = std::optional<std::vector<std::uint8_t>>;

// The window system, held: the application's windows count as gone only when
// the test says so.
class HeldWindows : public platform::ApplicationWindows {
public:
    explicit HeldWindows(std::vector<std::string>& log) : log_(log) {}
    void hideApplication(std::function<void()> whenGone) override {
        log_.push_back("hide");
        pending_.push_back(std::move(whenGone));
    }
    bool hasCompositor() override { return false; }
    void gone() {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& whenGone : pending) {
            whenGone();
        }
    }

private:
    std::vector<std::string>& log_;
    std::vector<std::function<void()>> pending_;
};

// One overlay's capture on the fakes, with no widget: a 1440 x 900 screen
// numbered 1, and a log of the hiding, the notifications and the completion
// in the order they happen.
class SelectionCaptureTest : public ::testing::Test {
protected:
    SelectionCaptureTest() {
        previousWindows_ = platform::ApplicationWindows::install(windows);
        offerScreen();
        for (const char* name : {NotificationName::screenshotDone, NotificationName::screenshotUploading}) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this, name](const auto&) { log.push_back(name); }));
        }
    }
    ~SelectionCaptureTest() override {
        capture.reset();
        dispatch.drain();
        platform::ApplicationWindows::install(previousWindows_);
    }

    void offerScreen() {
        screens->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 1440, 900}, 1.0, 1)});
        platform::ShareableDisplay display{.displayID = 1, .width = 1440, .height = 900, .frame = {0, 0, 1440, 900}};
        screens->setContent({platform::ShareableContent{{display}, {}}, std::nullopt});
        screens->setSourceColour(platform::CaptureSource::display(1), 0xff336699);
    }
    void settle() {
        windows->gone();
        dispatch.drain();
    }
    std::vector<testing_support::RecordingReporter::Report> reports() { return reporter.reporter().reports(); }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedFakeScreenCapture screens;
    testing_support::ScopedRecordingReporter reporter;
    std::vector<std::string> log;
    std::shared_ptr<HeldWindows> windows = std::make_shared<HeldWindows>(log);
    std::vector<Png> results;
    std::shared_ptr<TrackingViewModel> model = TrackingViewModel::make(3, std::make_shared<CaptureScreenService>());
    std::shared_ptr<SelectionCapture> capture = SelectionCapture::make(model, [this](Png png) {
        log.push_back(png ? "png" : "nothing");
        results.push_back(std::move(png));
    });
    const std::source_location site = std::source_location::current();

private:
    std::shared_ptr<platform::ApplicationWindows> previousWindows_;
    std::vector<platform::ObserverToken> tokens_;
};

TEST_F(SelectionCaptureTest, GrabsOnlyOnceTheApplicationIsGoneAndHandsOverThePng) {
    capture->capture(1, platform::Rect{10, 20, 100, 50}, site);
    // The upload is announced in the same turn as the hiding.
    EXPECT_EQ(log, (std::vector<std::string>{"hide", NotificationName::screenshotUploading}));
    EXPECT_TRUE(capture->hasEnded());
    dispatch.drain();
    EXPECT_TRUE(screens->requests().empty()) << "grabbed while the application still shows";

    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"hide", NotificationName::screenshotUploading, "png"}));
    ASSERT_EQ(screens->requests().size(), 1u);
    EXPECT_EQ(screens->requests()[0].configuration.sourceRect, (platform::Rect{10, 20, 100, 50}));
    ASSERT_TRUE(results.at(0).has_value());
    const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G'};
    ASSERT_GE(results[0]->size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), results[0]->begin()));
    EXPECT_TRUE(reports().empty());
}

// Every failure is reported once from the caller's site, then the completion
// gets nothing and "screenshot.done" follows.
TEST_F(SelectionCaptureTest, FailuresAreReportedFromTheCallersSite) {
    struct Case {
        const char* name;
        int screenNumber;
        std::optional<platform::Rect> selection;
        std::function<void(platform::FakeScreenCapture&)> breakIt;
        std::vector<std::string> logBeforeGone;  // a check that fails ends at once
        std::optional<std::string> description;
    };
    const std::string uploading = NotificationName::screenshotUploading;
    const std::string done = NotificationName::screenshotDone;
    const platform::Rect selection{10, 20, 100, 50};
    const std::vector<Case> cases = {
        {"capture error", 1, selection,
         [](platform::FakeScreenCapture& fake) {
             fake.queueScreenshotAnswer({std::nullopt, platform::screenCaptureError(4, "grab failed")});
         },
         {"hide", uploading}, std::nullopt},
        {"no display for the screen", 1, selection,
         [](platform::FakeScreenCapture& fake) { fake.setContent({platform::ShareableContent{}, std::nullopt}); },
         {"hide", uploading}, std::nullopt},
        {"no screen with the overlay's number", 2, selection, [](platform::FakeScreenCapture&) {},
         {"hide", "nothing", done}, "TrackingView.CaptureError.noScreen"},
        {"no selection", 1, std::nullopt, [](platform::FakeScreenCapture&) {}, {"hide", "nothing", done},
         "TrackingView.CaptureError.noSelection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedRecordingReporter caseReporter;
        log.clear();
        offerScreen();
        capture = SelectionCapture::make(model, [this](Png png) { log.push_back(png ? "png" : "nothing"); });
        c.breakIt(screens.fake());
        const auto grabsBefore = screens->requests().size();

        capture->capture(c.screenNumber, c.selection, site);
        EXPECT_EQ(log, c.logBeforeGone);
        settle();

        auto expected = c.logBeforeGone;
        if (expected.back() == uploading) {
            expected.insert(expected.end(), {"nothing", done});
        }
        EXPECT_EQ(log, expected);
        auto reports = caseReporter.reporter().reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extras["file"], reportFilePath(site.file_name()));
        EXPECT_EQ(reports[0].extras["line"], static_cast<int>(site.line()));
        if (c.description) {
            // Named as the overlay's own error.
            EXPECT_EQ(reports[0].error.domain, "TrackingView::CaptureError");
            EXPECT_EQ(reports[0].error.code, 1);
            EXPECT_EQ(reports[0].error.description, *c.description);
            EXPECT_EQ(screens->requests().size(), grabsBefore) << "grabbed without a screen or a selection";
        }
    }
}

// An answer without an image to encode ends the screenshot without a report:
// nothing failed that the reporter could name.
TEST_F(SelectionCaptureTest, AnswersWithoutAnImageEndWithoutAReport) {
    for (auto answer : {TrackingViewModel::Result{platform::Image(), nullptr},
                        TrackingViewModel::Result{std::nullopt, nullptr}}) {
        log.clear();
        capture = SelectionCapture::make(model, [this](Png png) { log.push_back(png ? "png" : "nothing"); });
        capture->deliver(std::move(answer), site);
        EXPECT_EQ(log, (std::vector<std::string>{"nothing", NotificationName::screenshotDone}));
    }
    EXPECT_TRUE(reports().empty());
}

// The capture keeps what its answer needs: the overlay and its model may go
// first. Once the answer is in, nothing of it is kept.
TEST_F(SelectionCaptureTest, TheAnswerArrivesWhenTheOverlayAndItsModelAreGone) {
    std::weak_ptr<TrackingViewModel> weakModel = model;
    std::weak_ptr<SelectionCapture> weakCapture = capture;
    capture->capture(1, platform::Rect{0, 0, 1440, 900}, site);
    capture.reset();
    model.reset();
    EXPECT_FALSE(weakModel.expired());

    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"hide", NotificationName::screenshotUploading, "png"}));
    EXPECT_TRUE(weakCapture.expired());
    EXPECT_TRUE(weakModel.expired());
}

// The first ending wins: a capture or Escape after the other does nothing, and
// of two answers only the first reaches the completion.
TEST_F(SelectionCaptureTest, OnlyTheFirstEndingCounts) {
    const std::string uploading = NotificationName::screenshotUploading;
    const std::string done = NotificationName::screenshotDone;

    // Escape first: "screenshot.done" before the completion; no capture after it.
    capture->cancel();
    EXPECT_EQ(log, (std::vector<std::string>{done, "nothing"}));
    capture->capture(1, platform::Rect{10, 20, 100, 50}, site);
    capture->cancel();
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{done, "nothing"}));
    EXPECT_TRUE(screens->requests().empty());

    // Capture first: Escape after it is ignored, and an answer handed in
    // before the grab's own one wins over it.
    log.clear();
    capture = SelectionCapture::make(model, [this](Png png) { log.push_back(png ? "png" : "nothing"); });
    capture->capture(1, platform::Rect{10, 20, 100, 50}, site);
    capture->cancel();
    capture->deliver({std::nullopt, std::make_exception_ptr(std::runtime_error("first"))}, site);
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"hide", uploading, "nothing", done}));
    EXPECT_EQ(screens->requests().size(), 1u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].error.description, "first");
}

} // namespace
