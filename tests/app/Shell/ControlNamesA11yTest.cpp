// What a screen reader finds on the app's screens and dialogs: every button,
// switch and tab has a name, also those that show only an icon, and the focus
// goes round them by the keyboard. The screens show in a child process (this
// one reads their tree over the accessibility bus, which would wait on its
// own main thread otherwise).
#include "CaptureTypeSelection/CaptureTypeSelectionView.h"
#include "Menu/Home/HomeView.h"
#include "Menu/Home/HomeViewModel.h"
#include "Menu/LandingView/LandingView.h"
#include "Menu/Recording/RecordingView.h"
#include "Menu/Screenshot/ScreenshotWaitingView.h"
#include "Menu/Screenshot/UploadingScreenshotView.h"
#include "Permission/PermissionView.h"
#include "QuitConfirmation.h"
#include "Settings/SettingsView.h"
#include "UpdaterController.h"
#include "support/RecordingFixtures.h"
#include "support/SourcePaths.h"
#include "support/ShellEnvironment.h"

#include "platform/Accessibility/AtspiBus.h"
#include "platform/Accessibility/AtspiNode.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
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
    auto navigation = shell.makeNavigation();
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
    // Named as the application names the picker's window, so its Cancel
    // (and Escape) close it.
    show(new CaptureTypeSelectionView(environment), "picker")
        ->setObjectName(CaptureTypeSelectionView::windowIdentifier);
    // Quitting while a recording runs asks first, in the app's dialog.
    QuitConfirmation quitting(navigation, [] {});
    // "activate TITLE" on the input makes that window the active one; "ask
    // to quit" starts a recording and opens the quit dialog, "tell up to
    // date" the update dialog with its one button.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "ask to quit") {
                navigation->onStartRecording(testing_support::editorWindow());
                shell.dispatch.drain();
                quitting.requestQuit();
            }
            if (line == "tell up to date") {
                UpdateDialogs().showUpToDate({});
            }
            for (const auto& window : windows) {
                if (line == "activate " + window->windowTitle().toStdString()) {
                    window->raise();
                    window->activateWindow();
                }
            }
        }
    });
    std::printf("READY\n");
    std::fflush(stdout);
    QCoreApplication::exec();
}

namespace {

// Starts the child that shows the screens and waits until they show.
void startScreens(QProcess& child) {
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
}

} // namespace

TEST(ControlNamesA11yTest, EveryControlOnEveryScreenHasAName) {
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startScreens(child));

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

namespace {

// The control that holds the keyboard focus, as a screen reader reads it.
struct Focus {
    std::string window;
    std::string role;
    std::string name;
    std::string box;
    std::string states;

    bool sameControl(const Focus& other) const {
        return window == other.window && role == other.role && name == other.name && box == other.box;
    }
    bool checked() const { return (" " + states + " ").find(" checked ") != std::string::npos; }
};

// Asks tests/support/a11y/focused_control.py, kept running, for the focused
// control of one process.
class FocusReader {
public:
    explicit FocusReader(qint64 pid) {
        process_.start("/usr/bin/python3", {QString(QUORVANE_SOURCE_DIR) + "/tests/support/a11y/focused_control.py",
                                            QString::number(pid)});
    }
    ~FocusReader() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Nothing while no control has the focus (or the reader is gone).
    std::optional<Focus> read() {
        process_.write("?\n");
        auto line = nextLine();
        return line ? parsed(*line) : std::nullopt;
    }

    // Every control that says it has the focus; nothing when the reader is gone.
    std::optional<std::vector<Focus>> every() {
        process_.write("every\n");
        std::vector<Focus> found;
        for (auto line = nextLine(); line; line = nextLine()) {
            if (line->isEmpty()) {
                return found;
            }
            if (auto focus = parsed(*line)) {
                found.push_back(*focus);
            }
        }
        return std::nullopt;
    }

    // Reads until the focus meets the condition; the focus then.
    std::optional<Focus> waitFor(const std::function<bool(const std::optional<Focus>&)>& condition) {
        std::optional<Focus> focus;
        const bool met = pumpUntil(
            [&] {
                focus = read();
                return condition(focus);
            },
            std::chrono::seconds(30));
        return met ? focus : std::nullopt;
    }

private:
    std::optional<QString> nextLine() {
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(30000)) {
                return std::nullopt;
            }
        }
        return QString::fromUtf8(process_.readLine()).chopped(1);
    }
    static std::optional<Focus> parsed(const QString& line) {
        const QStringList fields = line.split('\t');
        if (fields.size() != 5) {
            return std::nullopt;
        }
        return Focus{fields[0].toStdString(), fields[1].toStdString(), fields[2].toStdString(),
                     fields[3].toStdString(), fields[4].toStdString()};
    }

    QProcess process_;
};

// Keys as the keyboard types them, into the window that has the input focus.
void typeKey(const char* key) { ASSERT_EQ(QProcess::execute("xdotool", {"key", key}), 0) << key; }

// Presses the key and waits until the focus has moved off the control.
std::optional<Focus> moveFocus(FocusReader& reader, const Focus& from, const char* key) {
    typeKey(key);
    return reader.waitFor([&](const std::optional<Focus>& now) { return now && !now->sameControl(from); });
}

// The names the focus visits from the first, pressing the key until it is
// back at the first (at most `limit` presses).
std::vector<std::string> focusCycle(FocusReader& reader, const Focus& first, const char* key, int limit = 40) {
    std::vector<std::string> names{first.name};
    Focus at = first;
    for (int press = 0; press < limit; ++press) {
        auto next = moveFocus(reader, at, key);
        if (!next) {
            names.push_back("(the focus did not move)");
            break;
        }
        if (next->sameControl(first)) {
            break;
        }
        names.push_back(next->name);
        at = *next;
    }
    return names;
}

// Presses Tab until the control of that name has the focus.
std::optional<Focus> tabTo(FocusReader& reader, Focus from, const std::string& name) {
    for (int press = 0; press < 40 && from.name != name; ++press) {
        auto next = moveFocus(reader, from, "Tab");
        if (!next) {
            return std::nullopt;
        }
        from = *next;
    }
    return from.name == name ? std::optional<Focus>(from) : std::nullopt;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    }
    return text;
}

} // namespace

// Tab and Shift+Tab, typed on the keyboard, take the focus through every
// button, switch, field and choice of each screen in reading order and round
// again, as a screen reader follows it; Return and Space press the focused
// control and leave the focus on it.
TEST(ControlNamesA11yTest, TabAndShiftTabReachEveryControlOfEveryScreen) {
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startScreens(child));
    FocusReader reader(child.processId());

    struct Screen {
        const char* window;
        std::vector<std::string> order;
    };
    // The picker shows no sources here: its tab, then its buttons (the
    // current tab says it has the focus only while it has it).
    const std::vector<Screen> screens = {
        {"landing", {"Log in", "Create an account"}},
        {"home",
         {"Open the dashboard", "Help", "Settings", "Full screen", "Window", "Record a demo", "Take a screenshot",
          "More screenshot options"}},
        {"settings",
         {"Back", "Log out", "Share with workspace", "Record video steps", "Apply zoom", "Show countdown", "Edit",
          "Start or stop a recording", "Clear the recording shortcut", "Take a screenshot",
          "Clear the screenshot shortcut"}},
        {"recording", {"Open the dashboard", "Help", "Pause", "Stop", "Cancel recording"}},
        {"screenshot", {"Open the dashboard", "Help", "Settings", "Cancel screenshot"}},
        {"uploading", {"Open the dashboard", "Help"}},
        {"picker", {"Displays", "Cancel", "Share"}},
    };
    // Return and Space press the focused control.
    child.write("activate home\n");
    auto home = reader.waitFor([](const std::optional<Focus>& focus) { return focus && focus->window == "home"; });
    ASSERT_TRUE(home);
    auto window = tabTo(reader, *home, "Window");
    ASSERT_TRUE(window);
    ASSERT_FALSE(window->checked());
    typeKey("Return");
    EXPECT_TRUE(reader.waitFor([](const std::optional<Focus>& focus) {
        return focus && focus->name == "Window" && focus->checked();
    })) << "Return does not choose \"Window\"";
    auto fullScreen = moveFocus(reader, *window, "shift+Tab");
    ASSERT_TRUE(fullScreen && fullScreen->name == "Full screen");
    typeKey("space");
    EXPECT_TRUE(reader.waitFor([](const std::optional<Focus>& focus) {
        return focus && focus->name == "Full screen" && focus->checked();
    })) << "Space does not choose \"Full screen\"";

    child.write("activate settings\n");
    auto settings =
        reader.waitFor([](const std::optional<Focus>& focus) { return focus && focus->window == "settings"; });
    ASSERT_TRUE(settings);
    auto video = tabTo(reader, *settings, "Record video steps");
    ASSERT_TRUE(video);
    const bool wasOn = video->checked();
    typeKey("space");
    EXPECT_TRUE(reader.waitFor([&](const std::optional<Focus>& focus) {
        return focus && focus->name == "Record video steps" && focus->checked() != wasOn;
    })) << "Space does not flip the switch";
    typeKey("Return");
    EXPECT_TRUE(reader.waitFor([&](const std::optional<Focus>& focus) {
        return focus && focus->name == "Record video steps" && focus->checked() == wasOn;
    })) << "Return does not flip the switch";

    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.window);
        child.write(QByteArray("activate ") + screen.window + "\n");
        auto first = reader.waitFor([&](const std::optional<Focus>& focus) { return focus && focus->window == screen.window; });
        ASSERT_TRUE(first) << "the " << screen.window << " window never took the focus";
        // The round starts at the screen's first control.
        first = tabTo(reader, *first, screen.order.front());
        ASSERT_TRUE(first) << "Tab never reaches \"" << screen.order.front() << "\"";
        const auto forward = focusCycle(reader, *first, "Tab");
        EXPECT_EQ(forward, screen.order) << "Tab visits " << joined(forward);
        auto backward = focusCycle(reader, *first, "shift+Tab");
        std::vector<std::string> expected{screen.order.front()};
        expected.insert(expected.end(), screen.order.rbegin(), screen.order.rend() - 1);
        EXPECT_EQ(backward, expected) << "Shift+Tab visits " << joined(backward);
    }

    child.kill();
    child.waitForFinished();
}

// In the app's dialogs only the button that holds the keyboard focus says so
// to a screen reader: as the dialog opens (its default button, or its only
// one) and as Tab and Shift+Tab move it, never the box that holds the
// buttons as well.
TEST(ControlNamesA11yTest, OnlyTheFocusedButtonOfADialogSaysItHasTheFocus) {
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startScreens(child));
    FocusReader reader(child.processId());
    struct Step {
        // Nothing for the dialog as it opens.
        const char* key;
        const char* focused;
    };
    struct Dialog {
        const char* command;
        std::string window;
        std::vector<Step> steps;
    };
    const std::vector<Dialog> dialogs = {
        // From the default answer round every button, both ways; Tab from
        // the last one wraps round to the first, the one the box hands its
        // focus on to.
        {"ask to quit",
         "You are recording a demo",
         {{nullptr, "Keep recording"},
          {"Tab", "Stop, send and quit"},
          {"shift+Tab", "Keep recording"},
          {"shift+Tab", "Quit anyway"}}},
        {"tell up to date", "You're up to date", {{nullptr, "OK"}}},
    };
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.window);
        child.write(QByteArray(dialog.command) + "\n");
        std::optional<Focus> at;
        for (const auto& step : dialog.steps) {
            SCOPED_TRACE(step.key ? step.key : "as the dialog opens");
            if (step.key) {
                typeKey(step.key);
            }
            at = reader.waitFor([&](const std::optional<Focus>& focus) {
                return focus && focus->window == dialog.window && (!step.key || !focus->sameControl(*at));
            });
            ASSERT_TRUE(at) << "the focus never came to the dialog, or never moved in it";
            EXPECT_EQ(at->name, step.focused);
            auto every = reader.every();
            ASSERT_TRUE(every);
            std::vector<std::string> focused;
            for (const auto& control : *every) {
                focused.push_back(control.role + " \"" + control.name + "\"");
            }
            EXPECT_EQ(focused, std::vector<std::string>{std::string("push button \"") + step.focused + "\""});
        }
    }
    child.kill();
    child.waitForFinished();
}
