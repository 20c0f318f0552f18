/*
 * Checks the capture picker view as the application hosts it, against a fake screen capture that
 * lists three displays and two windows and a fake permission probe that grants both permissions.
 * Each test fixture builds that content, watches the capture-type notification into `posts`, and
 * calls `openPicker()`, which builds the view inside a host window and drains queued work so the
 * cells exist before any assertion. The tests then drive the view by mouse clicks, tab clicks and
 * key presses, and read back the stored source choice, the cells' selection borders, the posted
 * capture types and the recording reporter's reports. `focusedControls` walks the accessibility
 * tree to check which control a screen reader is told has focus.
 */
#include "CaptureTypeSelection/AsyncThumbnail.h"
#include "CaptureTypeSelection/CaptureSourceCell.h"
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"
#include "PickerFixtures.h"
#include "Shared/NotificationName.h"
#include "Styles/ButtonKeyboardModifier.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"
#include "support/WidgetInput.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Notifications/NotificationCenter.h"
#include "platform/Permissions/FakePermissionProbe.h"
#include "platform/Ui/WindowFocus.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace picker_fixtures;
using testing_support::ScopedFakeScreenCapture;

namespace {

// Each test gets fresh scoped fakes for dispatch, stored defaults, error reporting and screen
// capture, so nothing stored or reported leaks between tests.
class PickerViewTest : public ::testing::Test {
protected:
    PickerViewTest() : probe(std::make_shared<platform::FakePermissionProbe>()) {
        // Installs the fake probe globally and keeps the one it replaced so the destructor can put
        // it back.
        previousProbe = platform::PermissionProbe::install(probe);
        probe->accessibility = true;
        probe->screenCapture = true;
        environment.permissionManager = PermissionManager::make();
        // Window 10 keeps the default bundle and gets an icon below; window 20 gets a different
        // bundle and no icon.
        platform::ShareableWindow withIcon = selectableWindow(10);
        platform::ShareableWindow withoutIcon = selectableWindow(20, "org.example.Term");
        // Three displays in one list: display 2 is 1280 by 1024 and sits at x 1920, the others are
        // 1920 by 1080 at x 0.
        capture->setContent({platform::ShareableContent{{display(1), display(2, 1280, 1024, 1920), display(3)},
                                                        {withIcon, withoutIcon}},
                             std::nullopt});
        // The list entry for window 20 has its title removed, so its caption falls back to the
        // "no.name" text checked later.
        capture->setWindowList(std::vector{listEntry(10, "Editor", "Notes"), [] {
                                               auto entry = listEntry(20, "Term");
                                               entry.name.reset();
                                               return entry;
                                           }()});
        // Only window 10 gets an icon; window 20 has none, which is what gives its caption no
        // icon.
        capture->setWindowIcon(10, {platform::FakeScreenCapture::solidImage(32, 32, 0xFF22AA44u), std::nullopt});
        // Every capture type posted under the picker's notification name is appended to `posts`,
        // so a test can count shares and read what was shared.
        notes = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::captureTypeSelection,
            [this](const platform::Notification& note) { posts.push_back(std::any_cast<CaptureType>(note.object)); });
    }
    // Runs before the members are destroyed, so the previous probe is back in place while the host
    // window and view are still alive.
    ~PickerViewTest() override { platform::PermissionProbe::install(previousProbe); }

    // The picker window as the application hosts it.
    void openPicker() {
        host = std::make_unique<QWidget>();
        // Gives the host the same window identifier the application uses for the picker.
        host->setObjectName(CaptureTypeSelectionView::windowIdentifier);
        platform::WindowFocus::keep(host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout reparents the view to `host`, so deleting `host` also deletes the view;
        // `view` is a non-owning pointer.
        view = new CaptureTypeSelectionView(environment);
        layout->addWidget(view);
        host->resize(700, 500);
        host->show();
        // Runs the loads the view queued on showing, so cells and thumbnails exist once this
        // returns.
        dispatch.drain();
    }

    void clickTab(int index) {
        QTabBar* bar = view->tabWidget()->tabBar();
        // Clicks the middle of the tab's rectangle, then drains so whatever the tab switch queued
        // has run before the caller checks.
        testing_support::leftClick(bar, bar->tabRect(index).center());
        dispatch.drain();
    }

    // The selection flag of each cell in cell order, compared against literal vectors such as
    // {false, true, false}.
    std::vector<bool> borders(const std::vector<CaptureSourceCell*>& cells) {
        std::vector<bool> result;
        for (auto* cell : cells) {
            result.push_back(cell->isSelected());
        }
        return result;
    }

    // Members are built in this order and destroyed in reverse, so `host` and the view go before
    // the fake capture, defaults and dispatch they use.
    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    ScopedFakeScreenCapture capture;
    std::shared_ptr<platform::FakePermissionProbe> probe;
    std::shared_ptr<platform::PermissionProbe> previousProbe;
    ScreenEnvironment environment;
    std::unique_ptr<QWidget> host;
    CaptureTypeSelectionView* view = nullptr;
    std::vector<CaptureType> posts;
    platform::ObserverToken notes;
};

} // namespace

// Tab index 0 holds the displays and maps to the stored value fullScreen; index 1 holds the
// windows and maps to window.
TEST_F(PickerViewTest, StoredChoiceOpensItsTabAndTabSwitchesStoreTheChoice) {
    storeCaptureSourceSelection(CaptureSourceSelection::window);
    openPicker();
    EXPECT_EQ(view->selectedTab(), CaptureTypeOptions::window);
    // The stored window choice is applied on opening, so the windows tab is current before any
    // click.
    EXPECT_EQ(view->tabWidget()->currentIndex(), 1);
    ASSERT_EQ(view->windowCells().size(), 2u);
    ASSERT_EQ(view->displayCells().size(), 3u);

    // Each tab switch writes the stored choice at once; switching back and forth must never
    // produce a report.
    clickTab(0);
    EXPECT_EQ(storedCaptureSourceSelection(), CaptureSourceSelection::fullScreen);
    EXPECT_EQ(view->selectedTab(), CaptureTypeOptions::display);
    clickTab(1);
    EXPECT_EQ(storedCaptureSourceSelection(), CaptureSourceSelection::window);
    clickTab(0);
    EXPECT_EQ(storedCaptureSourceSelection(), CaptureSourceSelection::fullScreen);
    EXPECT_TRUE(recording.reporter().reports().empty());
}

TEST_F(PickerViewTest, NothingStoredOpensTheDisplaysTabWithPicturesAndCaptions) {
    openPicker();
    EXPECT_EQ(view->tabWidget()->currentIndex(), 0);
    // Opening falls back to the displays tab without writing that choice to the defaults.
    EXPECT_FALSE(storedCaptureSourceSelection().has_value()) << "opening stores nothing";
    ASSERT_EQ(view->displayCells().size(), 3u);
    for (auto* cell : view->displayCells()) {
        // Every display thumbnail has reached the success phase by the time `openPicker` returns,
        // because its drain ran the fake image loads.
        auto* content = qobject_cast<ThumbnailPhaseView*>(cell->thumbnail()->contentWidget());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->phase().kind, AsyncImagePhase::Kind::success);
    }
    EXPECT_EQ(static_cast<OneLineLabel*>(view->displayCells()[1]->caption())->fullText(), "Display: 2");

    clickTab(1);
    auto* first = static_cast<WindowCaption*>(view->windowCells()[0]->caption());
    auto* second = static_cast<WindowCaption*>(view->windowCells()[1]->caption());
    EXPECT_EQ(first->label()->fullText(), "Editor: Notes");
    // Window 20's list entry has no title, so the caption shows the "no.name" text after its owner
    // name.
    EXPECT_EQ(second->label()->fullText(), "Term: no.name");
    EXPECT_TRUE(first->hasIcon());
    EXPECT_FALSE(second->hasIcon()) << "no icon: the small square";
}

TEST_F(PickerViewTest, ClickingMovesTheBorderPerTabAndShareAnnouncesAndCloses) {
    openPicker();
    auto& displays = view->displayCells();
    testing_support::leftClick(displays[0]);
    // Clicking a display selects it and clears the others, so at most one cell per tab carries the
    // border.
    EXPECT_EQ(borders(displays), (std::vector<bool>{true, false, false}));
    testing_support::leftClick(displays[1]);
    EXPECT_EQ(borders(displays), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(displays[1]->borderWidth(), 5);
    // Selecting a display leaves the windows tab with no selection at all.
    EXPECT_EQ(borders(view->windowCells()), (std::vector<bool>{false, false})) << "each tab keeps its own choice";

    auto* share = view->findChild<QAbstractButton*>("picker.share");
    testing_support::leftClick(share);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].isDisplay());
    // The shared display's identifier is its display number as text: display 2 gives "2".
    EXPECT_EQ(posts[0].id(), "2");
    // A successful share posts once and hides the host window.
    EXPECT_FALSE(host->isVisible());

    // Reopened, the windows tab without a choice: share only reports and the window stays.
    host->show();
    // The view stays alive while hidden, so the earlier display selection is still there after
    // showing again.
    dispatch.drain();
    clickTab(1);
    testing_support::leftClick(share);
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_TRUE(host->isVisible());
    ASSERT_EQ(recording.reporter().reports().size(), 1u);
    // With no window chosen, share posts nothing, keeps the window open and files exactly one
    // report naming the view model file.
    EXPECT_EQ(recording.reporter().reports()[0].extras["file"], "CaptureTypeSelection/CaptureTypePickerViewModel");

    testing_support::leftClick(view->windowCells()[1]);
    EXPECT_EQ(borders(view->windowCells()), (std::vector<bool>{false, true}));
    // The selected window cell's border width is 4, while the selected display cell's width above
    // is 5.
    EXPECT_EQ(view->windowCells()[1]->borderWidth(), 4);
    EXPECT_EQ(borders(displays), (std::vector<bool>{false, true, false}));
}

TEST_F(PickerViewTest, CancelClosesWithoutPostingOrStoring) {
    openPicker();
    testing_support::leftClick(view->displayCells()[0]);
    testing_support::leftClick(view->findChild<QAbstractButton*>("picker.cancel"));
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(posts.empty());
    EXPECT_FALSE(storedCaptureSourceSelection().has_value());
    EXPECT_TRUE(recording.reporter().reports().empty());
}

TEST_F(PickerViewTest, RefreshNeedsBothPermissionsAndOnlyThePickersActivation) {
    // Revoking screen capture trust leaves one of the two permissions missing, so opening loads no
    // sources.
    environment.permissionManager->isCaptureScreenTrusted().set(false);
    storeCaptureSourceSelection(CaptureSourceSelection::window);
    openPicker();
    EXPECT_TRUE(view->displayCells().empty());
    // The stored window choice is not applied while loading is blocked, so the first tab stays
    // current.
    EXPECT_EQ(view->tabWidget()->currentIndex(), 0) << "without permissions the stored tab is not applied";

    environment.permissionManager->isCaptureScreenTrusted().set(true);
    QWidget other;
    other.setObjectName("permission.window.id");
    // Activating a window other than the picker's records it as the key window but starts no load,
    // which the empty pending pool confirms.
    view->handleKeyWindowChange(&other);
    EXPECT_EQ(view->keyWindow(), &other);
    EXPECT_EQ(dispatch.pool().pending(), 0u) << "another window's activation loads nothing";

    // Activating the picker's own window with both permissions granted loads the sources and
    // applies the stored tab once drained.
    view->handleKeyWindowChange(host.get());
    dispatch.drain();
    EXPECT_EQ(view->displayCells().size(), 3u);
    EXPECT_EQ(view->tabWidget()->currentIndex(), 1);

    // A source that stays listed keeps its cell across loads.
    CaptureSourceCell* kept = view->displayCells()[0];
    // A second load is matched against the existing cells, so a display that is still listed keeps
    // the same cell object.
    view->refreshSources();
    dispatch.drain();
    EXPECT_EQ(view->displayCells()[0], kept);
}

namespace {

// The controls a screen reader is told hold the keyboard focus, by role: the
// elements that say so while none inside them does (a control's container
// may say so with it).
bool focusedControls(QAccessibleInterface* element, std::vector<QAccessible::Role>& found, int depth = 0) {
    // The depth limit stops the walk on accessibility trees that nest more than 30 levels deep.
    if (!element || depth > 30) {
        return false;
    }
    bool inside = false;
    for (int index = 0; index < element->childCount(); ++index) {
        // The recursive call comes first so that every child is visited; with `inside ||` first,
        // the walk would stop at the first focused child.
        inside = focusedControls(element->child(index), found, depth + 1) || inside;
    }
    // Only the deepest focused element of a branch is recorded; a focused container above it is
    // skipped.
    if (element->state().focused && !inside) {
        found.push_back(element->role());
        return true;
    }
    // Tells the caller this branch holds focus, so a focused parent does not record itself on top
    // of its child.
    return inside || element->state().focused;
}

std::vector<QAccessible::Role> focusedControls(QWidget* window) {
    std::vector<QAccessible::Role> found;
    // Starts from the host window's accessibility interface; if Qt has none, the null check
    // returns at once and the list stays empty.
    focusedControls(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

} // namespace

// The keyboard alone: the picker opens with no control focused, Tab goes from
// the tabs (the current one marked, as every control is) through the cells
// to Cancel and Share, Return or Space on a cell chooses it, and Escape
// closes the window as Cancel does, wherever the focus is. A screen reader
// hears of one focused control at a time, and of none once the window closed.
TEST_F(PickerViewTest, TabReachesTabsCellsAndButtonsReturnChoosesAndEscapeCancels) {
    openPicker();
    host->activateWindow();
    // Key clicks go to the window handle, so the host has to be the active window before any key
    // is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    auto* cancel = view->findChild<QAbstractButton*>("picker.cancel");
    auto* share = view->findChild<QAbstractButton*>("picker.share");
    auto& displays = view->displayCells();
    ASSERT_EQ(displays.size(), 3u);
    // Sends one key press and release to the host window, optionally with modifiers, as the user's
    // keyboard would.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(host->windowHandle(), key, modifiers);
    };
    QTabBar* tabs = view->tabWidget()->tabBar();
    EXPECT_EQ(QApplication::focusWidget(), host.get()) << "a control holds the focus as the picker opens";
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tabs);
    EXPECT_TRUE(ButtonKeyboardModifier::showsFocusMark(tabs));
    auto* mark = tabs->findChild<QWidget*>("focus.mark", Qt::FindDirectChildrenOnly);
    ASSERT_NE(mark, nullptr);
    // The focus mark is a direct child of the tab bar, placed exactly over the current tab's
    // rectangle.
    EXPECT_EQ(mark->geometry(), tabs->tabRect(0));
    EXPECT_EQ(focusedControls(host.get()), std::vector<QAccessible::Role>{QAccessible::PageTab});
    press(Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Right arrow moves the current tab to 1, and the mark moves with it to the new tab's
    // rectangle.
    EXPECT_EQ(mark->geometry(), tabs->tabRect(1)) << "the mark stays on the tab left behind";
    press(Qt::Key_Left);

    // Left arrow has put the displays tab back, so its three cells sit in the chain between the
    // tab bar and the two buttons.
    const std::vector<QWidget*> order = {tabs, displays[0], displays[1], displays[2], cancel, share};
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    for (std::size_t step = 1; step < order.size(); ++step) {
        press(Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, order);
    press(Qt::Key_Tab);
    // One Tab past Share wraps back to the tab bar, and Shift+Tab from there wraps back to Share.
    EXPECT_EQ(QApplication::focusWidget(), order.front()) << "Tab goes round";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), share);

    // Focus moved in code with a Tab reason, as if the user had tabbed to the second display cell.
    displays[1]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusedControls(host.get()), std::vector<QAccessible::Role>{QAccessible::Button})
        << "the current tab says it holds the focus too";
    // Return on the focused cell selects it, and Space on the next one moves the selection there;
    // neither key posts anything.
    press(Qt::Key_Return);
    EXPECT_EQ(borders(displays), (std::vector<bool>{false, true, false}));
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    EXPECT_EQ(borders(displays), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(posts.empty());

    // Escape closes the window without posting, as Cancel does, although the focus is on a display
    // cell.
    press(Qt::Key_Escape);
    EXPECT_FALSE(host->isVisible()) << "Escape leaves the picker open";
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(focusedControls(host.get()), std::vector<QAccessible::Role>{}) << "focus reported after closing";
}
