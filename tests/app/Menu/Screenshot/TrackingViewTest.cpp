/*
 * Exercises the screenshot overlay and its model on fakes: selecting by dragging or clicking,
 * placing the hint on several screens, the count-down and its timer, Escape, capturing with no
 * delay, failure reporting and a tick that arrives after the model is gone. Overlay installs a
 * fake sound player, offers one 1440 x 900 screen numbered 1 with a matching display, and records
 * the two screenshot notifications in the order they are posted. It builds a model and a view
 * whose completion appends each PNG, or nothing, to results. It then shows the view and drains the
 * queues. Its helpers send mouse and key events and step the fake main clock, so timers fire only
 * when a test advances time.
 */
#include "Menu/Screenshot/TrackingView.h"

#include "Shared/NotificationName.h"
#include "Shared/ScreenEnvironment.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"
#include "support/WidgetInput.h"

#include "platform/Notifications/NotificationCenter.h"
#include "platform/Sound/FakeSoundPlayer.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using Png = std::optional<std::vector<std::uint8_t>>;

// One overlay over a 1440 x 900 screen numbered 1, on fakes: the queues and
// their clock, the screens and their capture, the sound and the reporter.
class Overlay {
public:
    // Screen 1 is the only one offered, so passing 2 makes an overlay with no screen of its own.
    explicit Overlay(double delay, int screenNumber = 1) {
        // The player that was installed before is kept here and put back by the destructor.
        previousSound_ = platform::SoundPlayer::install(sound);
        screens_->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 1440, 900}, 1.0, 1)});
        platform::ShareableDisplay display{.displayID = 1, .width = 1440, .height = 900, .frame = {0, 0, 1440, 900}};
        screens_->setContent({platform::ShareableContent{{display}, {}}, std::nullopt});
        // Gives grabs of display 1 a colour, so the fake capture has an image to return.
        screens_->setSourceColour(platform::CaptureSource::display(1), 0xff336699);
        for (const char* name : {NotificationName::screenshotDone, NotificationName::screenshotUploading}) {
            // Tokens are kept for the fixture's lifetime; posted lists names in the order they
            // arrive.
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this, name](const auto&) { posted.push_back(name); }));
        }
        model = TrackingViewModel::make(3, std::make_shared<CaptureScreenService>());
        view = std::make_unique<TrackingView>(ScreenEnvironment{}, model, delay, 7, screenNumber,
                                              [this](Png png) { results.push_back(std::move(png)); });
        view->resize(1440, 900);
        view->show();
        // Work queued by show runs before any test step.
        dispatch.drain();
    }
    ~Overlay() {
        // The view goes first, so anything it queues while being destroyed is drained while the
        // fake sound player is still installed.
        view.reset();
        dispatch.drain();
        platform::SoundPlayer::install(previousSound_);
    }

    void drag(QPoint from, QPoint to) {
        testing_support::mousePress(view.get(), QPointF(from));
        // The move carries the left button held, as a real drag does, between the helper press and
        // release.
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
        testing_support::mouseRelease(view.get(), QPointF(to));
    }
    void seconds(double n) {
        // Fractional seconds such as 0.5 become a platform Duration; the fake main clock fires due
        // timers, then drain runs what they queued.
        dispatch.main().advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(n)));
        dispatch.drain();
    }
    void escape() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &press);
        dispatch.drain();
    }
    int count(const char* name) const { return static_cast<int>(std::count(posted.begin(), posted.end(), name)); }
    std::size_t captures() { return screens_->requests().size(); }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedFakeScreenCapture screens_;
    testing_support::ScopedRecordingReporter reporter;
    std::shared_ptr<platform::FakeSoundPlayer> sound = std::make_shared<platform::FakeSoundPlayer>();
    std::shared_ptr<TrackingViewModel> model;
    std::unique_ptr<TrackingView> view;
    std::vector<Png> results;
    std::vector<std::string> posted;

private:
    std::shared_ptr<platform::SoundPlayer> previousSound_;
    std::vector<platform::ObserverToken> tokens_;
};

TEST(TrackingView, DragsSelectANormalisedRectangle) {
    struct Case {
        QPoint from, to;
        platform::Rect expected;
    };
    // Dragging between opposite corners in any direction gives the same rectangle; for example,
    // (300,200) to (100,50) gives x = min 100, y = min 50, width 200, height 150.
    for (const auto& c : {Case{{300, 200}, {100, 50}, {100, 50, 200, 150}},
                          Case{{100, 50}, {300, 200}, {100, 50, 200, 150}},
                          Case{{300, 50}, {100, 200}, {100, 50, 200, 150}}}) {
        Overlay overlay(3);
        overlay.drag(c.from, c.to);
        EXPECT_EQ(overlay.view->rectangleFrame(), c.expected);
        overlay.dispatch.drain();
        // With a delay the counter sits on the selection's top-left corner.
        EXPECT_TRUE(overlay.view->delayCounterIsVisible());
        EXPECT_EQ(overlay.view->counterPosition(), (platform::Point{100, 50}));
    }
}

TEST(TrackingView, ADragWithoutAreaIsIgnoredAndTheNextDragStartsAfresh) {
    Overlay overlay(0);
    // The drag from (100,100) to (400,100) has zero height, so it leaves no drag running, grabs
    // nothing and posts nothing.
    overlay.drag({100, 100}, {400, 100});
    EXPECT_FALSE(overlay.view->isDragging());
    EXPECT_EQ(overlay.captures(), 0u);
    EXPECT_TRUE(overlay.posted.empty());
    // The next drag starts where its button goes down, not at (100, 100).
    testing_support::mousePress(overlay.view.get(), QPointF(500, 300));
    QMouseEvent move(QEvent::MouseMove, QPointF(600, 400), QPointF(600, 400), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(overlay.view.get(), &move);
    // The press at (500,300) and the move to (600,400) give a 100 x 100 rectangle.
    EXPECT_EQ(overlay.view->rectangleFrame(), (platform::Rect{500, 300, 100, 100}));
}

TEST(TrackingView, AClickSelectsTheWholeScreenUnderThePointer) {
    Overlay overlay(3);
    // A click at (720,450) selects the whole 1440 x 900 frame of screen 1, and the counter sits at
    // the pointer.
    overlay.view->captureScreenUnderPointer({720, 450});
    EXPECT_EQ(overlay.view->rectangleFrame(), (platform::Rect{0, 0, 1440, 900}));
    EXPECT_EQ(overlay.view->counterPosition(), (platform::Point{720, 450}));
    // Another screen's click is not this overlay's.
    Overlay other(3, 2);
    other.view->captureScreenUnderPointer({720, 450});
    // The overlay for screen 2 selects nothing, because screen 1 is the only one offered.
    EXPECT_FALSE(other.view->rectangleFrame().has_value());
}

// Two monitors side by side, the right one lower (1920 x 1080 and 1280 x
// 1024, top edges aligned): each overlay shows the whole hint from the start,
// inside its own screen, whichever screen holds the pointer; on the pointer's
// own screen it sits beside the pointer.
TEST(TrackingView, EveryOverlayShowsTheWholeHintInsideItsOwnScreen) {
    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedFakeScreenCapture screens;
    using testing_support::ScopedFakeScreenCapture;
    const platform::Rect left{0, 0, 1920, 1080};
    // The right screen starts at x 1920, just past the left screen's width.
    const platform::Rect right{1920, 56, 1280, 1024};
    screens->setScreens({ScopedFakeScreenCapture::screen(left, 1.0, 1), ScopedFakeScreenCapture::screen(right, 1.0, 2)});
    struct Case {
        const char* where;
        platform::Point pointer;
        int screen;                       // the screen under the pointer
        std::optional<platform::Point> hintCentre;  // where it sits there, when not moved inside
    };
    // The expected hint centres are given only for positions away from the edges, where nothing
    // pushes the hint back inside; they are compared in the overlay's own coordinates.
    for (const auto& c : {Case{"by the edge between the screens", {1900, 540}, 1, std::nullopt},
                          Case{"left screen's bottom-left corner", {5, 5}, 1, std::nullopt},
                          Case{"right screen's top-right corner", {3195, 1075}, 2, std::nullopt},
                          Case{"middle of the left screen", {900, 600}, 1, platform::Point{1025, 505}},
                          Case{"middle of the right screen", {2500, 600}, 2, platform::Point{705, 505}}}) {
        // For every pointer position both overlays are checked, not only the one under the
        // pointer.
        for (const auto& [number, frame] : {std::pair{1, left}, std::pair{2, right}}) {
            auto model = TrackingViewModel::make(3, std::make_shared<CaptureScreenService>());
            TrackingView view(ScreenEnvironment{}, model, 0, 7, number, [](Png) {});
            // The view gets its screen's size, so the bounds checks below compare against that
            // frame.
            view.resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
            view.placeToolTip(c.pointer);
            const platform::Rect tip = view.toolTipFrame();
            SCOPED_TRACE(std::string(c.where) + ", overlay of screen " + std::to_string(number));
            EXPECT_TRUE(view.shouldOwnToolTip());
            EXPECT_GT(tip.width, 0);
            EXPECT_GE(tip.x, 0);
            EXPECT_GE(tip.y, 0);
            EXPECT_LE(tip.x + tip.width, frame.width);
            EXPECT_LE(tip.y + tip.height, frame.height);
            if (number == c.screen && c.hintCentre) {
                // The centre is the origin plus half the size, compared exactly.
                EXPECT_DOUBLE_EQ(tip.x + tip.width / 2, c.hintCentre->x);
                EXPECT_DOUBLE_EQ(tip.y + tip.height / 2, c.hintCentre->y);
            }
        }
    }
}

TEST(TrackingView, TheDelayCountsThreeTwoOneThenCapturesOnce) {
    Overlay overlay(3);
    overlay.drag({300, 200}, {100, 50});
    overlay.dispatch.drain();
    // With delay 3 the count reads 3 straight after the drag.
    EXPECT_EQ(overlay.model->countDown().get(), 3);
    std::vector<int> seen;
    // Two one-second steps read 2 and then 1, with no grab and no sound yet.
    for (int i = 0; i < 2; ++i) {
        overlay.seconds(1);
        seen.push_back(overlay.model->countDown().get());
        EXPECT_EQ(overlay.captures(), 0u);
        EXPECT_TRUE(overlay.sound->played().empty());
    }
    // The third second plays the shutter once, announces the upload once, grabs once and hands
    // over one PNG.
    overlay.seconds(1);
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
    EXPECT_EQ(overlay.sound->played(), (std::vector<std::string>{"camera-shutter"}));
    EXPECT_EQ(overlay.count(NotificationName::screenshotUploading), 1);
    EXPECT_EQ(overlay.captures(), 1u);
    ASSERT_EQ(overlay.results.size(), 1u);
    ASSERT_TRUE(overlay.results[0].has_value());
    // The count is set back to the delay after the capture.
    EXPECT_EQ(overlay.model->countDown().get(), 3);
    // Five more seconds change nothing: no second grab or result, and no "done" on the success
    // path.
    overlay.seconds(5);
    EXPECT_EQ(overlay.captures(), 1u);
    EXPECT_EQ(overlay.results.size(), 1u);
    EXPECT_EQ(overlay.count(NotificationName::screenshotDone), 0);
}

TEST(TrackingView, RestartingTheCountReplacesTheRunningTimer) {
    Overlay overlay(3);
    overlay.drag({300, 200}, {100, 50});
    overlay.dispatch.drain();
    // Starting the count again while it runs, then letting 6 seconds pass, still gives one
    // capture, so the second start replaced the first timer instead of adding one.
    overlay.view->startCountDown();
    overlay.seconds(3);
    overlay.seconds(3);
    EXPECT_EQ(overlay.captures(), 1u);
    EXPECT_EQ(overlay.results.size(), 1u);
}

TEST(TrackingView, EscapeDuringTheCountCancels) {
    Overlay overlay(3);
    overlay.drag({300, 200}, {100, 50});
    overlay.dispatch.drain();
    overlay.seconds(1);
    EXPECT_EQ(overlay.model->countDown().get(), 2);
    // Escape at count 2 clears the timer, sets the count back to 3, posts "done" once and hands
    // nothing to the completion; later seconds grab nothing.
    overlay.escape();
    EXPECT_EQ(overlay.model->timer(), nullptr);
    EXPECT_EQ(overlay.model->countDown().get(), 3);
    EXPECT_EQ(overlay.count(NotificationName::screenshotDone), 1);
    ASSERT_EQ(overlay.results.size(), 1u);
    EXPECT_FALSE(overlay.results[0].has_value());
    overlay.seconds(5);
    EXPECT_EQ(overlay.captures(), 0u);
    EXPECT_EQ(overlay.results.size(), 1u);
}

TEST(TrackingView, WithoutADelayTheCaptureStartsInTheSameTurn) {
    Overlay overlay(0);
    testing_support::mousePress(overlay.view.get(), QPointF(10, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 70), QPointF(110, 70), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(overlay.view.get(), &move);
    testing_support::mouseRelease(overlay.view.get(), QPointF(110, 70));
    // With delay 0, release alone announces the upload and starts the flash, before any drain.
    EXPECT_EQ(overlay.count(NotificationName::screenshotUploading), 1);
    EXPECT_TRUE(overlay.view->isFlashing());
    overlay.dispatch.drain();
    EXPECT_EQ(overlay.sound->played().size(), 1u);
    ASSERT_EQ(overlay.results.size(), 1u);
    ASSERT_TRUE(overlay.results[0].has_value());
    auto request = overlay.screens_->requests().at(0);
    // The press at (10,20) and the release at (110,70) give a grab of x 10, y 20, width 100,
    // height 50.
    EXPECT_EQ(request.configuration.sourceRect, (platform::Rect{10, 20, 100, 50}));
    // The flash is over by half a second.
    overlay.seconds(0.5);
    EXPECT_FALSE(overlay.view->isFlashing());
    EXPECT_FALSE(overlay.view->isDragging());
}

TEST(TrackingView, CapturesThatCannotFinishTakeTheFailurePath) {
    struct Case {
        const char* name;
        std::function<void(Overlay&)> breakIt;
        bool reported;
    };
    // Each break is applied before the drag; every case ends with nothing in results, one "done"
    // and one report filed under "Menu/Screenshot/TrackingView".
    const std::vector<Case> cases = {
        {"capture error",
         [](Overlay& o) {
             o.screens_->queueScreenshotAnswer({std::nullopt, platform::screenCaptureError(4, "grab failed")});
         },
         true},
        {"no display for the screen",
         [](Overlay& o) { o.screens_->setContent({platform::ShareableContent{}, std::nullopt}); }, true},
        {"no screen with the overlay's number", [](Overlay& o) { o.screens_->setScreens({}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay overlay(0);
        c.breakIt(overlay);
        overlay.drag({10, 20}, {110, 70});
        overlay.dispatch.drain();
        ASSERT_EQ(overlay.results.size(), 1u);
        EXPECT_FALSE(overlay.results[0].has_value());
        EXPECT_EQ(overlay.count(NotificationName::screenshotDone), 1);
        auto reports = overlay.reporter.reporter().reports();
        ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
        EXPECT_EQ(reports[0].extras["file"], "Menu/Screenshot/TrackingView");
    }
}

TEST(TrackingViewModel, ATickAfterTheModelIsGoneDoesNothing) {
    testing_support::ScopedFakeDispatch dispatch;
    std::weak_ptr<TrackingViewModel> weak;
    int completions = 0;
    {
        auto model = TrackingViewModel::make(1, std::make_shared<CaptureScreenService>());
        weak = model;
        // On a model made with 1, one tick calls the completion at once and brings the count to 0.
        TrackingViewModel::countDownTick(weak, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(model->countDown().get(), 0);
        // The reset shows only after a drain: the count stays 0 until then and reads 3 afterwards.
        model->resetCountDown(3);
        EXPECT_EQ(model->countDown().get(), 0);
        dispatch.drain();
        EXPECT_EQ(model->countDown().get(), 3);
    }
    // Once the model is destroyed, the weak pointer has expired, so this tick does not call the
    // completion and the total stays 1.
    TrackingViewModel::countDownTick(weak, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
}

} // namespace
