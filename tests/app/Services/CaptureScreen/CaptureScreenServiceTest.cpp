/*
 * Tests CaptureScreenService against a fake screen capture and a fake dispatch queue. The tests
 * cover the size rules for window, display and region captures, screenshot requests, the lookup of
 * a display for a screen, fetchMainDisplay, the encoder set-up thread and the error cases' codes.
 * A screenshot request is only answered when the test drains the dispatch queue, and each request
 * gets exactly one answer: an image or an error. Answers collects those answers, and caseOf and
 * platformDescription unwrap the errors so they can be compared.
 */
#include "Services/CaptureScreen/CaptureScreenService.h"
#include "Services/CaptureScreen/SCDisplay+Extension.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using platform::CaptureSource;
using platform::Rect;
using platform::ShareableDisplay;
using platform::Size;
using testing_support::ScopedFakeScreenCapture;
using Error = CaptureScreenService::CaptureScreenError;

namespace {

// Keeps each screenshot result in the order it arrives, so a test can check both how many answers
// came and which request each belongs to. The completion captures this, so the Answers must
// outlive the drain that runs it.
struct Answers {
    std::vector<CaptureScreenService::ScreenshotResult> results;
    CaptureScreenService::ScreenshotCompletion completion() {
        return [this](CaptureScreenService::ScreenshotResult result) { results.push_back(std::move(result)); };
    }
};

// Rethrows to read the CaptureScreenError case. Any other exception type gives nullopt, so
// comparing it against an expected case fails the check instead of escaping the test.
std::optional<Error::Case> caseOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.value();
    } catch (...) {
        return std::nullopt;
    }
}

// Gives the platform error's description, or a fixed text for any other exception, so a mismatch
// prints something readable.
std::string platformDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::PlatformError& e) {
        return e.object().description;
    } catch (...) {
        return "not a platform error";
    }
}

// Members are built in declaration order: the fake dispatch and the fake capture exist before the
// service is constructed, and the service is destroyed first.
class CaptureScreenServiceTest : public ::testing::Test {
protected:
    testing_support::ScopedFakeDispatch dispatch;
    ScopedFakeScreenCapture capture;
    CaptureScreenService service;
};

// Worked numbers for the window rule: 100.7 × 2 = 201.4 gives 201, and 50.3 × 2 = 100.6 gives 100.
// Scale 1.0 still uses 2 because of the max. Scale 2.5 gives 251.75 → 251 and 125.75 → 125. Once
// window 3 is gone from the list, the size is 0x0.
TEST_F(CaptureScreenServiceTest, SizeRules) {
    // Window rule: on-screen bounds × max(main scale, 2), each truncated after multiplying.
    platform::ShareableWindow window;
    window.windowID = 3;
    platform::WindowListEntry entry;
    entry.number = 3;
    entry.bounds = platform::WindowBoundsEntry{0, 0, 100.7, 50.3};
    capture->setWindowList(std::vector{entry});
    EXPECT_EQ(CaptureScreenService::windowCaptureSize(window), (Size{201, 100})) << "no main screen: 2";
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 100, 100}, 1.0, 1)});
    EXPECT_EQ(CaptureScreenService::windowCaptureSize(window), (Size{201, 100}));
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 100, 100}, 2.5, 1)});
    EXPECT_EQ(CaptureScreenService::windowCaptureSize(window), (Size{251, 125}));
    capture->setWindowList(std::vector<platform::WindowListEntry>{});
    EXPECT_EQ(CaptureScreenService::windowCaptureSize(window), (Size{0, 0}));

    // Display rule: points × the integer part of the screen's scale, 2 without a screen.
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 1440, 900}, 1.5, 1)});
    // Display 1 is shown by screen 1 at scale 1.5, whose integer part is 1, so the size is
    // 1440x900. Display 2 has no screen, so the scale is 2 and the size is 2880x1800. A region
    // truncates before multiplying: 100.9 → 100 × 2 = 200 and 20.5 → 20 × 2 = 40, not 201 and 41.
    EXPECT_EQ(CaptureScreenService::displayCaptureSize(ShareableDisplay{1, 1440, 900, {}}), (Size{1440, 900}));
    EXPECT_EQ(CaptureScreenService::displayCaptureSize(ShareableDisplay{2, 1440, 900, {}}), (Size{2880, 1800}));
    EXPECT_EQ(CaptureScreenService::regionCaptureSize(ShareableDisplay{2, 1440, 900, {}}, {5, 5, 100.9, 20.5}),
              (Size{200, 40}));

    // A scale below 1 still gives the display's own points, never 0x0.
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 1440, 900}, 0.5, 1)});
    // The integer part of 0.5 is 0, yet the expected sizes are the plain points, so the scale is
    // held at no less than 1. The region gives 100 × 1 and 20 × 1.
    EXPECT_EQ(CaptureScreenService::displayCaptureSize(ShareableDisplay{1, 1440, 900, {}}), (Size{1440, 900}));
    EXPECT_EQ(CaptureScreenService::regionCaptureSize(ShareableDisplay{1, 1440, 900, {}}, {5, 5, 100.9, 20.5}),
              (Size{100, 20}));
}

// Queued answers are used in order. The first carries an error, so its case is windowScreenShot.
// The second has neither an image nor an error, so its case is noWindowImage. The third call finds
// no queued answer and gets the fake's image in the source colour: 30 points × 2, because no
// screen is set, gives a width of 60.
TEST_F(CaptureScreenServiceTest, WindowScreenshotAnswersOnceWithImageOrError) {
    platform::ShareableWindow window;
    window.windowID = 3;
    capture->queueScreenshotAnswer({std::nullopt, platform::screenCaptureError(4, "gone")});
    capture->queueScreenshotAnswer({std::nullopt, std::nullopt});
    capture->setSourceColour(CaptureSource::window(3), 0xFF112233u);
    Answers answers;
    service.captureWindowScreenshot(window, answers.completion());
    service.captureWindowScreenshot(window, answers.completion());
    // The completion runs from the dispatch queue, never synchronously inside
    // captureWindowScreenshot.
    EXPECT_TRUE(answers.results.empty()) << "never inside the call";
    dispatch.drain();
    ASSERT_EQ(answers.results.size(), 2u);
    EXPECT_EQ(caseOf(answers.results[0].error), Error::Case::windowScreenShot);
    EXPECT_EQ(caseOf(answers.results[1].error), Error::Case::noWindowImage);

    platform::WindowListEntry entry;
    entry.number = 3;
    entry.bounds = platform::WindowBoundsEntry{0, 0, 30, 20};
    capture->setWindowList(std::vector{entry});
    service.captureWindowScreenshot(window, answers.completion());
    dispatch.drain();
    ASSERT_EQ(answers.results.size(), 3u);
    ASSERT_TRUE(answers.results[2].image);
    EXPECT_EQ(answers.results[2].image->width(), 60);
    EXPECT_EQ(answers.results[2].image->pixel(0, 0), 0xFF112233u);
    auto request = capture->requests().back();
    EXPECT_EQ(request.source, CaptureSource::window(3));
    EXPECT_FALSE(request.configuration.showsCursor);
    EXPECT_TRUE(request.configuration.includeChildWindows);
}

// A window that cannot be measured is answered all the same, once, with the
// failure: a caller that keeps its requests in line is never left waiting.
TEST_F(CaptureScreenServiceTest, AWindowThatCannotBeMeasuredIsStillAnsweredOnce) {
    // A fake whose window list throws, so the window cannot be measured.
    struct UnreadableWindowList : platform::FakeScreenCapture {
        std::optional<std::vector<platform::WindowListEntry>> windowList(unsigned) override {
            throw std::runtime_error("window list unreadable");
        }
    };
    // install swaps the global capture and returns the one it replaced. The test puts the previous
    // capture back before any ASSERT, so an early return cannot leave this fake installed.
    auto previous = platform::ScreenCapture::install(std::make_shared<UnreadableWindowList>());
    Answers answers;
    service.captureWindowScreenshot(platform::ShareableWindow{}, answers.completion());
    dispatch.drain();
    platform::ScreenCapture::install(previous);
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_FALSE(answers.results[0].image);
    EXPECT_TRUE(answers.results[0].error);
}

// Three calls use the two queued answers and then the fake's default image. Display 7 has no
// screen, so the scale is 2 and the width is 100 × 2 = 200.
TEST_F(CaptureScreenServiceTest, DisplayScreenshotMapsTheAnswer) {
    Display display(ShareableDisplay{7, 100, 50, {}}, {});
    capture->queueScreenshotAnswer({std::nullopt, platform::screenCaptureError(4, "gone")});
    capture->queueScreenshotAnswer({std::nullopt, std::nullopt});
    Answers answers;
    for (int i = 0; i < 3; ++i) {
        service.captureDisplayScreenshot(display, answers.completion());
    }
    dispatch.drain();
    ASSERT_EQ(answers.results.size(), 3u);
    EXPECT_EQ(caseOf(answers.results[0].error), Error::Case::displayScreenShot);
    EXPECT_EQ(caseOf(answers.results[1].error), Error::Case::noDisplayImage);
    ASSERT_TRUE(answers.results[2].image);
    EXPECT_EQ(answers.results[2].image->width(), 200) << "no screen shows it: scale 2";
}

// Screen 11 is at scale 1 and screen 12 at scale 2. A region of 30.5 × 40.9 points on screen 12
// truncates to 30 × 40, then doubles to 60 × 80. The request still carries the unrounded source
// rect.
TEST_F(CaptureScreenServiceTest, RegionScreenshotFindsTheScreensDisplay) {
    auto left = ScopedFakeScreenCapture::screen({0, 0, 1000, 800}, 1, 11);
    auto right = ScopedFakeScreenCapture::screen({1000, 0, 500, 400}, 2, 12);
    capture->setScreens({left, right});
    std::vector<ShareableDisplay> displays{{11, 1000, 800, {0, 0, 1000, 800}}, {12, 500, 400, {1000, 400, 500, 400}}};
    platform::ShareableContentAnswer content{platform::ShareableContent{displays, {}}, std::nullopt};
    Answers answers;

    service.captureScreenRegion(content, {10, 20, 30.5, 40.9}, right, answers.completion());
    // Content that holds an error is passed on as that platform error, with its description.
    service.captureScreenRegion({std::nullopt, platform::screenCaptureError(1, "denied")}, {0, 0, 1, 1}, right,
                                answers.completion());
    // An answer with neither content nor an error becomes noDisplayImage. So does the next call,
    // whose screen 99 matches no display.
    service.captureScreenRegion({}, {0, 0, 1, 1}, right, answers.completion());
    service.captureScreenRegion(content, {0, 0, 1, 1}, ScopedFakeScreenCapture::screen({0, 0, 1, 1}, 1, 99),
                                answers.completion());
    EXPECT_TRUE(answers.results.empty());
    dispatch.drain();
    ASSERT_EQ(answers.results.size(), 4u);
    ASSERT_TRUE(answers.results[0].image);
    EXPECT_EQ(answers.results[0].image->width(), 60);
    EXPECT_EQ(answers.results[0].image->height(), 80);
    auto request = capture->requests().back();
    EXPECT_EQ(request.source, CaptureSource::display(12));
    EXPECT_EQ(request.configuration.sourceRect, (Rect{10, 20, 30.5, 40.9}));
    EXPECT_EQ(platformDescription(answers.results[1].error), "denied");
    EXPECT_EQ(caseOf(answers.results[2].error), Error::Case::noDisplayImage);
    EXPECT_EQ(caseOf(answers.results[3].error), Error::Case::noDisplayImage);
}

// scDisplay matches the screen's number against displayID and takes the first match in list order.
// Of the two 1234 entries it returns the one of width 1.
TEST_F(CaptureScreenServiceTest, DisplayLookups) {
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 10, 10}, 1, 1234),
                         ScopedFakeScreenCapture::screen({10, 0, 10, 10}, 1, std::nullopt)});
    std::vector<ShareableDisplay> displays{{5, 1, 1, {}}, {1234, 1, 1, {}}, {1234, 2, 2, {}}};
    auto found = CaptureScreenService::scDisplay(displays, ScopedFakeScreenCapture::screen({}, 1, 1234));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->width, 1);
    // A screen without a number matches the first display no screen shows.
    auto unnumbered = CaptureScreenService::scDisplay(displays, ScopedFakeScreenCapture::screen({}, 1, std::nullopt));
    ASSERT_TRUE(unnumbered);
    EXPECT_EQ(unnumbered->displayID, 5u);
    EXPECT_FALSE(CaptureScreenService::scDisplay({{1234, 1, 1, {}}}, ScopedFakeScreenCapture::screen({}, 1, 77)));

    // matchingSCDisplay matches on the wanted Display's ID, whatever its size: display 1234 gives
    // the first entry, of width 1, and a list without 1234 gives nothing.
    Display wanted(ShareableDisplay{1234, 9, 9, {}}, {});
    EXPECT_EQ(CaptureScreenService::matchingSCDisplay(displays, wanted)->width, 1);
    EXPECT_FALSE(CaptureScreenService::matchingSCDisplay({{5, 1, 1, {}}}, wanted));
}

// Screen index 0, number 1, is the main screen. Only the first call delivers display 1. The second
// also lists display 1, but after display 2, and it calls back nothing. Content without display 1,
// empty content and no content with no error call back nothing and report nothing.
TEST_F(CaptureScreenServiceTest, FetchMainDisplayCallsBackOnlyForTheMainScreensDisplay) {
    testing_support::ScopedRecordingReporter reporter;
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 10, 10}, 1, 1),
                         ScopedFakeScreenCapture::screen({10, 0, 10, 10}, 1, 2)});
    capture->setMainScreenIndex(0);
    std::vector<std::uint32_t> received;
    auto remember = [&](const ShareableDisplay& d) { received.push_back(d.displayID); };

    fetchMainDisplay({platform::ShareableContent{{{1, 10, 10, {}}, {2, 10, 10, {}}}, {}}, std::nullopt}, remember);
    fetchMainDisplay({platform::ShareableContent{{{2, 10, 10, {}}, {1, 10, 10, {}}}, {}}, std::nullopt}, remember);
    fetchMainDisplay({platform::ShareableContent{{{3, 10, 10, {}}}, {}}, std::nullopt}, remember);
    fetchMainDisplay({platform::ShareableContent{}, std::nullopt}, remember);
    fetchMainDisplay({std::nullopt, std::nullopt}, remember);
    EXPECT_EQ(received, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(reporter.reporter().reports().empty());

    // An error is reported once, tagged with its file, and no display is delivered.
    fetchMainDisplay({std::nullopt, platform::screenCaptureError(1, "denied")}, remember);
    auto reports = reporter.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].extras["file"], "Services/CaptureScreen/SCDisplay+Extension");
    EXPECT_EQ(received.size(), 1u);
}

// The live service has the encoder set up ahead on a thread of its own and
// waits for it when it goes: none of the encoder's threads outlives it (a
// process ending right after would cut them off unjoined). In a process
// where a service came before, there is nothing left to set up.
TEST(CaptureScreenServicePreparationTest, NoThreadOfTheEncoderSetUpOutlivesTheService) {
    testing_support::ScopedFakeDispatch dispatch;
    ScopedFakeScreenCapture capture;
    // The thread count is taken after the fakes exist and before the service is built. The check
    // allows the count to fall, but not to rise.
    const std::size_t before = testing_support::threadCount();
    { CaptureScreenService service; }
    EXPECT_LE(testing_support::threadCount(), before);
}

// noWindowImage has code 3. A wrapped displayScreenShot error has code 1 and keeps the platform
// error it was given.
TEST(CaptureScreenErrorTest, CasesCarryTheirPosition) {
    EXPECT_EQ(Error(Error::Case::noWindowImage).code(), 3);
    EXPECT_EQ(Error(Error::Case::noWindowImage).domain(), "CaptureScreenService.CaptureScreenError");
    auto wrapped = Error::displayScreenShot(platform::screenCaptureError(4, "gone"));
    EXPECT_EQ(wrapped.code(), 1);
    EXPECT_EQ(wrapped.platformError()->description, "gone");
}

} // namespace
