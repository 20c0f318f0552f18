/*
 * Checks the capture-type value types apart from the view: how display and window identifiers are
 * written, equality and hashing by identifier, how a display takes its screen's data or falls
 * back, how window bounds are looked up in the window list, and how the stored source choice is
 * read and written. Locale-dependent identifiers are pinned to US English through a scoped default
 * locale. Screens and window lists come from a scoped fake capture set per test, and the stored
 * choice uses scoped defaults.
 */
#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "CaptureTypeSelection/CaptureType.h"
#include "Shared/ScreenLookup.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <unordered_set>

using platform::Rect;
using platform::ShareableDisplay;
using platform::ShareableWindow;
using platform::WindowListEntry;
using testing_support::ScopedFakeScreenCapture;

namespace {

class ScopedLocale {
public:
    // Sets the process-wide default locale for the scope and restores the previous one on
    // destruction, so number formatting does not depend on the machine.
    explicit ScopedLocale(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

// A bare window with only the id, owner and layer that the identifier and bounds lookup use.
ShareableWindow window(std::uint32_t id, std::optional<platform::OwningApplication> owner, int layer = 0) {
    ShareableWindow result;
    result.windowID = id;
    result.owningApplication = std::move(owner);
    result.windowLayer = layer;
    return result;
}

TEST(CaptureTypeTest, IdentifierTexts) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    ScopedFakeScreenCapture capture;
    EXPECT_EQ(Display(ShareableDisplay{1, 10, 10, {}}).id(), "1");
    EXPECT_EQ(Display(ShareableDisplay{999, 10, 10, {}}).id(), "999");
    // Display identifiers are locale-formatted numbers: 1234 becomes "1,234" with US grouping, up
    // to the largest 32-bit value.
    EXPECT_EQ(Display(ShareableDisplay{1234, 10, 10, {}}).id(), "1,234");
    EXPECT_EQ(Display(ShareableDisplay{4294967295u, 10, 10, {}}).id(), "4,294,967,295");

    platform::OwningApplication app{42, "B", "App"};
    // A window identifier joins the owner's bundle, the window id and the layer with underscores;
    // no owner gives "no.bundle", and an empty bundle leaves the leading underscore.
    EXPECT_EQ(ApplicationWindow(window(4711, app), {}).id, "B_4711_0");
    EXPECT_EQ(ApplicationWindow(window(4711, std::nullopt), {}).id, "no.bundle_4711_0");
    EXPECT_EQ(ApplicationWindow(window(7, platform::OwningApplication{1, "", "x"}, -20), {}).id, "_7_-20");

    WindowListEntry entry;
    // An empty list entry gives the fallback texts "no.owner" and "no.name"; once the entry has
    // owner and title, those are used.
    EXPECT_EQ(ApplicationWindow(window(1, app), entry).ownerName(), "no.owner");
    EXPECT_EQ(ApplicationWindow(window(1, app), entry).windowName(), "no.name");
    entry.ownerName = "Owner";
    entry.name = "Title";
    EXPECT_EQ(ApplicationWindow(window(1, app), entry).ownerName(), "Owner");
    EXPECT_EQ(ApplicationWindow(window(1, app), entry).windowName(), "Title");
}

TEST(CaptureTypeTest, EqualityAndHashingGoByIdentifierText) {
    ScopedFakeScreenCapture capture;
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 100, 100}, 1, 5, "Left")});
    Display named(ShareableDisplay{5, 100, 100, {}});
    // Same display number 5 but a different size and frame and no name, so only the identifier
    // text agrees.
    Display unnamed(ShareableDisplay{5, 300, 300, {1, 2, 3, 4}}, {});
    ASSERT_NE(named.name, unnamed.name);
    EXPECT_EQ(named, unnamed);
    EXPECT_EQ(std::hash<Display>{}(named), std::hash<Display>{}(unnamed));

    // A window whose identifier text happens to be a display's is still not that display.
    platform::OwningApplication app{1, "5", "x"};
    ApplicationWindow lookalike(window(5, app), {});
    // Forces the window's identifier to equal the display's, so the comparisons below can only
    // tell them apart by kind.
    lookalike.id = named.id();
    CaptureType asWindow = CaptureType::window(lookalike);
    CaptureType asDisplay = CaptureType::display(named);
    EXPECT_EQ(asWindow.id(), asDisplay.id());
    EXPECT_NE(asWindow, asDisplay);
    EXPECT_EQ(CaptureType::display(unnamed), asDisplay);

    // Two display capture types with equal identifiers collapse into one set entry, so hashing
    // agrees with equality.
    std::unordered_set<CaptureType> set{asDisplay, CaptureType::display(unnamed)};
    EXPECT_EQ(set.size(), 1u);
}

TEST(CaptureTypeTest, DisplayTakesItsScreenOrFallsBack) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    ScopedFakeScreenCapture capture;
    auto primary = ScopedFakeScreenCapture::screen({0, 0, 1440, 900}, 2, 1, "Built-in");
    auto side = ScopedFakeScreenCapture::screen({1440, 0, 1920, 1080}, 1, 2000, "Side");
    capture->setScreens({primary, side});

    // Display 2000 matches the side screen by number, so it takes that screen's name, frame and
    // scale instead of its own frame.
    Display shown(ShareableDisplay{2000, 1920, 1080, {1440, -180, 1920, 1080}});
    EXPECT_EQ(shown.name, "Side");
    EXPECT_EQ(shown.screenFrame, (Rect{1440, 0, 1920, 1080}));
    EXPECT_EQ(shown.backingScaleFactor, 1.0);
    ASSERT_TRUE(shown.deviceDescription);
    EXPECT_FALSE(shown.isOriginScreen);
    EXPECT_TRUE(Display(ShareableDisplay{1, 1440, 900, {}}).isOriginScreen);

    // No screen has number 3000, so the name is the formatted number and the frame is the
    // display's own.
    Display orphan(ShareableDisplay{3000, 800, 600, {10, 20, 800, 600}});
    EXPECT_EQ(orphan.name, "3,000");
    EXPECT_EQ(orphan.screenFrame, (Rect{10, 20, 800, 600}));
    EXPECT_EQ(orphan.backingScaleFactor, 2.0);
    EXPECT_FALSE(orphan.deviceDescription);
    EXPECT_FALSE(orphan.isOriginScreen) << "the primary screen has a number";

    // Two absent numbers are the same number.
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 100, 100}, 1, std::nullopt)});
    // Display 3000 finds no screen and the only screen has no number, so both numbers are absent
    // and it counts as the origin screen.
    EXPECT_TRUE(Display(ShareableDisplay{3000, 800, 600, {}}).isOriginScreen);
    capture->setScreens({ScopedFakeScreenCapture::screen({5, 0, 100, 100}, 1, 3000)});
    EXPECT_TRUE(Display(ShareableDisplay{4000, 800, 600, {}}).isOriginScreen) << "no primary screen, no screen found";
    // Display 3000 now finds the screen numbered 3000, which is off the origin, so it is not the
    // origin screen.
    EXPECT_FALSE(Display(ShareableDisplay{3000, 800, 600, {}}).isOriginScreen);
}

TEST(ScreenLookupTest, OnScreenBoundsMatchesOwnerAndNumber) {
    ScopedFakeScreenCapture capture;
    platform::OwningApplication app{42, "b", "App"};
    auto entry = [](std::optional<std::int64_t> number, std::optional<std::int64_t> pid,
                    std::optional<platform::WindowBoundsEntry> bounds) {
        WindowListEntry e;
        e.number = number;
        e.ownerPID = pid;
        e.bounds = bounds;
        return e;
    };
    platform::WindowBoundsEntry full{1, 2, 3, 4};
    platform::WindowBoundsEntry noHeight{9, 9, 9, std::nullopt};

    // Only the third entry matches: the first has no number and the second has the wrong owner pid
    // (41 instead of 42).
    capture->setWindowList(std::vector{entry(std::nullopt, 42, full), entry(10, 41, full), entry(10, 42, full)});
    EXPECT_EQ(onScreenBounds(window(10, app)), (Rect{1, 2, 3, 4}));

    // The first match decides, even when its bounds are incomplete.
    capture->setWindowList(std::vector{entry(10, 42, noHeight), entry(10, 42, full)});
    // The first matching entry lacks a height, and its empty result wins over the complete entry
    // after it.
    EXPECT_EQ(onScreenBounds(window(10, app)), Rect{});

    // A window without owner matches only entries without owner.
    capture->setWindowList(std::vector{entry(10, 42, full), entry(10, std::nullopt, platform::WindowBoundsEntry{5, 6, 7, 8})});
    EXPECT_EQ(onScreenBounds(window(10, std::nullopt)), (Rect{5, 6, 7, 8}));
    EXPECT_EQ(onScreenBounds(window(10, app)), (Rect{1, 2, 3, 4}));

    // With no window list at all, every lookup gives an empty rectangle.
    capture->setWindowList(std::nullopt);
    EXPECT_EQ(onScreenBounds(window(10, app)), Rect{});
}

TEST(CaptureSourceSelectionTest, StoredChoiceReadsOnlyItsRawValues) {
    testing_support::ScopedDefaults defaults;
    EXPECT_FALSE(storedCaptureSourceSelection());
    storeCaptureSourceSelection(CaptureSourceSelection::window);
    // The choice is stored under its raw name, and only the exact raw names read back;
    // "FullScreen" with a capital reads as nothing stored.
    EXPECT_EQ(defaults.defaults().string("home.capture.source.selection"), "window");
    EXPECT_EQ(storedCaptureSourceSelection(), CaptureSourceSelection::window);
    defaults.defaults().set("home.capture.source.selection", std::string("FullScreen"));
    EXPECT_FALSE(storedCaptureSourceSelection());
    defaults.defaults().set("home.capture.source.selection", std::string("fullScreen"));
    EXPECT_EQ(storedCaptureSourceSelection(), CaptureSourceSelection::fullScreen);
    // Storing no choice removes the key altogether instead of writing an empty value.
    storeCaptureSourceSelection(std::nullopt);
    EXPECT_FALSE(defaults.defaults().value("home.capture.source.selection"));
}

} // namespace
