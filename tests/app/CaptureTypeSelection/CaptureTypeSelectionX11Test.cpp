/*
 * Runs the picker against a live X11 connection instead of the fake capture, with a fake probe
 * granting both permissions. It opens two coloured test windows, hosts the view as the application
 * does, and pumps events until the display cell and both window cells show pictures. It then
 * checks each window caption's owner prefix and that the first window's picture is of that window
 * alone, though the second window covers part of it. The test installs the real capture and the
 * fake probe globally, and puts the previous ones back at its end.
 */
#include "CaptureTypeSelection/AsyncThumbnail.h"
#include "CaptureTypeSelection/CaptureSourceCell.h"
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"
#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include "platform/Permissions/FakePermissionProbe.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QVBoxLayout>

using testing_support::X11ColourWindow;

namespace {

// The window cell whose caption ends with the title, or none.
CaptureSourceCell* cellTitled(CaptureTypeSelectionView& view, const QString& title) {
    for (auto* cell : view.windowCells()) {
        // Captions read "owner: title", so matching the ": title" suffix finds a window by its
        // title whatever its owner text is.
        if (static_cast<WindowCaption*>(cell->caption())->label()->fullText().endsWith(": " + title)) {
            return cell;
        }
    }
    return nullptr;
}

bool showsPicture(CaptureSourceCell* cell) {
    auto* content = cell ? qobject_cast<ThumbnailPhaseView*>(cell->thumbnail()->contentWidget()) : nullptr;
    // A cell counts as showing a picture only once its thumbnail phase is success and the image it
    // holds is non-null; a null cell counts as not showing one.
    return content && content->phase().kind == AsyncImagePhase::Kind::success && !content->phase().image.isNull();
}

} // namespace

TEST(CaptureTypeSelectionX11Test, ListsTheDesktopsWindowsWithTheirTitlesAndPictures) {
    auto capture = platform::X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    auto previousCapture = platform::ScreenCapture::install(capture);
    auto probe = std::make_shared<platform::FakePermissionProbe>();
    probe->accessibility = true;
    probe->screenCapture = true;
    auto previousProbe = platform::PermissionProbe::install(probe);
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;

    // The first window spans x 40 to 280 and y 60 to 220; the second spans x 120 to 320 and y 120
    // to 260, so it covers the first's lower right corner.
    X11ColourWindow first({.x = 40, .y = 60, .width = 240, .height = 160, .rgb = 0x3366CC, .title = "Picker One"});
    X11ColourWindow second({.x = 120, .y = 120, .width = 200, .height = 140, .rgb = 0xCC6633, .title = "Picker Two"});

    ScreenEnvironment environment;
    environment.permissionManager = PermissionManager::make();
    QWidget host;
    host.setObjectName(CaptureTypeSelectionView::windowIdentifier);
    auto* layout = new QVBoxLayout(&host);
    auto* view = new CaptureTypeSelectionView(environment);
    layout->addWidget(view);
    host.resize(700, 500);
    // Moves the picker clear of both test windows, which end at x 320, so the host never covers
    // what is being captured.
    host.move(900, 100);
    host.show();

    // This must pass before the next line, which calls front() on the display cells.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !view->displayCells().empty(); }));
    EXPECT_TRUE(testing_support::pumpUntil([&] { return showsPicture(view->displayCells().front()); }));

    // Switching to the windows tab; the next wait allows for the window pictures to arrive after
    // the switch.
    view->tabWidget()->setCurrentIndex(1);
    EXPECT_TRUE(testing_support::pumpUntil([&] {
        return showsPicture(cellTitled(*view, "Picker One")) && showsPicture(cellTitled(*view, "Picker Two"));
    }));
    for (const char* title : {"Picker One", "Picker Two"}) {
        CaptureSourceCell* cell = cellTitled(*view, title);
        ASSERT_NE(cell, nullptr) << title;
        EXPECT_TRUE(static_cast<WindowCaption*>(cell->caption())->label()->fullText().startsWith("QuorvaneTest: "));
    }
    // The second window covers part of the first; the first's picture is its own colour there.
    auto* content = qobject_cast<ThumbnailPhaseView*>(cellTitled(*view, "Picker One")->thumbnail()->contentWidget());
    const QImage& picture = content->phase().image;
    EXPECT_EQ(picture.size(), QSize(240, 160));
    // The pixel two in from the first window's lower right corner lies on screen at about (278,
    // 218), inside the second window, yet still has the first window's colour.
    EXPECT_EQ(picture.pixel(picture.width() - 2, picture.height() - 2) & 0xFFFFFF, 0x3366CCu);

    host.hide();
    platform::PermissionProbe::install(previousProbe);
    platform::ScreenCapture::install(previousCapture);
}
