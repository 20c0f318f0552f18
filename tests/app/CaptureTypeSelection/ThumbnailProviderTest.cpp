#include "CaptureTypeSelection/AsyncThumbnail.h"
#include "CaptureTypeSelection/DisplayTypeThumbnailProvider.h"
#include "CaptureTypeSelection/WindowTypeThumbnailProvider.h"
#include "PickerFixtures.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace picker_fixtures;
using testing_support::ScopedFakeScreenCapture;

namespace {

class ThumbnailProviderTest : public ::testing::Test {
protected:
    ThumbnailProviderTest() {
        platform::ShareableWindow wide = selectableWindow(10);
        wide.frame = {0, 0, 1000, 500};
        platform::ShareableWindow small = selectableWindow(20);
        small.frame = {0, 0, 120, 90};
        capture->setContent({platform::ShareableContent{{display(1, 3840, 2160)}, {wide, small}}, std::nullopt});
    }

    // Counts the phases a provider publishes and checks they arrive on the main thread.
    struct PhaseLog {
        std::vector<AsyncImagePhase> phases;
        bool onMain = true;
        platform::ObserverToken token;
    };
    void watch(ThumbnailProvider& provider, PhaseLog& log) {
        log.token = provider.phase().subscribe([this, &log](const AsyncImagePhase& phase) {
            log.onMain = log.onMain && dispatch.main().isCurrent();
            log.phases.push_back(phase);
        });
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedRecordingReporter recording;
    ScopedFakeScreenCapture capture;
};

} // namespace

TEST_F(ThumbnailProviderTest, PicturesAreTakenOffTheMainThreadAndScaledDownBeforeTheyArrive) {
    struct Case {
        std::shared_ptr<ThumbnailProvider> provider;
        QSize expected;
    };
    const std::vector<Case> cases = {
        {DisplayTypeThumbnailProvider::make(1), {400, 225}},   // a 4K display
        {WindowTypeThumbnailProvider::make(10), {400, 200}},
        {WindowTypeThumbnailProvider::make(20), {120, 90}},    // never scaled up
        {WindowTypeThumbnailProvider::make(10, 100), {100, 50}},
    };
    for (const Case& c : cases) {
        PhaseLog log;
        watch(*c.provider, log);
        c.provider->load();
        EXPECT_EQ(c.provider->phase().get().kind, AsyncImagePhase::Kind::empty) << "nothing taken during load()";
        dispatch.drain();
        ASSERT_EQ(log.phases.size(), 1u);
        EXPECT_TRUE(log.onMain);
        EXPECT_EQ(log.phases[0].kind, AsyncImagePhase::Kind::success);
        EXPECT_EQ(log.phases[0].image.size(), c.expected);
    }
    EXPECT_TRUE(recording.reporter().reports().empty());
}

TEST_F(ThumbnailProviderTest, MissingPicturesKeepThePlaceholderAndOnlyWindowsReport) {
    auto window = WindowTypeThumbnailProvider::make(10);
    auto display = DisplayTypeThumbnailProvider::make(1);
    for (int appearance = 1; appearance <= 2; ++appearance) {
        capture->queueScreenshotAnswer({});  // neither image nor error
        window->load();
        dispatch.drain();
        EXPECT_EQ(window->phase().get().kind, AsyncImagePhase::Kind::empty);
        auto reports = recording.reporter().reports();
        ASSERT_EQ(reports.size(), static_cast<std::size_t>(appearance)) << "one report per appearance";
        EXPECT_EQ(reports.back().error.domain, "WindowTypeThumbnailProvider.ProviderError");
        EXPECT_EQ(reports.back().extras["file"], "CaptureTypeSelection/WindowTypeThumbnailProvider");
    }
    capture->queueScreenshotAnswer({std::nullopt, platform::screenCaptureError(2, "no display")});
    display->load();
    dispatch.drain();
    EXPECT_EQ(display->phase().get().kind, AsyncImagePhase::Kind::empty);
    EXPECT_EQ(recording.reporter().reports().size(), 2u);

    // A success stays until the next success replaces it: a later miss leaves it.
    display->load();
    dispatch.drain();
    ASSERT_EQ(display->phase().get().kind, AsyncImagePhase::Kind::success);
    capture->queueScreenshotAnswer({});
    display->load();
    dispatch.drain();
    EXPECT_EQ(display->phase().get().kind, AsyncImagePhase::Kind::success);
}

TEST_F(ThumbnailProviderTest, TheNewestLoadWinsAndAReleasedProviderPublishesNothing) {
    auto provider = WindowTypeThumbnailProvider::make(10);
    PhaseLog log;
    watch(*provider, log);
    capture->queueScreenshotAnswer({platform::FakeScreenCapture::solidImage(200, 100, 0xFF336699u), std::nullopt});
    capture->queueScreenshotAnswer({platform::FakeScreenCapture::solidImage(300, 100, 0xFF336699u), std::nullopt});
    provider->load();
    provider->load();
    dispatch.drain();
    ASSERT_EQ(log.phases.size(), 1u);
    EXPECT_EQ(log.phases[0].image.width(), 300);

    std::weak_ptr<WindowTypeThumbnailProvider> weak = provider;
    provider->load();
    dispatch.pool().runUntilIdle();  // the picture is taken; the hand-off waits on the main queue
    log.token.reset();
    provider.reset();
    EXPECT_TRUE(weak.expired());
    dispatch.drain();
    EXPECT_TRUE(recording.reporter().reports().empty());
}

TEST_F(ThumbnailProviderTest, AsyncThumbnailLoadsOnEveryAppearanceAndRendersEachPhase) {
    auto provider = DisplayTypeThumbnailProvider::make(1);
    AsyncThumbnail thumbnail(provider, thumbnailPhaseContent());
    auto* view = qobject_cast<ThumbnailPhaseView*>(thumbnail.contentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->phase().kind, AsyncImagePhase::Kind::empty);
    EXPECT_TRUE(capture->requests().empty()) << "nothing loads before the thumbnail shows";

    thumbnail.resize(300, 300);
    thumbnail.show();
    dispatch.drain();
    view = qobject_cast<ThumbnailPhaseView*>(thumbnail.contentWidget());
    ASSERT_EQ(view->phase().kind, AsyncImagePhase::Kind::success);
    EXPECT_EQ(capture->requests().size(), 1u);
    // Fitted into at most 200 wide, centred, keeping the picture's shape.
    view->resize(300, view->heightForWidth(300));
    EXPECT_EQ(view->heightForWidth(300), 113);
    EXPECT_EQ(view->pictureRect(), QRect(50, 0, 200, 113));
    view->resize(100, view->heightForWidth(100));
    EXPECT_EQ(view->pictureRect(), QRect(0, 0, 100, 56));

    thumbnail.hide();
    thumbnail.show();
    dispatch.drain();
    EXPECT_EQ(capture->requests().size(), 2u) << "a fresh picture per appearance";

    ThumbnailPhaseView failed(AsyncImagePhase::failure("x"));
    EXPECT_EQ(failed.heightForWidth(160), 100);
}
