/*
 * Saves the recording panel in three states, the screenshot uploading and waiting screens, the
 * countdown over a painted desktop, and the screenshot overlay while selecting and while counting.
 * Fake defaults, bundle, HTTP transport, screen capture, event monitor, workspace and
 * accessibility are set up first. The HTTP fake answers the start and stop endpoints, and a
 * profile is stored in the defaults. Each screen is wrapped in a white Page or a Desktop widget
 * and saved at its width. The three installed platform services are restored at the end, in
 * reverse order.
 */
#include "Preview.h"

#include "Input/MainClickAdjuster.h"
#include "Menu/Recording/CounterView.h"
#include "Menu/Recording/RecordingView.h"
#include "Menu/Screenshot/ScreenshotWaitingView.h"
#include "Menu/Screenshot/TrackingView.h"
#include "Menu/Screenshot/UploadingScreenshotView.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Services/Storage/ProfileResponse.h"
#include "Shared/ScreenEnvironment.h"
#include "Shared/Settings.h"
#include "Styles/Assets.h"
#include "support/FakeRecordingCapture.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include "platform/Accessibility/FakeAccessibility.h"
#include "platform/Events/FakeEventMonitor.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using Answer = platform::FakeHttpTransport::Answer;

// The popover's white page around a screen, 400 wide.
struct Page {
    // The screen becomes a child of this widget through the layout, so it is destroyed together
    // with the Page.
    QWidget widget;
    explicit Page(QWidget* screen) {
        widget.setAutoFillBackground(true);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget.setPalette(palette);
        auto* layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
    }
};

// A made-up desktop: a window with a title bar and some text lines.
QImage desktopPicture(QSize size) {
    // The window sits 1/8 in and is 5/8 of the size. For 900×560 it starts at (112, 70) and is
    // 562×350. Eight text lines run 26 px apart, each half the window width plus 0, 40 or 80.
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor("#3a6186"));
    sky.setColorAt(1, QColor("#89253e"));
    painter.fillRect(picture.rect(), sky);
    QRect window(size.width() / 8, size.height() / 8, size.width() * 5 / 8, size.height() * 5 / 8);
    painter.fillRect(window, QColor("#f5f5f7"));
    painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 28)), QColor("#dcdce2"));
    painter.setPen(QColor("#6c7084"));
    for (int line = 0; line < 8; ++line) {
        painter.fillRect(QRect(window.left() + 24, window.top() + 52 + line * 26, window.width() / 2 + (line % 3) * 40, 10),
                         QColor("#c8cad4"));
    }
    return picture;
}

class Desktop : public QWidget {
public:
    // The fixed size matches the picture, so a layout inside stretches its overlay over exactly
    // the painted area.
    explicit Desktop(QSize size) : picture_(desktopPicture(size)) { setFixedSize(size); }

protected:
    // Draws the picture unscaled at the origin.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

void recordingScreens(PreviewContext& context) {
    // The catalogue is read once from the main bundle: before the stand-in.
    Assets::hasColor("BrandDefault");
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedBundle bundle(nlohmann::json{{"API_URL", "api.test"}, {"BASE_URL", "web.test"},
                                                        {"CFBundleShortVersionString", "1.0.0"}});
    testing_support::ScopedHttpTransport http;
    testing_support::ScopedFakeScreenCapture screens;
    auto monitor = std::make_shared<platform::FakeEventMonitor>();
    auto previousMonitor = platform::EventMonitor::install(monitor);
    auto previousWorkspace = platform::Workspace::install(std::make_shared<platform::FakeWorkspace>());
    auto previousAccessibility = platform::Accessibility::install(std::make_shared<platform::FakeAccessibility>());
    screens->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 1440, 900}, 1.0, 1)});
    // The profile is encoded into the defaults before any view or model is made.
    defaults.defaults().set("user.Profile", ProfileResponse{"user-1", "Ada Lovelace", "ws-1", "ada@example.com"}.encoded());
    // The start endpoint answers 201 with a demo id, and the stop endpoint answers 200 with an
    // empty object.
    http->answer("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
    http->answer("/extension/stop", Answer::json(200, "{}"));

    ScreenEnvironment environment;
    environment.navigation = MenuBarItemNavigation::make(Settings::shared().authDataProvider());
    platform::ShareableDisplay display{.displayID = 1, .width = 1440, .height = 900, .frame = {0, 0, 1440, 900}};
    auto captureType = CaptureType::display(Display(display, screens->screens()));
    // Each call builds a model with fresh capture, click, input and result components, so the
    // three states share no recording state.
    auto makeModel = [&] {
        return RecordingViewModel::make(captureType, RecordingViewModel::Components{
                                                         .captureService =
                                                             std::make_shared<testing_support::FakeRecordingCapture>(),
                                                         .clickAdjuster = std::make_shared<MainClickAdjuster>(),
                                                         .inputObserver = std::make_shared<UserInputObserver>(),
                                                         .captureResultHandler =
                                                             std::make_shared<MainCaptureResultHandler>(),
                                                     });
    };
    for (const char* state : {"running", "paused", "stopping"}) {
        auto model = makeModel();
        model->startRecording();  // as the popover's root does on entering the route
        auto* view = new RecordingView(environment, model);
        Page page(view);
        page.widget.resize(400, 430);
        page.widget.show();
        // The 100 ms settle lets the started, shown panel process queued work before the steps and
        // the pause or stop are applied.
        PreviewContext::settle(100);
        // The same seven increaseStep calls run in every state, so the three pictures differ only
        // by pause or stop.
        for (int i = 0; i < 7; ++i) {
            model->increaseStep();
        }
        if (std::string(state) == "paused") {
            view->togglePause();
        } else if (std::string(state) == "stopping") {
            view->stop();
        }
        // Produces names such as "recording-panel-paused".
        context.save(page.widget, QString("recording-panel-") + state, 400, 300);
    }

    {
        auto* view = new UploadingScreenshotView(environment);
        Page page(view);
        context.save(page.widget, "screenshot-uploading", 400, 300);
    }
    {
        auto* view = new ScreenshotWaitingView(environment, 3.0, "Ada Lovelace");
        Page page(view);
        context.save(page.widget, "screenshot-waiting", 400, 100);
    }

    {
        Desktop desktop({900, 560});
        // The callback does nothing, since nothing here acts on it.
        auto* counter = new CounterView(environment, [] {}, 3);
        auto* layout = new QVBoxLayout(&desktop);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(counter);
        context.save(desktop, "counter", 900, 100);
    }

    {
        testing_support::ScopedFakeDispatch dispatch;  // the count stays where it is put
        Desktop desktop({900, 560});
        auto model = TrackingViewModel::make(3, std::make_shared<CaptureScreenService>());
        auto* overlay = new TrackingView(environment, model, 3.0, 1, 1, [](auto) {});
        auto* layout = new QVBoxLayout(&desktop);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(overlay);
        desktop.show();
        // Two selection updates, from (180, 120) to (520, 330), before the first picture.
        overlay->updateSelection({180, 120});
        overlay->updateSelection({520, 330});
        context.save(desktop, "screenshot-overlay-selecting", 900, 50);
        // The backdrop is set before the selection finishes. drain then runs the queued dispatched
        // work, so the second picture shows the counting state over the backdrop.
        overlay->setBackdrop(desktopPicture({900, 560}));
        overlay->finishSelection({340, 210});
        dispatch.drain();
        context.save(desktop, "screenshot-overlay-counting-backdrop", 900, 50);
    }

    // Restored in the reverse order of installation.
    platform::Accessibility::install(previousAccessibility);
    platform::Workspace::install(previousWorkspace);
    platform::EventMonitor::install(previousMonitor);
}

PreviewRegistration registration("recording", recordingScreens);

} // namespace
