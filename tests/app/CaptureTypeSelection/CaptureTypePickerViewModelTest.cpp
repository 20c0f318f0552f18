/*
 * Tests CaptureTypePickerViewModel. They cover its selectable-window rule and how it pairs
 * shareable windows with window-list entries. They check that loads publish on the main queue,
 * that a failing load throws and keeps the old lists, and that the newest of two overlapping loads
 * wins. They also check that confirming posts a notification before closing the picker window, or
 * else reports an error. The fixture replaces dispatch, the reporter and screen capture with fakes
 * for each test, and the fake queue runs only when drain is called.
 */
#include "CaptureTypeSelection/CaptureTypePickerViewModel.h"
#include "PickerFixtures.h"
#include "Shared/NotificationName.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"

#include "platform/Notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <condition_variable>
#include <thread>

using namespace picker_fixtures;
using platform::ShareableWindow;
using testing_support::ScopedFakeScreenCapture;

namespace {

// Reducing windows to ids lets EXPECT_EQ check both membership and order, and print readable
// values when a check fails.
std::vector<std::string> ids(const std::vector<ApplicationWindow>& windows) {
    std::vector<std::string> result;
    for (const auto& window : windows) {
        result.push_back(window.id);
    }
    return result;
}

std::vector<std::string> ids(const std::vector<Display>& displays) {
    std::vector<std::string> result;
    for (const auto& display : displays) {
        result.push_back(display.id());
    }
    return result;
}

// Members are built in declaration order, so the fakes exist before model is made and are
// destroyed after it.
class PickerModelTest : public ::testing::Test {
protected:
    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedRecordingReporter recording;
    ScopedFakeScreenCapture capture;
    std::shared_ptr<CaptureTypePickerViewModel> model = CaptureTypePickerViewModel::make();

    // Sets content and window list together; a list of nullopt means the platform gives no window
    // list at all.
    void setContent(std::vector<platform::ShareableDisplay> displays, std::vector<ShareableWindow> windows,
                    std::optional<std::vector<platform::WindowListEntry>> list) {
        capture->setContent({platform::ShareableContent{std::move(displays), std::move(windows)}, std::nullopt});
        capture->setWindowList(std::move(list));
    }
};

} // namespace

// Each case changes one field of the same selectable window, so every false result is caused by
// that one change alone. The own-application and untitled tiny windows must stay selectable.
TEST(PickerSelectableWindowTest, AllFiveTestsMustHold) {
    struct Case {
        const char* name;
        std::function<void(ShareableWindow&)> change;
        bool selectable;
    };
    const std::vector<Case> cases = {
        {"plain window", [](ShareableWindow&) {}, true},
        {"no owning application", [](ShareableWindow& w) { w.owningApplication.reset(); }, false},
        {"empty bundle identifier", [](ShareableWindow& w) { w.owningApplication->bundleIdentifier.clear(); }, false},
        {"off screen", [](ShareableWindow& w) { w.isOnScreen = false; }, false},
        {"inactive", [](ShareableWindow& w) { w.isActive = false; }, false},
        {"floating layer", [](ShareableWindow& w) { w.windowLayer = platform::WindowLayer::floating; }, false},
        {"desktop layer", [](ShareableWindow& w) { w.windowLayer = platform::WindowLayer::desktop; }, false},
        {"this application's own window", [](ShareableWindow& w) { w.owningApplication->bundleIdentifier = "quorvane"; }, true},
        {"no title, tiny", [](ShareableWindow& w) { w.title.reset(); w.frame = {0, 0, 1, 1}; }, true},
    };
    for (const Case& c : cases) {
        ShareableWindow window = selectableWindow(7);
        c.change(window);
        EXPECT_EQ(CaptureTypePickerViewModel::isSelectableWindow(window), c.selectable) << c.name;
    }
}

TEST(PickerWindowListTest, PairsContentWindowsWithOnScreenEntries) {
    ShareableWindow a = selectableWindow(10);
    ShareableWindow b = selectableWindow(20);
    ShareableWindow hidden = selectableWindow(30);
    hidden.isActive = false;
    platform::ShareableContent content{{}, {a, b, hidden}};
    struct Case {
        const char* name;
        std::optional<std::vector<platform::WindowListEntry>> list;
        std::vector<std::string> expected;
    };
    // The ids have the form bundle_number_0, as the fixture builds them. Window 30 is listed but
    // inactive, so it never appears.
    const std::vector<Case> cases = {
        {"stacking order of the list, topmost first, whatever the content's order",
         std::vector{listEntry(20), listEntry(10), listEntry(30)},
         {"org.example.Editor_20_0", "org.example.Editor_10_0"}},
        {"window without an entry dropped", std::vector{listEntry(20)}, {"org.example.Editor_20_0"}},
        {"two entries list a window twice", std::vector{listEntry(10), listEntry(10)},
         {"org.example.Editor_10_0", "org.example.Editor_10_0"}},
        {"negative, missing and oversized numbers skipped",
         std::vector{listEntry(-10), listEntry(std::nullopt), listEntry(10 + (std::int64_t{1} << 32))},
         {}},
        {"no window list", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(CaptureTypePickerViewModel::windowList(content, c.list)), c.expected) << c.name;
    }
    // With no content windows, entries have nothing to pair with, so the result is empty.
    EXPECT_TRUE(CaptureTypePickerViewModel::windowList({}, std::vector{listEntry(10)}).empty());
    // The window keeps the entry it was paired with.
    auto paired = CaptureTypePickerViewModel::windowList(content, std::vector{listEntry(10, "Owner", "Title")});
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(paired[0].ownerName(), "Owner");
    EXPECT_EQ(paired[0].windowName(), "Title");
}

TEST_F(PickerModelTest, LoadPublishesDisplaysInOrderAndSelectableWindowsOnTheMainQueue) {
    // The displays are given as 2 then 1 and expected in that order, so the model keeps content
    // order and does not sort by id.
    setContent({display(2), display(1, 1280, 1024, 1920)}, {selectableWindow(10), selectableWindow(20, "")},
               std::vector{listEntry(10), listEntry(20)});
    bool onMain = true;
    // Records whether every publish ran on the main queue; a single publish off the main queue
    // turns onMain false for good.
    auto token = model->listOfDisplays().subscribe([&](const auto&) { onMain = onMain && dispatch.main().isCurrent(); });
    model->loadSources();
    EXPECT_TRUE(model->listOfDisplays().get().empty());  // not before the main queue runs
    dispatch.drain();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(ids(model->listOfDisplays().get()), (std::vector<std::string>{"2", "1"}));
    // Window 20 is listed but left out, so only window 10 is published.
    EXPECT_EQ(ids(model->listOfWindows().get()), (std::vector<std::string>{"org.example.Editor_10_0"}));

    // No window list: windows empty, displays still filled.
    setContent({display(3)}, {selectableWindow(10)}, std::nullopt);
    model->loadSources();
    dispatch.drain();
    EXPECT_EQ(ids(model->listOfDisplays().get()), (std::vector<std::string>{"3"}));
    EXPECT_TRUE(model->listOfWindows().get().empty());
}

TEST_F(PickerModelTest, FailedQueryThrowsAndKeepsTheLists) {
    setContent({display(1)}, {selectableWindow(10)}, std::vector{listEntry(10)});
    model->loadSources();
    dispatch.drain();
    // Content is nullopt and an error is given, so the next query fails with noDisplayConnection.
    capture->setContent({std::nullopt, platform::screenCaptureError(platform::ScreenCaptureErrorCode::noDisplayConnection, "gone")});
    try {
        // The query error is thrown synchronously from loadSources, before anything reaches the
        // main queue.
        model->loadSources();
        FAIL() << "expected a throw";
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(error.object().code, platform::ScreenCaptureErrorCode::noDisplayConnection);
    }
    dispatch.drain();
    // After draining, the lists still hold the first load's results.
    EXPECT_EQ(ids(model->listOfDisplays().get()), (std::vector<std::string>{"1"}));
    EXPECT_EQ(model->listOfWindows().get().size(), 1u);
}

namespace {
// Holds the first content query until released, so a later load can overtake it.
class GatedCapture : public platform::FakeScreenCapture {
public:
    // The answer is taken before blocking, so the first call already holds the content set at that
    // moment. Only the first call waits; calls is counted under the lock.
    platform::ShareableContentAnswer shareableContent(bool a, bool b) override {
        std::unique_lock lock(mutex);
        platform::ShareableContentAnswer answer = FakeScreenCapture::shareableContent(a, b);
        if (calls++ == 0) {
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return answer;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool entered = false;
    bool released = false;
};
} // namespace

// The older load is blocked in its query holding display 1, while the newer one, run on this
// thread, completes with display 2. Releasing the older load afterwards must not replace display
// 2. install returns the fake it replaced, and that fake is put back at the end.
TEST_F(PickerModelTest, OverlappingLoadsTheNewestWins) {
    auto gated = std::make_shared<GatedCapture>();
    auto previous = platform::ScreenCapture::install(gated);
    gated->setContent({platform::ShareableContent{{display(1)}, {}}, std::nullopt});

    std::thread older([&] { model->loadSources(); });
    {
        std::unique_lock lock(gated->mutex);
        // Waits until the older load is inside the query, so its answer is fixed before the
        // content changes.
        gated->changed.wait(lock, [&] { return gated->entered; });
    }
    gated->setContent({platform::ShareableContent{{display(2)}, {}}, std::nullopt});
    model->loadSources();  // started later, finishes first
    {
        std::lock_guard lock(gated->mutex);
        gated->released = true;
    }
    gated->changed.notify_all();
    older.join();
    dispatch.drain();
    EXPECT_EQ(ids(model->listOfDisplays().get()), (std::vector<std::string>{"2"}));
    platform::ScreenCapture::install(previous);
}

TEST_F(PickerModelTest, ConfirmPostsTheTabsSelectionAndClosesThePickerWindow) {
    setContent({display(1)}, {selectableWindow(10)}, std::vector{listEntry(10)});
    model->loadSources();
    dispatch.drain();
    const Display shownDisplay = model->listOfDisplays().get().at(0);
    const ApplicationWindow shownWindow = model->listOfWindows().get().at(0);

    struct Case {
        const char* name;
        CaptureTypeOptions tab;
        bool selectDisplay;
        bool selectWindow;
        bool pickerWindow;
        std::optional<CaptureType> posted;  // none: report from the tab's site
    };
    // posted is empty for the failing cases, and those must report an error instead of posting.
    const std::vector<Case> cases = {
        {"display tab, nothing selected", CaptureTypeOptions::display, false, false, true, std::nullopt},
        {"window tab, only a display selected", CaptureTypeOptions::window, true, false, true, std::nullopt},
        {"display tab, selected", CaptureTypeOptions::display, true, false, true, CaptureType::display(shownDisplay)},
        {"window tab, selected", CaptureTypeOptions::window, false, true, true, CaptureType::window(shownWindow)},
        {"no picker window still posts", CaptureTypeOptions::display, true, true, false,
         CaptureType::display(shownDisplay)},
    };
    // Records the report line for each tab, so the end of the test can check that the two tabs
    // fail at different sites.
    std::optional<int> displaySiteLine;
    std::optional<int> windowSiteLine;
    for (const Case& c : cases) {
        auto fresh = CaptureTypePickerViewModel::make();
        if (c.selectDisplay) {
            fresh->selectedDisplay().set(shownDisplay);
        }
        if (c.selectWindow) {
            fresh->selectedWindow().set(shownWindow);
        }
        std::unique_ptr<QWidget> window;
        if (c.pickerWindow) {
            window = std::make_unique<QWidget>();
            // The window carries the picker window's object name; the posting cases check that it
            // is hidden afterwards.
            window->setObjectName("capture.type.selection.window.id");
            window->show();
        }
        std::vector<CaptureType> posts;
        bool openWhenPosted = false;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::captureTypeSelection, [&](const platform::Notification& note) {
                posts.push_back(std::any_cast<CaptureType>(note.object));
                // The observer records whether the window was still visible when the notification
                // arrived, which checks the order post before close.
                openWhenPosted = window && window->isVisible();
            });
        // The recording reporter keeps reports across loop iterations, so only the growth past
        // this count belongs to the current case.
        const std::size_t reportsBefore = recording.reporter().reports().size();
        fresh->confirmSelection(c.tab);
        const auto reports = recording.reporter().reports();
        if (c.posted) {
            ASSERT_EQ(posts.size(), 1u) << c.name;
            EXPECT_EQ(posts[0], *c.posted) << c.name;
            // isWindow is compared separately, in case equality alone would not tell a display
            // choice from a window choice.
            EXPECT_EQ(posts[0].isWindow(), c.posted->isWindow()) << c.name;
            EXPECT_EQ(reports.size(), reportsBefore) << c.name;
            if (window) {
                EXPECT_TRUE(openWhenPosted) << "observers run before the window closes";
                EXPECT_FALSE(window->isVisible()) << c.name;
            }
        } else {
            EXPECT_TRUE(posts.empty()) << c.name;
            ASSERT_EQ(reports.size(), reportsBefore + 1) << c.name;
            const auto& report = reports.back();
            EXPECT_EQ(report.error.domain, "CaptureTypePickerViewModel.PickerError") << c.name;
            EXPECT_EQ(report.extras["file"], "CaptureTypeSelection/CaptureTypePickerViewModel") << c.name;
            int line = report.extras["line"].get<int>();
            (c.tab == CaptureTypeOptions::display ? displaySiteLine : windowSiteLine) = line;
            // Every failing case has pickerWindow set, so window is never null here; a failure
            // must leave the picker open.
            EXPECT_TRUE(window->isVisible()) << c.name;
            // A failed confirm keeps the selection as it was.
            EXPECT_EQ(fresh->selectedDisplay().get().has_value(), c.selectDisplay) << c.name;
        }
    }
    // Both tabs must have produced a failure report before their lines are compared.
    ASSERT_TRUE(displaySiteLine && windowSiteLine);
    EXPECT_NE(*displaySiteLine, *windowSiteLine);
}
