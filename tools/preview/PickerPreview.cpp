/*
 * Builds the capture picker over a faked screen capture and saves its displays tab and its windows
 * tab. A fake probe grants both permissions. The fake capture is given three screens, five
 * shareable windows with matching list entries, and four icons. Painted desktops and windows are
 * queued as screenshot answers in the order the cells ask for them. Each tab lives in its own
 * 700×500 host window, which is left to load, given a selection, saved and deleted. The probe that
 * was installed before is put back at the end.
 */
#include "Preview.h"

#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/TestEnvironment.h"

#include "platform/Permissions/FakePermissionProbe.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Converting to ARGB32 first makes every pixel 4 bytes, so a 32-wide icon copies 128 bytes per
// row. Copying row by row avoids assuming that both images pad their rows the same way.
platform::Image toImage(const QImage& source) {
    QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    platform::Image image = platform::Image::allocate(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        std::memcpy(image.mutableRow(y), argb.constScanLine(y), static_cast<std::size_t>(argb.width()) * 4);
    }
    return image;
}

// A made-up application window: title bar, sidebar and lines of text.
void paintWindow(QPainter& painter, QRect area, QColor accent, const QString& title) {
    painter.fillRect(area, QColor("#FFFFFF"));
    painter.fillRect(QRect(area.topLeft(), QSize(area.width(), 28)), QColor("#E9E9EE"));
    painter.setPen(QColor("#333"));
    painter.drawText(QRect(area.left(), area.top(), area.width(), 28), Qt::AlignCenter, title);
    int side = area.width() / 5;
    painter.fillRect(QRect(area.left(), area.top() + 28, side, area.height() - 28), accent.lighter(170));
    for (int line = 0; line * 22 + 60 < area.height() - 10; ++line) {
        // The text column is the width minus the sidebar minus 40. Every third line is 55% of
        // that, the others 90%. For a 900-wide area the sidebar is 180, the column 680, and the
        // lines are 612 or 374 wide.
        int width = (area.width() - side - 40) * (line % 3 == 2 ? 55 : 90) / 100;
        painter.fillRect(QRect(area.left() + side + 20, area.top() + 50 + line * 22, width, 10),
                         line == 0 ? accent : QColor("#C9CAD3"));
    }
}

// A diagonal gradient, two overlapping windows placed at fixed fractions of the size, and a
// translucent bar over the bottom 1/18 of the height, which is 60 px for 1080.
QImage desktop(int width, int height, QColor top, QColor bottom) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    paintWindow(painter, QRect(width / 10, height / 8, width / 2, height / 2), QColor("#5B47D6"), "Notes");
    paintWindow(painter, QRect(width * 4 / 10, height * 3 / 8, width / 2, height / 2), QColor("#1E9E58"), "Browser");
    painter.fillRect(QRect(0, height - height / 18, width, height / 18), QColor(20, 20, 30, 200));
    return image;
}

QImage window(int width, int height, QColor accent, const QString& title) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    paintWindow(painter, image.rect(), accent, title);
    return image;
}

QImage icon(QColor colour, QChar letter) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    painter.setPen(Qt::white);
    QFont font;
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString(letter));
    return image;
}

// The process id reuses the window id, and the bundle string fills both string fields of the
// owning application. The frame sits at the origin with the given size.
platform::ShareableWindow shareable(std::uint32_t id, const std::string& bundle, int width, int height) {
    platform::ShareableWindow result;
    result.windowID = id;
    result.owningApplication = platform::OwningApplication{static_cast<pid_t>(id), bundle, bundle};
    result.isOnScreen = true;
    result.isActive = true;
    result.frame = {0, 0, double(width), double(height)};
    return result;
}

// A nullopt title gives an entry with no window name, as the Terminal entry below uses.
platform::WindowListEntry entry(std::int64_t number, const std::string& owner, std::optional<std::string> title) {
    platform::WindowListEntry result;
    result.number = number;
    result.ownerName = owner;
    result.name = std::move(title);
    return result;
}

void pickerPreview(PreviewContext& context) {
    // Declared first, so these outlive every widget and model made below.
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedFakeScreenCapture capture;
    auto probe = std::make_shared<platform::FakePermissionProbe>();
    probe->accessibility = true;
    probe->screenCapture = true;
    // install returns the probe it replaces, which the last line puts back.
    auto previousProbe = platform::PermissionProbe::install(probe);

    using testing_support::ScopedFakeScreenCapture;
    capture->setScreens({ScopedFakeScreenCapture::screen({0, 0, 1920, 1080}, 1, 1, "Built-in Display"),
                         ScopedFakeScreenCapture::screen({1920, 0, 2560, 1440}, 1, 2, "DELL U2720Q"),
                         ScopedFakeScreenCapture::screen({4480, 0, 1080, 1920}, 1, 3, "Portrait")});
    capture->setContent({platform::ShareableContent{
                             {{1, 1920, 1080, {0, 0, 1920, 1080}},
                              {2, 2560, 1440, {1920, 0, 2560, 1440}},
                              {3, 1080, 1920, {4480, 0, 1080, 1920}}},
                             {shareable(11, "org.example.Notes", 900, 640), shareable(12, "org.example.Browser", 1280, 800),
                              shareable(13, "org.example.Terminal", 720, 460), shareable(14, "org.example.Mail", 1000, 700),
                              shareable(15, "org.example.Files", 820, 560)}},
                         std::nullopt});
    // The entry numbers match the shareable window ids 11 to 15. They include one title too long
    // to fit and one window with no title.
    capture->setWindowList(std::vector{entry(11, "Notes", "Meeting notes — Monday"),
                                       entry(12, "Browser", "Quorvane — Dashboard and a rather long page title that does not fit"),
                                       entry(13, "Terminal", std::nullopt), entry(14, "Mail", "Inbox (3)"),
                                       entry(15, "Files", "Documents")});
    // Window 13 is given no icon.
    capture->setWindowIcon(11, {toImage(icon(QColor("#F5A623"), 'N')), std::nullopt});
    capture->setWindowIcon(12, {toImage(icon(QColor("#2D7FF9"), 'B')), std::nullopt});
    capture->setWindowIcon(14, {toImage(icon(QColor("#E5484D"), 'M')), std::nullopt});
    capture->setWindowIcon(15, {toImage(icon(QColor("#5B47D6"), 'F')), std::nullopt});

    ScreenEnvironment environment;
    environment.permissionManager = PermissionManager::make();

    // The view is a child of the host window through its layout, so deleting the window also
    // deletes the view. The name argument is ignored.
    auto host = [&](const char* name) {
        auto* window = new QWidget;
        window->setObjectName(CaptureTypeSelectionView::windowIdentifier);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor("#F6F6F8"));
        window->setPalette(palette);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new CaptureTypeSelectionView(environment);
        layout->addWidget(view);
        window->setFixedSize(700, 500);
        Q_UNUSED(name);
        return std::pair{window, view};
    };

    // The displays tab: pictures arrive in the order the cells show.
    capture->queueScreenshotAnswer({toImage(desktop(1920, 1080, QColor("#1D1538"), QColor("#5B47D6"))), std::nullopt});
    capture->queueScreenshotAnswer({toImage(desktop(2560, 1440, QColor("#0E4D64"), QColor("#83C5BE"))), std::nullopt});
    capture->queueScreenshotAnswer({toImage(desktop(1080, 1920, QColor("#3A1C32"), QColor("#E5484D"))), std::nullopt});
    // The stored selection decides which tab the new view opens on.
    storeCaptureSourceSelection(CaptureSourceSelection::fullScreen);
    auto [displays, displayView] = host("displays");
    displays->show();
    // A fixed settle first, then a wait until all three displays are listed, because the list may
    // load late.
    PreviewContext::settle(300);
    PreviewContext::settleUntil([&] { return displayView->pickerViewModel().listOfDisplays().get().size() >= 3; });
    // Selects the second display (index 1), so the saved picture shows a selection that is not on
    // the first cell.
    displayView->pickerViewModel().selectedDisplay().set(displayView->pickerViewModel().listOfDisplays().get().at(1));
    context.save(*displays, "picker-displays", 0, 300);
    // Gone before the next window shows: an open picker refreshes (and takes
    // pictures) whenever a picker window becomes active.
    delete displays;

    // The windows tab, with one window whose picture has not arrived yet.
    capture->queueScreenshotAnswer({toImage(window(900, 640, QColor("#F5A623"), "Meeting notes")), std::nullopt});
    capture->queueScreenshotAnswer({toImage(window(1280, 800, QColor("#2D7FF9"), "Dashboard")), std::nullopt});
    capture->queueScreenshotAnswer({toImage(window(720, 460, QColor("#333333"), "bash")), std::nullopt});
    // The fourth answer carries no image, which leaves one window's cell without a picture.
    capture->queueScreenshotAnswer({std::nullopt, std::nullopt});
    capture->queueScreenshotAnswer({toImage(window(820, 560, QColor("#5B47D6"), "Documents")), std::nullopt});
    storeCaptureSourceSelection(CaptureSourceSelection::window);
    auto [windows, windowView] = host("windows");
    windows->show();
    PreviewContext::settle(300);
    // Waits only until the window list is non-empty, then selects its first entry.
    PreviewContext::settleUntil([&] { return !windowView->pickerViewModel().listOfWindows().get().empty(); });
    windowView->pickerViewModel().selectedWindow().set(windowView->pickerViewModel().listOfWindows().get().at(0));
    context.save(*windows, "picker-windows", 0, 300);

    // Deleted before the previous permission probe is reinstalled.
    delete windows;
    platform::PermissionProbe::install(previousProbe);
}

PreviewRegistration registration("picker", pickerPreview);

} // namespace
