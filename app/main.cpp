#include "QuorvaneApp.h"
#include "Logging/Logger.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"

#include "platform/Accessibility/AtspiAccessibility.h"
#include "platform/Accessibility/PopupAccessibility.h"
#include "platform/Bundle/Bundle.h"
#include "platform/Bundle/BundleTranslator.h"
#include "platform/Console/Console.h"
#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/Events/PanelInputFilter.h"
#include "platform/Events/X11EventMonitor.h"
#include "platform/Permissions/LinuxPermissionProbe.h"
#include "platform/SingleInstance/SingleInstance.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "platform/ScreenCapture/CoordinateSpaceCache.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/Sound/CanberraSoundPlayer.h"
#include "platform/Workspace/X11Workspace.h"
#include "platform/X11/X11Connection.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    char byte = 1;
    ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

// Quits the event loop cleanly on SIGINT and SIGTERM.
void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Blocks of a megabyte and more (a recording's frames, the encoder's and
// the image libraries' buffers) are mapped on their own and handed back to
// the system when freed. By default glibc raises that threshold to the size
// of the largest such block freed so far (up to 32 MiB); from then on blocks
// of a few megabytes come from the heaps of the threads that make them, and
// the heaps keep them once freed. Worse, the H.264 encoder asks for huge
// pages on its big buffers: in a heap that request outlives the buffer, and
// the freed memory around it stays resident even through malloc_trim. A few
// recordings left hundreds of megabytes resident at idle. A fixed threshold
// keeps every such block in a mapping of its own. A fresh mapping costs its
// page faults on first use, little beside the work done on a frame or a
// picture of that size, and only a few dozen such blocks come and go in a
// recording.
void handLargeBlocksBackWhenFreed() { ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024); }

bool hasX11Display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Qt aborts when the display cannot be opened; find out first and say so.
bool canOpenDisplay() { return platform::X11Connection::open() != nullptr; }

std::vector<std::string> argumentsAfterProgram(const QApplication& app) {
    std::vector<std::string> arguments;
    const QStringList all = app.arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        arguments.push_back(all[i].toStdString());
    }
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    handLargeBlocksBackWhenFreed();
    if (!hasX11Display()) {
        if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
            platform::printLine("Quorvane needs an X11 session: native Wayland is not supported.");
        } else {
            platform::printLine("Quorvane needs an X11 display: DISPLAY is not set.");
        }
        return 1;
    }
    if (!canOpenDisplay()) {
        platform::printLine(std::string("Quorvane cannot open the X11 display ") + std::getenv("DISPLAY") + ".");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    platform::includePopupsInAccessibilityTree();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName("quorvane");
    // The name the window manager shows for windows without a title of their
    // own (the picker among them).
    app.setApplicationDisplayName("Quorvane");
    app.setDesktopFileName("quorvane");

    // One instance per user: a later start hands its arguments over and ends.
    const std::vector<std::string> arguments = argumentsAfterProgram(app);
    platform::SingleInstance instance("quorvane");
    switch (instance.start(app.arguments().mid(1))) {
    case platform::SingleInstance::Role::secondary:
        return 0;
    case platform::SingleInstance::Role::failed:
        platform::printLine("Quorvane cannot tell whether it already runs: " + instance.error().toStdString() + ".");
        return 1;
    case platform::SingleInstance::Role::primary:
        break;
    }
    quitOnSignals(app);

    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
    platform::BundleTranslator::install();
    if (auto capture = platform::X11ScreenCapture::connect()) {
        platform::ScreenCapture::install(capture);
        platform::CaptureStreams::install(std::make_shared<platform::X11CaptureStreams>());
    }

    platform::PermissionProbe::install(std::make_shared<platform::LinuxPermissionProbe>());
    platform::Workspace::install(std::make_shared<platform::X11Workspace>());
    platform::SoundPlayer::install(std::make_shared<platform::CanberraSoundPlayer>());
    auto screens = std::make_shared<platform::CoordinateSpaceCache>(
        [] { return platform::ScreenCapture::shared().coordinateSpace(); });
    auto screenFromRoot = [screens](platform::Point rootPixel) { return screens->get().appKitFromRoot(rootPixel); };
    auto monitor = std::make_shared<platform::X11EventMonitor>(screenFromRoot);
    monitor->setScreensChangedHandler([screens] { screens->invalidate(); });
    if (!monitor->isConnected()) {
        platform::printLine("Quorvane cannot see input outside its windows: the X server lacks XInput 2.1.");
    } else if (!monitor->readsKeyboard()) {
        platform::printLine("Quorvane cannot see key presses outside its windows: the X server lacks XKB.");
    }
    // What the user does with our own item in a panel is never a step.
    platform::EventMonitor::install(std::make_shared<platform::PanelInputFilter>(monitor, screenFromRoot));
    platform::Accessibility::install(std::make_shared<platform::AtspiAccessibility>(
        [screens](platform::Point serverPoint) { return screens->get().rootFromServer(serverPoint); }));

    QuorvaneApp quorvane;
    quorvane.launch(arguments);
    QObject::connect(&instance, &platform::SingleInstance::messageReceived, &app, [&quorvane](const QStringList& list) {
        std::vector<std::string> handed;
        for (const auto& argument : list) {
            handed.push_back(argument.toStdString());
        }
        quorvane.handle(handed);
    });

    platform::printLine("quorvane started");
    int status = app.exec();
    // Steps still on their way (waiting in line, being made, waiting for the
    // demo, in an upload or waiting to be tried again) and stops not yet
    // through end with the process: say how many, so none disappears
    // silently. A demo whose stop never went out stays open on the service.
    // What a demo gave up while the app waited to quit is counted too: the
    // quit took its notice away unseen.
    const int unsent = UnsentSteps::shared().stepsAtQuit();
    const int stopsNotSent = UnsentSteps::shared().stopsAtQuit();
    if (unsent > 0 || stopsNotSent > 0) {
        platform::printLine("steps not sent: " + std::to_string(unsent));
        if (stopsNotSent > 0) {
            platform::printLine("demos not stopped: " + std::to_string(stopsNotSent));
        }
        reportError(UnsentSteps::NotSentError(unsent, stopsNotSent));
    }
    platform::printLine("quorvane stopped");
    // Work still running on other threads (an upload, a report) is abandoned
    // rather than waited for: quitting is immediate.
    std::_Exit(status);
}
