// What a screen reader finds on the app's screens: every button, switch and
// tab has a name, also those that show only an icon. The screens show in a
// child process (this one reads their tree over the accessibility bus, which
// would wait on its own main thread otherwise).
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"
#include "Menu/Home/HomeView.h"
#include "Menu/Home/HomeViewModel.h"
#include "Menu/LandingView/LandingView.h"
#include "Menu/Recording/RecordingView.h"
#include "Menu/Screenshot/ScreenshotWaitingView.h"
#include "Menu/Screenshot/UploadingScreenshotView.h"
#include "Permission/PermissionView.h"
#include "Settings/SettingsView.h"
#include "support/RecordingFixtures.h"
#include "support/ShellEnvironment.h"

#include "platform/Accessibility/AtspiBus.h"
#include "platform/Accessibility/AtspiNode.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using testing_support::pumpUntil;

namespace {

constexpr const char* childSwitch = "QUORVANE_CONTROL_NAMES_WINDOWS";

// One control as the tree shows it, under its window's name.
struct Control {
    std::string window;
    std::string role;
    std::string name;
};

void collect(platform::AccessibleNode& node, const std::string& window, int depth, std::vector<Control>& found) {
    if (depth > 40) {
        return;
    }
    for (const auto& child : node.children(500)) {
        if (child->visible() == false) {
            continue;
        }
        const std::string role = child->roleName().value_or("");
        if (platform::AtspiRoles::isControl(role)) {
            found.push_back({window, role, child->name().value_or("")});
        }
        collect(*child, window, depth + 1, found);
    }
}

} // namespace

// The child's part: each screen in a window of its own, titled after it,
// on fakes and the application's own string tables.
TEST(ControlNamesWindows, DISABLED_Serve) {
    if (!std::getenv(childSwitch)) {
        GTEST_SKIP();
    }
    testing_support::ShellEnvironment shell(false);
    shell.storeProfile("Ada");
    shell.makeNavigation();
    shell.grantPermissions();
    shell.screens->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 1920, 1080}, 1.0, 1)});
    shell.http->answer("/extension/start",
                       platform::FakeHttpTransport::Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
    const ScreenEnvironment& environment = shell.environment;

    std::vector<std::unique_ptr<QWidget>> windows;
    auto show = [&](QWidget* screen, const char* title) {
        screen->setWindowTitle(title);
        screen->show();
        windows.emplace_back(screen);
        shell.dispatch.drain();
        return screen;
    };
    show(new HomeView(environment, std::make_shared<HomeViewModel>("Ada", 3.0)), "home");
    auto* settings = static_cast<SettingsView*>(show(new SettingsView(environment), "settings"));
    // The cards, with the shortcut rows open.
    Settings::shared().remoteDidLoad().set(true);
    settings->editButton()->click();
    auto recording = testing_support::recordingModelsOver(std::make_shared<testing_support::FakeRecordingCapture>())(
        testing_support::editorWindow());
    recording->startRecording();
    show(new RecordingView(environment, recording), "recording");
    show(new ScreenshotWaitingView(environment, 3, "Ada"), "screenshot");
    show(new UploadingScreenshotView(environment), "uploading");
    show(new LandingView(environment), "landing");
    show(new PermissionView(environment), "permissions");
    show(new CaptureTypeSelectionView(environment), "picker");
    std::printf("READY\n");
    std::fflush(stdout);
    QCoreApplication::exec();
}

TEST(ControlNamesA11yTest, EveryControlOnEveryScreenHasAName) {
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childSwitch, "1");
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ControlNamesWindows.DISABLED_Serve", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    std::string output;
    ASSERT_TRUE(pumpUntil([&] {
        child.waitForReadyRead(10);
        output += child.readAllStandardOutput().toStdString();
        return output.find("READY") != std::string::npos || child.state() == QProcess::NotRunning;
    }));
    ASSERT_NE(output.find("READY"), std::string::npos) << output << child.readAllStandardError().toStdString();

    // The controls only an icon or a drawing shows, by the window they are
    // in, with the names the string tables give them.
    const std::map<std::string, std::set<std::string>> named = {
        {"home", {"Open the dashboard", "Help", "Settings", "Full screen", "Window", "More screenshot options"}},
        {"settings",
         {"Back", "Share with workspace", "Record video steps", "Apply zoom", "Show countdown",
          "Clear the recording shortcut", "Clear the screenshot shortcut"}},
        {"recording", {"Open the dashboard", "Help"}},
        {"screenshot", {"Open the dashboard", "Help", "Settings"}},
        {"uploading", {"Open the dashboard", "Help"}},
    };
    auto bus = std::make_shared<platform::AtspiBus>(std::chrono::milliseconds(2000));
    auto desktop = platform::atspiDesktop(bus);
    const auto pid = static_cast<pid_t>(child.processId());
    std::vector<Control> controls;
    auto missing = named;
    // The windows join the bus one by one after they show: read the tree
    // until every window holds the controls looked for.
    const bool complete = pumpUntil(
        [&] {
            controls.clear();
            for (const auto& application : desktop->children(200)) {
                if (application->processId() != pid) {
                    continue;
                }
                for (const auto& window : application->children(50)) {
                    collect(*window, window->name().value_or(""), 0, controls);
                }
            }
            missing = named;
            for (const auto& control : controls) {
                if (auto found = missing.find(control.window); found != missing.end()) {
                    found->second.erase(control.name);
                }
            }
            return std::all_of(missing.begin(), missing.end(), [](const auto& entry) { return entry.second.empty(); });
        },
        std::chrono::seconds(60));
    child.kill();
    child.waitForFinished();
    for (const auto& [window, names] : missing) {
        for (const auto& name : names) {
            ADD_FAILURE() << "no control named \"" << name << "\" in the " << window << " window";
        }
    }
    ASSERT_TRUE(complete);

    std::set<std::string> windowsSeen;
    for (const auto& control : controls) {
        windowsSeen.insert(control.window);
        EXPECT_FALSE(control.name.empty()) << "a " << control.role << " without a name in the " << control.window
                                           << " window";
    }
    EXPECT_EQ(windowsSeen, (std::set<std::string>{"home", "settings", "recording", "screenshot", "uploading",
                                                  "landing", "permissions", "picker"}));
}
