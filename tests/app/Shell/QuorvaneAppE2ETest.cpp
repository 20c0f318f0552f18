// The whole application from the tray, as a user drives it: the real binary,
// started by the run command's own start-up path against the local test
// service, on a desktop with a window manager and a tray host, worked only
// with xdotool. Where a control lies on screen is read the way a screen
// reader reads it (AT-SPI); nothing in the app is driven from the inside.

#include "CaptureTypeSelection/CaptureSourceSelection.h"
#include "Services/Storage/ProfileResponse.h"
#include "Shared/Settings.h"

#include "support/LocalService.h"
#include "support/TestEnvironment.h"
#include "support/TrayHost.h"
#include "support/X11TestDesktop.h"
#include "support/SourcePaths.h"
#include "support/ShellFiles.h"

#include "platform/Defaults/UserDefaults.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::pumpUntil;

namespace {

using testing_support::freePort;
using testing_support::quoted;
using testing_support::readText;
using testing_support::writeText;

constexpr auto eventTimeout = 60s;

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

void clickAt(QPoint point, int button = 1) {
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", QString::number(button)});
}

// Sets the accessibility bus's IsEnabled flag as a desktop's settings do;
// answers the value it had.
bool setAccessibilityEnabled(bool enabled) {
    QProcess get;
    get.start("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled"});
    get.waitForFinished(10000);
    bool previous = get.readAllStandardOutput().contains("boolean true");
    QProcess::execute("dbus-send", {"--session", "--type=method_call", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                    "string:IsEnabled", QString("variant:boolean:") + (enabled ? "true" : "false")});
    return previous;
}

// One element of the app's windows as a screen reader sees it.
struct Control {
    std::string role;
    QRect box;
    std::string name;
};

std::vector<Control> showingControls() {
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {QString(QUORVANE_SOURCE_DIR) + "/tests/support/a11y/showing_controls.py", "quorvane"});
    reader.waitForFinished(30000);
    std::vector<Control> controls;
    std::istringstream lines(reader.readAllStandardOutput().toStdString());
    std::string line;
    static const std::regex format(R"(([^\t]*)\t(-?\d+) (-?\d+) (-?\d+) (-?\d+)\t(.*))");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, format)) {
            controls.push_back({match[1], QRect(std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4]),
                                                std::stoi(match[5])),
                                match[6]});
        }
    }
    return controls;
}

// The showing control whose name starts with the text, if any.
std::optional<Control> showingControl(const std::string& namePrefix) {
    for (auto& control : showingControls()) {
        if (control.name.rfind(namePrefix, 0) == 0 && !control.box.isEmpty()) {
            return control;
        }
    }
    return std::nullopt;
}

// The start of the recording panel's words after its count, whatever the
// count: "step captured" or "steps captured".
constexpr const char* recordingPanelWords = "step";

// Whether a control of exactly this name shows (the panel's step count is one).
bool controlNamedShows(const std::string& name) {
    for (const auto& control : showingControls()) {
        if (control.name == name) {
            return true;
        }
    }
    return false;
}

std::string describe(const std::vector<Control>& controls) {
    std::string text;
    for (const auto& control : controls) {
        text += control.role + " \"" + control.name + "\" " + std::to_string(control.box.x()) + "," +
                std::to_string(control.box.y()) + " " + std::to_string(control.box.width()) + "x" +
                std::to_string(control.box.height()) + "\n";
    }
    return text;
}

// The X window tree, read for the tray icon's place: trayer docks the app's
// icon window somewhere inside its own panel.
class WindowTree {
public:
    WindowTree() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~WindowTree() { xcb_disconnect(connection_); }

    // The viewable window of the given WM_CLASS class inside a top-level
    // window of the host's class, in root coordinates.
    std::optional<QRect> dockedWindow(const std::string& hostClass, const std::string& dockedClass) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        for (xcb_window_t host : descendants(root)) {
            if (windowClass(host) != hostClass) {
                continue;
            }
            for (xcb_window_t window : descendants(host)) {
                if (windowClass(window) == dockedClass && viewable(window)) {
                    return rootGeometry(root, window);
                }
            }
        }
        return std::nullopt;
    }

private:
    std::vector<xcb_window_t> descendants(xcb_window_t window) {
        std::vector<xcb_window_t> all;
        std::vector<xcb_window_t> pending{window};
        while (!pending.empty()) {
            xcb_window_t next = pending.back();
            pending.pop_back();
            auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, next), nullptr);
            if (!reply) {
                continue;
            }
            xcb_window_t* children = xcb_query_tree_children(reply);
            for (int i = 0; i < xcb_query_tree_children_length(reply); ++i) {
                all.push_back(children[i]);
                pending.push_back(children[i]);
            }
            std::free(reply);
        }
        return all;
    }

    std::string windowClass(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::string value;
        if (reply) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        // "instance\0class\0": the class.
        auto first = value.find('\0');
        if (first == std::string::npos) {
            return {};
        }
        auto second = value.find('\0', first + 1);
        return value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }

    bool viewable(xcb_window_t window) {
        auto* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }

    std::optional<QRect> rootGeometry(xcb_window_t root, xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        auto* origin = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr);
        std::optional<QRect> rect;
        if (geometry && origin) {
            rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        }
        std::free(geometry);
        std::free(origin);
        return rect;
    }

    xcb_connection_t* connection_;
};

// What the app prints on standard output, read as it grows.
class PrintedLines {
public:
    explicit PrintedLines(fs::path file) : file_(std::move(file)) {}
    // The first whole line after the mark that starts with the prefix.
    std::optional<std::string> lineStartingWith(const std::string& prefix, std::size_t mark = 0) const {
        std::string text = readText(file_);
        std::istringstream lines(text.size() > mark ? text.substr(mark) : std::string());
        std::string line;
        while (std::getline(lines, line)) {
            if (!lines.eof() && line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        return std::nullopt;
    }
    std::size_t mark() const { return readText(file_).size(); }
    std::string all() const { return readText(file_); }

private:
    fs::path file_;
};

// A browser stand-in: the desktop's handler for web addresses, which only
// writes down each address it is given. It also stands in for the desktop's
// opener (xdg-open, first on the app's PATH, see environmentPrefix): the real
// one works out the desktop and its handler with a hundred small programs,
// which on a busy machine took longer than the test waits for the page.
void installStandInBrowser(const fs::path& home, const fs::path& configHome, const fs::path& dataHome,
                           const fs::path& opened) {
    fs::path script = home / "stand-in-browser";
    writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + quoted(opened.string()) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(home / "bin");
    fs::create_symlink(script, home / "bin" / "xdg-open");
    fs::create_directories(dataHome / "applications");
    writeText(dataHome / "applications" / "quorvane-stand-in-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + script.string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    writeText(configHome / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=quorvane-stand-in-browser.desktop\n"
              "x-scheme-handler/https=quorvane-stand-in-browser.desktop\n");
}

// The first PNG's width and height from its header.
std::optional<QSize> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    auto word = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return QSize(word(16), word(20));
}

// Follows the sign-in address as a browser would: loads the page, fills in
// the form and sends it.
void signInThroughThePage(const testing_support::LocalService& service, const std::string& address,
                          const std::string& name, const std::string& email) {
    const std::string origin = service.baseUrl();
    ASSERT_EQ(address.rfind(origin + "/login?", 0), 0u) << address;
    auto page = service.call("GET", address.substr(origin.size()));
    ASSERT_EQ(page.status, 200) << page.body;
    ASSERT_NE(page.body.find("<form method=\"post\" action=\"/login\">"), std::string::npos) << page.body;
    std::string form;
    static const std::regex hidden(R"re(<input type="hidden" name="([a-z_]+)" value="([^"]*)">)re");
    for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), hidden); it != std::sregex_iterator();
         ++it) {
        form += (*it)[1].str() + "=" + QUrl::toPercentEncoding(QString::fromStdString((*it)[2].str())).toStdString() +
                "&";
    }
    ASSERT_NE(form.find("code_challenge="), std::string::npos) << page.body;
    form += "name=" + QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString() +
            "&email=" + QUrl::toPercentEncoding(QString::fromStdString(email)).toStdString();
    auto answer = service.call("POST", "/login", form, {"Content-Type: application/x-www-form-urlencoded"});
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_NE(answer.body.find("Welcome, " + name), std::string::npos) << answer.body;
}

nlohmann::json demoWithId(const testing_support::LocalService& service, const std::string& id) {
    const auto state = service.state();
    for (const auto& demo : state["demos"]) {
        if (demo["id"] == id) {
            return demo;
        }
    }
    return nlohmann::json::object();
}

class QuorvaneAppE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        previousAccessibility_ = setAccessibilityEnabled(true);
        // A folder per test: tests running at the same time keep theirs.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string folder = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(folder.begin(), folder.end(), '/', '-');
        shots_ = fs::path(QUORVANE_BINARY_DIR) / "e2e-shots" / folder;
        fs::remove_all(shots_);
        fs::create_directories(shots_);
        std::cout << "desktop screenshots: " << shots_.string() << std::endl;
    }
    void TearDown() override {
        app_.stop();
        setAccessibilityEnabled(previousAccessibility_);
        // The app's own output is not the test's: bring a sanitizer's report
        // (in a sanitized build) into the test's output, and fail on it.
        if (!output_.empty()) {
            const std::string printed = readText(output_);
            for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer"}) {
                if (printed.find(report) != std::string::npos) {
                    ADD_FAILURE() << "the app reported \"" << report << "\":\n" << printed;
                    break;
                }
            }
        }
    }

    // The app's own corner of the machine: home, settings, state, runtime
    // folder (so it meets no other instance), and a bundle naming a service
    // port of its own.
    void prepareHome() {
        const fs::path base = scratch_.path();
        home_ = base / "home";
        configHome_ = base / "config";
        stateHome_ = base / "state";
        runtimeDir_ = base / "runtime";
        dataHome_ = base / "data";
        resources_ = base / "resources";
        for (const auto& dir : {home_, configHome_, stateHome_, runtimeDir_, dataHome_, resources_}) {
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
        }
        const fs::path shipped = fs::path(QUORVANE_SOURCE_DIR) / "resources";
        for (const auto& entry : fs::directory_iterator(shipped)) {
            if (entry.path().filename() != "Info.json") {
                fs::create_symlink(entry.path(), resources_ / entry.path().filename());
            }
        }
        port_ = freePort();
        ASSERT_GT(port_, 0);
        auto info = nlohmann::json::parse(readText(shipped / "Info.json"));
        const std::string hostPort = "127.0.0.1:" + std::to_string(port_);
        info["API_URL"] = info["AUTH_URL"] = info["BASE_URL"] = hostPort;
        info["UPDATE_FEED_URL"] = "https://" + hostPort + "/updates/feed.json";
        writeText(resources_ / "Info.json", info.dump(2));

        // A user who has set the recording shortcut in the settings: the
        // tray's context menu offers its recording row only then.
        platform::UserDefaults settings(configHome_ / "quorvane" / "defaults.json");
        settings.set(Settings::Key::controlSessionShortcut, Settings::defaultControlSessionShortcut().encode());

        opened_ = base / "opened-addresses";
        installStandInBrowser(home_, configHome_, dataHome_, opened_);
        output_ = base / "app-output.log";
    }

    // A user who has signed in before: the profile the sign-in stored.
    void storeSignedInProfile() {
        platform::UserDefaults settings(configHome_ / "quorvane" / "defaults.json");
        settings.set("user.Profile", ProfileResponse{"user-7", "Ada Lovelace", "ws-7", "ada@example.org"}.encoded());
    }

    std::string environmentPrefix() const {
        return "env -u QUORVANE_CA_FILE -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME=" + quoted(home_) + " XDG_CONFIG_HOME=" + quoted(configHome_) +
               " XDG_STATE_HOME=" + quoted(stateHome_) + " XDG_RUNTIME_DIR=" + quoted(runtimeDir_) +
               " XDG_DATA_HOME=" + quoted(dataHome_) + " XDG_CACHE_HOME=" + quoted(scratch_.path() / "cache") +
               " QUORVANE_RESOURCE_DIR=" + quoted(resources_) + " BROWSER=" + quoted(home_ / "stand-in-browser") +
               " PATH=" + quoted(home_ / "bin") + ":\"$PATH\"";
    }

    fs::path appBinary() const { return fs::path(QUORVANE_BINARY_DIR) / "app" / "quorvane"; }

    // The app's own process (tools/run starts it as a child of its own):
    // the test's binary, run with this test's runtime folder. 0 if none.
    pid_t appProcess() const {
        const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDir_.string() + std::string(1, '\0');
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) != appBinary() || error) {
                continue;
            }
            if (readText(entry.path() / "environ").find(runtime) != std::string::npos) {
                return std::stoi(entry.path().filename().string());
            }
        }
        return 0;
    }

    // Starts the app as the README's run command does (without building)
    // and waits until it runs; the local test service it started, or nothing
    // (with a failure) when either never came.
    std::unique_ptr<testing_support::LocalService> startThroughRun(const PrintedLines& printed) {
        if (!app_.start(environmentPrefix() + " " + quoted(std::string(QUORVANE_SOURCE_DIR) + "/tools/run") +
                        " --no-build --app " + quoted(appBinary()) + " >" + quoted(output_) + " 2>&1")) {
            ADD_FAILURE() << "tools/run did not start";
            return nullptr;
        }
        std::optional<std::string> serviceLine;
        std::smatch match;
        if (!pumpUntil([&] { return (serviceLine = printed.lineStartingWith("local test service: ")).has_value(); },
                       eventTimeout) ||
            !std::regex_search(*serviceLine, match, std::regex(R"(CA certificate (/\S+)\)$)"))) {
            ADD_FAILURE() << "no local test service: " << printed.all();
            return nullptr;
        }
        auto service = std::make_unique<testing_support::LocalService>(
            testing_support::LocalService::Running{port_, match[1].str()});
        if (!pumpUntil([&] { return printed.lineStartingWith("quorvane started").has_value(); }, eventTimeout)) {
            ADD_FAILURE() << "the app never started: " << printed.all();
            return nullptr;
        }
        return service;
    }

    // The demo the service made after `known` others; its id.
    std::string newDemo(const testing_support::LocalService& service, std::size_t known) {
        std::string id;
        EXPECT_TRUE(pumpUntil(
            [&] {
                auto demos = service.state()["demos"];
                if (demos.size() == known + 1) {
                    id = demos[known]["id"].get<std::string>();
                }
                return !id.empty();
            },
            eventTimeout));
        return id;
    }

    // Opens the popover from the tray icon and records the whole display;
    // the new demo's id (after `known` others), empty when none came.
    std::string recordFromTheIcon(const QRect& icon, const testing_support::LocalService& service, std::size_t known) {
        clickAt(icon.center());
        auto record = waitForControl("Record a demo");
        if (!record) {
            return {};
        }
        clickAt(record->box.center());
        return newDemo(service, known);
    }

    void snap(const std::string& stage) {
        ++shotCount_;
        fs::path file = shots_ / ((shotCount_ < 10 ? "0" : "") + std::to_string(shotCount_) + "-" + stage + ".png");
        EXPECT_EQ(QProcess::execute("import", {"-window", "root", QString::fromStdString(file.string())}), 0);
    }

    std::vector<std::string> openedAddresses() const {
        std::vector<std::string> lines;
        std::istringstream text(readText(opened_));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits until the icon is docked and trayer's panel has grown to hold
    // it at the screen's right edge (trayer grows its panel late).
    QRect settledTrayIcon() {
        QRect icon;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        bool settled = pumpUntil(
            [&] {
                auto found = WindowTree().dockedWindow("trayer", "quorvane");
                if (!found) {
                    return false;
                }
                icon = *found;
                return !icon.isEmpty() && screen.contains(icon) && icon.right() >= screen.right() - 12;
            },
            eventTimeout);
        EXPECT_TRUE(settled) << "the tray icon never got its place: " << icon.x() << "," << icon.y();
        return icon;
    }

    // Waits for a control to show; the failure lists what did show, with a
    // picture of the screen and what the app printed.
    std::optional<Control> waitForControl(const std::string& namePrefix) {
        std::optional<Control> control;
        if (!pumpUntil([&] { return (control = showingControl(namePrefix)).has_value(); }, eventTimeout)) {
            snap("never-showed");
            ADD_FAILURE() << "\"" << namePrefix << "\" never showed; showing:\n"
                          << describe(showingControls()) << "the app printed:\n"
                          << (output_.empty() ? std::string() : readText(output_));
        }
        return control;
    }

    bool waitUntilGone(const std::string& namePrefix) {
        bool gone = pumpUntil([&] { return !showingControl(namePrefix).has_value(); }, eventTimeout);
        EXPECT_TRUE(gone) << "\"" << namePrefix << "\" still shows";
        return gone;
    }

    // The screenshot's overlay over the primary screen, once it follows the
    // pointer, which then rests at `at`: the overlay starts following it
    // when it has seen it move.
    void waitForScreenshotOverlay(const PrintedLines& printed, QPoint at) {
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (const auto& control : showingControls()) {
                    if (control.name == "Screenshot" &&
                        control.box.contains(QGuiApplication::primaryScreen()->geometry())) {
                        return true;
                    }
                }
                return false;
            },
            eventTimeout))
            << describe(showingControls());
        std::size_t beforeMove = printed.mark();
        int nudge = 0;
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (printed.lineStartingWith("mouseMoved ", beforeMove)) {
                    return true;
                }
                xdotool({"mousemove", QString::number(at.x() + nudge % 2), QString::number(at.y())});
                ++nudge;
                return false;
            },
            eventTimeout));
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }

    // Once the popover's upload panel has come and gone, a click elsewhere
    // closes the popover if it still shows.
    void closePopoverIfShown() {
        // The upload panel opens one second after the upload starts.
        pumpUntil([] { return false; }, 1500ms);
        if (showingControl("Take a screenshot")) {
            clickAt({40, 1040});
            ASSERT_TRUE(waitUntilGone("Take a screenshot"));
        }
    }

    testing_support::ScratchDir scratch_;
    fs::path home_, configHome_, stateHome_, runtimeDir_, dataHome_, resources_, opened_, output_, shots_;
    int port_ = 0;
    int shotCount_ = 0;
    bool previousAccessibility_ = false;
    testing_support::ChildProcess app_;
};

// The same road under each kind of tray host. Under trayer the app docks an
// XEmbed icon and opens its own menu; under an xfce4-panel it is a
// StatusNotifierItem on the panel's session bus, and the panel shows its
// menu. That bus then carries an accessibility bus of its own, which the
// screen names: the app, its accessibility check and the test's reader all
// meet there.
class QuorvaneAppTrayE2ETest : public QuorvaneAppE2ETest,
                               public ::testing::WithParamInterface<testing_support::ScopedTrayHost::Kind> {
protected:
    using Kind = testing_support::ScopedTrayHost::Kind;

    void SetUp() override {
        const bool statusNotifier = GetParam() != Kind::xembed;
        if (statusNotifier) {
            previousSessionBus_ = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        }
        // Under trayer the app stays on the session's bus, as a desktop
        // without a StatusNotifierWatcher has it.
        host_.emplace(GetParam(), testing_support::ScopedTrayHost::Options{
                                      .itemInThisProcess = statusNotifier, .accessibilityBus = statusNotifier});
        QuorvaneAppE2ETest::SetUp();
    }
    void TearDown() override {
        QuorvaneAppE2ETest::TearDown();
        host_.reset();
        if (previousSessionBus_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousSessionBus_->c_str(), 1);
        }
    }

    // The icon's place once the host shows it where it stays.
    QRect trayIcon() {
        if (!host_->isStatusNotifier()) {
            return settledTrayIcon();
        }
        QRect icon;
        QRect previous;
        // The same place twice in a row: the panel has drawn all of it.
        bool shown = pumpUntil(
            [&] {
                previous = icon;
                icon = host_->panelIcon();
                return !icon.isEmpty() && icon == previous;
            },
            eventTimeout);
        EXPECT_TRUE(shown) << "the icon never showed on the panel";
        EXPECT_TRUE(host_->panel().contains(icon));
        return icon;
    }

    // Whether the icon still shows where it was.
    bool trayIconStillShown(const QRect& icon) {
        if (!host_->isStatusNotifier()) {
            auto docked = WindowTree().dockedWindow("trayer", "quorvane");
            return docked && *docked == icon;
        }
        return host_->itemProperty("ToolTip").has_value() && host_->panelIcon().intersects(icon);
    }

    // Opens or closes the popover from the icon while recording: a click on
    // trayer's icon (the app's own window), or the call the panel makes on
    // a click (real clicks on the panel's icon: QuorvaneAppPanelE2ETest).
    void toggleFromTrayIconWhileRecording(const QRect& icon) {
        if (!host_->isStatusNotifier()) {
            clickAt(icon.center());
            return;
        }
        ASSERT_TRUE(host_->activateItem(icon.center()));
    }

    // Chooses a row of the tray's menu while recording. Trayer shows the
    // app's own menu on a right click, clicked where the row lies; on the
    // panel the row is chosen from the menu the app exports, as the panel
    // chooses it (real clicks and keys there: QuorvaneAppPanelE2ETest).
    void chooseFromTrayMenuWhileRecording(const QRect& icon, const std::string& row) {
        if (!host_->isStatusNotifier()) {
            clickAt(icon.center(), 3);
            auto shown = waitForControl(row);
            ASSERT_TRUE(shown);
            snap("context-menu");
            clickAt(shown->box.center());
            return;
        }
        auto rows = host_->itemMenuLabels();
        ASSERT_TRUE(rows && rows->contains(QString::fromStdString(row)))
            << (rows ? rows->join(", ").toStdString() : std::string("no menu"));
        ASSERT_TRUE(host_->chooseItemMenuRow(QString::fromStdString(row)));
    }

    // A home for the app with a signed-in profile, under a running host.
    void prepareSignedIn() {
        ASSERT_NO_FATAL_FAILURE(prepareHome());
        ASSERT_TRUE(host_->running()) << host_->failure();
        storeSignedInProfile();
    }

    std::optional<testing_support::ScopedTrayHost> host_;
    std::optional<std::string> previousSessionBus_;
};

TEST_P(QuorvaneAppTrayE2ETest, SignInRecordAndScreenshotFromTheTray) {
    ASSERT_NO_FATAL_FAILURE(prepareHome());
    ASSERT_TRUE(host_->running()) << host_->failure();
    // The window the user works in while recording, left of where the
    // popover opens.
    testing_support::X11ColourWindow target(
        {.x = 120, .y = 300, .width = 700, .height = 500, .rgb = 0x2E8B57, .title = "Typing target"});

    // Started as the README's run command starts it, without building.
    ASSERT_TRUE(app_.start(environmentPrefix() + " " + quoted(std::string(QUORVANE_SOURCE_DIR) + "/tools/run") +
                           " --no-build --app " + quoted(appBinary()) + " >" + quoted(output_) + " 2>&1"));
    PrintedLines printed(output_);
    std::optional<std::string> serviceLine;
    ASSERT_TRUE(pumpUntil([&] { return (serviceLine = printed.lineStartingWith("local test service: ")).has_value(); },
                          eventTimeout))
        << printed.all();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(*serviceLine, match, std::regex(R"(CA certificate (/\S+)\)$)"))) << *serviceLine;
    ASSERT_NE(serviceLine->find("https://127.0.0.1:" + std::to_string(port_) + "/"), std::string::npos);
    testing_support::LocalService service(testing_support::LocalService::Running{port_, match[1].str()});
    ASSERT_TRUE(pumpUntil([&] { return printed.lineStartingWith("quorvane started").has_value(); }, eventTimeout))
        << printed.all();

    const QRect icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty());
    snap("tray");

    // Sign-in screen from the tray icon.
    clickAt(icon.center());
    auto login = waitForControl("Log in");
    ASSERT_TRUE(login);
    snap("sign-in-screen");

    // Log in: the browser gets the service's page, the user signs in there,
    // and the popover turns to the home screen with the user's name.
    clickAt(login->box.center());
    ASSERT_TRUE(pumpUntil([&] { return !openedAddresses().empty(); }, eventTimeout)) << printed.all();
    ASSERT_NO_FATAL_FAILURE(
        signInThroughThePage(service, openedAddresses().front(), "Ada Lovelace", "ada@example.org"));
    ASSERT_TRUE(waitForControl("Ada Lovelace"));
    auto record = waitForControl("Record a demo");
    ASSERT_TRUE(record);
    snap("home-screen");

    // Record the display: the countdown runs, then the session starts.
    clickAt(record->box.center());
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto requests = service.requests();
            for (const auto& request : requests) {
                if (request["operation"] == "startSession" && request["error"].is_null()) {
                    return true;
                }
            }
            return false;
        },
        eventTimeout));
    ASSERT_TRUE(waitForControl(recordingPanelWords));
    snap("recording");
    std::string demoId;
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto demos = service.state()["demos"];
            if (demos.size() == 1) {
                demoId = demos[0]["id"].get<std::string>();
            }
            return !demoId.empty();
        },
        eventTimeout));

    // The user puts the panel away and works in their window: a click (a
    // screenshot step), then typing (a video step).
    ASSERT_NO_FATAL_FAILURE(toggleFromTrayIconWhileRecording(icon));
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));
    clickAt({400, 500});
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demoId)["steps"].size() == 1; }, eventTimeout))
        << service.state().dump(2).substr(0, 3000);
    xdotool({"type", "--delay", "120", "hello"});
    snap("typing");

    // The panel counts both steps before the user stops.
    ASSERT_NO_FATAL_FAILURE(toggleFromTrayIconWhileRecording(icon));
    ASSERT_TRUE(pumpUntil([&] { return controlNamedShows("2"); }, eventTimeout)) << describe(showingControls());
    ASSERT_NO_FATAL_FAILURE(toggleFromTrayIconWhileRecording(icon));
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));

    // Stop from the tray's context menu.
    std::size_t beforeStop = printed.mark();
    ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenuWhileRecording(icon, "Stop recording"));
    const std::string demoPage = "https://127.0.0.1:" + std::to_string(port_) + "/demo/" + demoId;
    ASSERT_TRUE(pumpUntil([&] { return printed.lineStartingWith("didOpen: ", beforeStop).has_value(); }, eventTimeout))
        << printed.all();
    EXPECT_EQ(*printed.lineStartingWith("didOpen: ", beforeStop), "didOpen: true " + demoPage);
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto demo = demoWithId(service, demoId);
            return demo["status"] == "stopped" && demo["steps"].size() == 2;
        },
        eventTimeout))
        << demoWithId(service, demoId).dump(2).substr(0, 3000);
    auto demo = demoWithId(service, demoId);
    EXPECT_EQ(demo["finalStepNumber"], 2);
    std::vector<std::string> kinds;
    for (const auto& step : demo["steps"]) {
        kinds.push_back(step["stepNumber"].dump() + ":" + step["kind"].get<std::string>());
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"1:image", "2:video"}));
    ASSERT_TRUE(pumpUntil([&] { return openedAddresses().size() == 2; }, eventTimeout));
    EXPECT_EQ(openedAddresses().back(), demoPage) << "the demo opens in the browser";

    // The popover comes back at home after the stop; take a screenshot of
    // a dragged region.
    auto screenshotRow = waitForControl("Take a screenshot");
    ASSERT_TRUE(screenshotRow);
    snap("home-after-stop");
    clickAt(screenshotRow->box.center());
    const QPoint from(700, 420);
    const QPoint to(1100, 680);
    ASSERT_NO_FATAL_FAILURE(waitForScreenshotOverlay(printed, from));
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        xdotool({"mousemove", QString::number(from.x() + (to.x() - from.x()) * step / 10),
                 QString::number(from.y() + (to.y() - from.y()) * step / 10)});
    }
    snap("region-dragged");
    std::size_t beforeRelease = printed.mark();
    xdotool({"mouseup", "1"});

    std::string imageId;
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto screenshots = service.state()["screenshots"];
            if (screenshots.size() == 1) {
                imageId = screenshots[0]["id"].get<std::string>();
            }
            return !imageId.empty();
        },
        eventTimeout))
        << service.state()["screenshots"].dump(2);
    auto image = service.call("GET", "/image/" + imageId + "/file");
    ASSERT_EQ(image.status, 200);
    auto size = pngSize(image.body);
    ASSERT_TRUE(size) << "not a PNG";
    // Xvfb's scale is 1: the region's size in points is its size in pixels.
    EXPECT_EQ(*size, QSize(to.x() - from.x(), to.y() - from.y()));
    const std::string imagePage = "https://127.0.0.1:" + std::to_string(port_) + "/image/" + imageId;
    ASSERT_TRUE(
        pumpUntil([&] { return printed.lineStartingWith("didOpen: ", beforeRelease).has_value(); }, eventTimeout))
        << printed.all();
    EXPECT_EQ(*printed.lineStartingWith("didOpen: ", beforeRelease), "didOpen: true " + imagePage);
    snap("screenshot-uploaded");
    // The app hid its windows for the grab, but not its tray icon.
    EXPECT_TRUE(trayIconStillShown(icon)) << "the tray icon is gone after the screenshot";

    // A second start shows the first one's popover and ends.
    ASSERT_NO_FATAL_FAILURE(closePopoverIfShown());
    QProcess second;
    second.start("/bin/sh", {"-c", QString::fromStdString(environmentPrefix() + " " + quoted(appBinary()))});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(waitForControl("Take a screenshot"));
    snap("second-start");
}

// A screenshot the service refuses (500) or answers without an identifier
// does not leave the uploading screen on show: the popover comes back at
// home, which says the screenshot could not be uploaded, and nothing opens.
TEST_P(QuorvaneAppTrayE2ETest, AScreenshotTheServiceDoesNotTakeReturnsHomeWithANotice) {
    ASSERT_NO_FATAL_FAILURE(prepareSignedIn());
    PrintedLines printed(output_);
    auto service = startThroughRun(printed);
    ASSERT_TRUE(service);
    const QRect icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty());

    const std::string notice = "Your screenshot could not be uploaded";
    const std::vector<testing_support::LocalService::ScriptedAnswer> answers{
        {.operation = "uploadScreenshot", .status = 500, .body = R"({"status": "error", "error": "down"})"},
        {.operation = "uploadScreenshot", .status = 200, .body = R"({"status": "success", "data": {}})"},
    };
    clickAt(icon.center());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i].status);
        service->script(answers[i]);
        auto row = waitForControl("Take a screenshot");
        ASSERT_TRUE(row);
        clickAt(row->box.center());
        ASSERT_NO_FATAL_FAILURE(waitForScreenshotOverlay(printed, {700, 420}));
        xdotool({"click", "1"});
        // The popover shows the uploading screen, then home with the line.
        ASSERT_TRUE(waitForControl(notice)) << service->requests().dump(2).substr(0, 3000);
        snap("home-with-the-notice-" + std::to_string(answers[i].status));
        EXPECT_TRUE(showingControl("Take a screenshot"));
        std::size_t uploads = 0;
        for (const auto& request : service->requests()) {
            uploads += request["operation"] == "uploadScreenshot" ? 1 : 0;
        }
        EXPECT_EQ(uploads, i + 1) << "one try for an answer";
    }
    EXPECT_TRUE(service->state()["screenshots"].empty());
    EXPECT_TRUE(openedAddresses().empty());
    EXPECT_FALSE(printed.lineStartingWith("didOpen: ").has_value()) << printed.all();
}

// The popover opens a second after a screenshot's capture only while its
// upload still runs: a screenshot the service takes at once opens its page
// and leaves the popover closed, and one taken slowly shows the uploading
// screen until then. Either way one click on the icon afterwards opens the
// popover at the icon (on the StatusNotifierItem panel too, where the app
// is not told where the icon is and the pointer last stood elsewhere).
TEST_P(QuorvaneAppTrayE2ETest, AScreenshotsPopoverOpensOnlyWhileItsUploadRunsAndTheIconOpensItAfter) {
    ASSERT_NO_FATAL_FAILURE(prepareSignedIn());
    PrintedLines printed(output_);
    auto service = startThroughRun(printed);
    ASSERT_TRUE(service);
    const QRect icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty());
    struct Case {
        const char* name;
        int delayMs;
        bool uploadingShows;
    };
    const Case cases[] = {{"answered at once", 0, false}, {"answered after 6 s", 6000, true}};
    clickAt(icon.center());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("shot-") + std::to_string(c.delayMs);
        service->script({.operation = "uploadScreenshot",
                         .body = R"({"status": "success", "data": {"screenshotId": ")" + id + R"("}})",
                         .delayMs = c.delayMs});
        auto row = waitForControl("Take a screenshot");
        ASSERT_TRUE(row);
        clickAt(row->box.center());
        ASSERT_NO_FATAL_FAILURE(waitForScreenshotOverlay(printed, {700, 420}));
        std::size_t beforeClick = printed.mark();
        xdotool({"click", "1"});
        if (c.uploadingShows) {
            ASSERT_TRUE(waitForControl("Uploading your screenshot"));
            EXPECT_FALSE(printed.lineStartingWith("didOpen: ", beforeClick).has_value());
            snap("uploading-" + std::to_string(c.delayMs));
        }
        ASSERT_TRUE(
            pumpUntil([&] { return printed.lineStartingWith("didOpen: ", beforeClick).has_value(); }, eventTimeout))
            << printed.all();
        EXPECT_NE(printed.lineStartingWith("didOpen: ", beforeClick)->find("/image/" + id), std::string::npos);
        // Past the second after which the uploading screen would open it.
        pumpUntil([] { return false; }, 1500ms);
        snap("after-the-page-opened-" + std::to_string(c.delayMs));
        EXPECT_FALSE(showingControl("Take a screenshot")) << "the popover opened by itself";
        EXPECT_FALSE(showingControl("Uploading your screenshot"));

        clickAt(icon.center());
        row = waitForControl("Take a screenshot");
        ASSERT_TRUE(row) << "one click on the icon opens the popover";
        snap("opened-from-the-icon-" + std::to_string(c.delayMs));
        EXPECT_LT(std::abs(row->box.center().x() - icon.center().x()), 400) << "at the icon";
        EXPECT_LT(std::abs(row->box.center().y() - icon.center().y()), 450) << "at the icon";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, QuorvaneAppTrayE2ETest,
                         ::testing::Values(testing_support::ScopedTrayHost::Kind::xembed,
                                           testing_support::ScopedTrayHost::Kind::statusNotifierTop),
                         [](const auto& info) { return testing_support::ScopedTrayHost::name(info.param); });


// Top-level windows the window manager does not frame (the popover, menus,
// the countdown) as the X server maps and unmaps them, from the moment the
// watch is made: the server queues the notices, so none is missed while the
// test is busy elsewhere.
class UnmanagedWindowWatch {
public:
    struct Window {
        xcb_window_t id = 0;
        QRect rect;  // where it was when it was mapped
        bool mapped = false;
    };

    UnmanagedWindowWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~UnmanagedWindowWatch() { xcb_disconnect(connection_); }
    UnmanagedWindowWatch(const UnmanagedWindowWatch&) = delete;
    UnmanagedWindowWatch& operator=(const UnmanagedWindowWatch&) = delete;

    // Every unmanaged window mapped since the watch began, in order.
    const std::vector<Window>& windows() {
        read();
        return windows_;
    }

private:
    void read() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->override_redirect) {
                    places_[created->window] = QRect(created->x, created->y, created->width, created->height);
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                places_[configured->window] =
                    QRect(configured->x, configured->y, configured->width, configured->height);
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->override_redirect) {
                    windows_.push_back({map->window, places_[map->window], true});
                }
                break;
            }
            case XCB_UNMAP_NOTIFY:
                markUnmapped(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
                break;
            case XCB_DESTROY_NOTIFY:
                markUnmapped(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
                break;
            default:
                break;
            }
            std::free(event);
        }
    }
    void markUnmapped(xcb_window_t window) {
        for (auto& seen : windows_) {
            if (seen.id == window) {
                seen.mapped = false;
            }
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::map<xcb_window_t, QRect> places_;
    std::vector<Window> windows_;
};

// A window's rectangle in root coordinates.
QRect rootRect(xcb_connection_t* connection, xcb_window_t window) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    auto* origin =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    QRect rect;
    if (geometry && origin) {
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    std::free(geometry);
    std::free(origin);
    return rect;
}

// The close button of the window manager's frame around the app's one framed
// window: the right-most square button of the frame's title bar (openbox
// draws each button as a window of its own, and its layout ends with close).
std::optional<QPoint> frameCloseButton() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto children = [&](xcb_window_t parent) {
        std::vector<xcb_window_t> list;
        if (auto* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr)) {
            list.assign(xcb_query_tree_children(reply), xcb_query_tree_children(reply) + xcb_query_tree_children_length(reply));
            std::free(reply);
        }
        return list;
    };
    auto descendants = [&](xcb_window_t top) {
        std::vector<xcb_window_t> all;
        for (std::vector<xcb_window_t> pending{top}; !pending.empty();) {
            xcb_window_t next = pending.back();
            pending.pop_back();
            for (xcb_window_t child : children(next)) {
                all.push_back(child);
                pending.push_back(child);
            }
        }
        return all;
    };
    auto viewable = [&](xcb_window_t window) {
        auto* reply =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    };
    auto isOurs = [&](xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        bool ours = false;
        if (reply) {
            std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                              static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            ours = value.find(std::string("\0quorvane\0", 10)) != std::string::npos;
            std::free(reply);
        }
        return ours;
    };
    std::optional<QPoint> button;
    for (xcb_window_t top : children(root)) {
        if (!viewable(top)) {
            continue;
        }
        const auto inside = descendants(top);
        // A framed window of ours, big enough not to be the tray icon.
        std::optional<QRect> client;
        for (xcb_window_t window : inside) {
            QRect rect = rootRect(connection, window);
            if (isOurs(window) && viewable(window) && rect.width() >= 200 && rect.height() >= 200) {
                client = rect;
                break;
            }
        }
        if (!client) {
            continue;
        }
        const QRect frame = rootRect(connection, top);
        std::optional<QRect> rightMost;
        for (xcb_window_t window : inside) {
            QRect rect = rootRect(connection, window);
            bool titleButton = viewable(window) && rect.width() == rect.height() && rect.width() >= 8 &&
                               rect.width() <= 40 && rect.bottom() < client->top() && frame.contains(rect);
            if (titleButton && (!rightMost || rect.x() > rightMost->x())) {
                rightMost = rect;
            }
        }
        if (rightMost) {
            button = rightMost->center();
        }
    }
    xcb_disconnect(connection);
    return button;
}

// Keeps a process stopped while it lives, as a loaded machine keeps an app
// off the processor: input made meanwhile is read only afterwards.
class HeldProcess {
public:
    explicit HeldProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~HeldProcess() { ::kill(pid_, SIGCONT); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    // Waits until the process has stopped.
    bool stopped() const {
        return pumpUntil(
            [&] {
                // "pid (name) state ...": the state follows the name's closing parenthesis.
                const std::string stat = readText("/proc/" + std::to_string(pid_) + "/stat");
                const auto close = stat.rfind(')');
                return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
            },
            eventTimeout);
    }

private:
    pid_t pid_;
};

// A click on the tray icon opens the popover also when the app reads it late
// (held stopped while the click is made, as a busy machine holds it): a
// panel host's word of the click over D-Bus may then come before the click
// itself, which must not close the popover the word opened.
TEST_P(QuorvaneAppTrayE2ETest, AnIconClickReadLateOpensThePopover) {
    ASSERT_NO_FATAL_FAILURE(prepareHome());
    ASSERT_TRUE(host_->running()) << host_->failure();
    ASSERT_TRUE(app_.start(environmentPrefix() + " " + quoted(std::string(QUORVANE_SOURCE_DIR) + "/tools/run") +
                           " --no-build --app " + quoted(appBinary()) + " >" + quoted(output_) + " 2>&1"));
    PrintedLines printed(output_);
    ASSERT_TRUE(pumpUntil([&] { return printed.lineStartingWith("quorvane started").has_value(); }, eventTimeout))
        << printed.all();
    const QRect icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty());
    const pid_t app = appProcess();
    ASSERT_GT(app, 0) << "the app's process was not found";
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        {
            HeldProcess held(app);
            ASSERT_TRUE(held.stopped()) << "the app did not stop";
            clickAt(icon.center());
        }
        ASSERT_TRUE(waitForControl("Log in"));
        clickAt({40, 1040});
        ASSERT_TRUE(waitUntilGone("Log in"));
    }
}

// On a StatusNotifierItem panel the icon and its menu are the panel's
// windows. A user records the whole display, clicks twice in a window, then
// clicks the app's icon on the panel, closes the popover, right-clicks the
// icon, leaves its menu with Escape, clicks a greyed row, and stops from the
// panel's menu; a second recording stops from the popover. Nothing done with
// the icon or its menu is a step, and each stop sends the last real step.
class QuorvaneAppPanelE2ETest : public QuorvaneAppTrayE2ETest {
protected:
    // A user who has signed in before, with the countdown off.
    void signedInWithoutCountdown() {
        ASSERT_NO_FATAL_FAILURE(prepareHome());
        ASSERT_TRUE(host_->running()) << host_->failure();
        storeSignedInProfile();
        platform::UserDefaults settings(configHome_ / "quorvane" / "defaults.json");
        settings.set(Settings::Key::showCountDown, false);
    }

    struct Recording {
        std::unique_ptr<testing_support::LocalService> service;
        QRect icon;
        std::string demo;
    };

    // Starts the app through tools/run and records the whole display from
    // the icon, with the popover closed again.
    void startAndRecord(const PrintedLines& printed, Recording& started) {
        started.service = startThroughRun(printed);
        ASSERT_TRUE(started.service);
        started.icon = trayIcon();
        ASSERT_FALSE(started.icon.isEmpty());
        started.demo = recordFromTheIcon(started.icon, *started.service, 0);
        ASSERT_FALSE(started.demo.empty());
        ASSERT_NO_FATAL_FAILURE(closeThePopover());
    }

    // The popover shows the recording panel; Escape closes it.
    void closeThePopover() {
        ASSERT_TRUE(waitForControl(recordingPanelWords));
        xdotool({"key", "Escape"});
        ASSERT_TRUE(waitUntilGone(recordingPanelWords));
    }

    void twoClicksInTheWindow(const testing_support::LocalService& service, const std::string& demoId) {
        clickAt({300, 450});
        ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demoId)["steps"].size() == 1; }, eventTimeout))
            << service.state().dump(2).substr(0, 3000) << readText(output_);
        clickAt({600, 650});
        ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demoId)["steps"].size() == 2; }, eventTimeout))
            << service.state().dump(2).substr(0, 3000) << readText(output_);
    }

    // The panel's menu of the app, opened with a right click on the icon.
    std::optional<QRect> openPanelMenu(const QRect& icon) {
        clickAt(icon.center(), 3);
        std::optional<QRect> menu;
        EXPECT_TRUE(pumpUntil([&] { return (menu = host_->panelMenu()).has_value(); }, eventTimeout))
            << "the panel's menu never showed";
        return menu;
    }

    void waitUntilPanelMenuGone() {
        EXPECT_TRUE(pumpUntil([&] { return !host_->panelMenu().has_value(); }, eventTimeout))
            << "the panel's menu still shows";
    }

    // The picture the service received for the demo's step of that index.
    static QImage stepPicture(const testing_support::LocalService& service, const std::string& demoId,
                              std::size_t index) {
        const auto step = demoWithId(service, demoId)["steps"][index];
        const auto file = service.call("GET", "/demo/" + demoId + "/steps/" + step["file"].get<std::string>());
        if (file.status != 200) {
            return {};
        }
        return QImage::fromData(QByteArray::fromStdString(file.body)).convertToFormat(QImage::Format_RGB32);
    }

    // How many pixels of a picture of the whole screen, within a rectangle
    // of the screen, are not of the colour.
    static int pixelsUnlike(const QImage& picture, const QRect& onScreen, QRgb colour) {
        const double scale = picture.width() / static_cast<double>(QGuiApplication::primaryScreen()->geometry().width());
        const QRect where = QRect(qRound(onScreen.x() * scale), qRound(onScreen.y() * scale),
                                  qRound(onScreen.width() * scale), qRound(onScreen.height() * scale))
                                .intersected(picture.rect());
        int unlike = 0;
        for (int y = where.top(); y <= where.bottom(); ++y) {
            for (int x = where.left(); x <= where.right(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                const int difference = std::abs(qRed(pixel) - qRed(colour)) + std::abs(qGreen(pixel) - qGreen(colour)) +
                                       std::abs(qBlue(pixel) - qBlue(colour));
                unlike += difference > 30 ? 1 : 0;
            }
        }
        return unlike;
    }

    // Waits until the demo is stopped with all its steps; exactly the two
    // clicks, final number 2.
    void expectTwoStepsStopped(const testing_support::LocalService& service, const std::string& demoId,
                               const PrintedLines& printed) {
        ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demoId)["status"] == "stopped"; }, eventTimeout))
            << demoWithId(service, demoId).dump(2).substr(0, 3000) << printed.all();
        const auto demo = demoWithId(service, demoId);
        EXPECT_EQ(demo["finalStepNumber"], 2) << printed.all();
        std::vector<std::string> steps;
        for (const auto& step : demo["steps"]) {
            steps.push_back(step["stepNumber"].dump() + ":" + step["kind"].get<std::string>());
        }
        std::sort(steps.begin(), steps.end());
        EXPECT_EQ(steps, (std::vector<std::string>{"1:image", "2:image"}));
    }
};

TEST_P(QuorvaneAppPanelE2ETest, NothingDoneWithTheItemOnThePanelIsAStep) {
    ASSERT_NO_FATAL_FAILURE(signedInWithoutCountdown());
    testing_support::X11ColourWindow target(
        {.x = 120, .y = 300, .width = 700, .height = 500, .rgb = 0x2E8B57, .title = "Clicking target"});

    PrintedLines printed(output_);
    // First recording: stopped from the panel's menu.
    Recording started;
    ASSERT_NO_FATAL_FAILURE(startAndRecord(printed, started));
    testing_support::LocalService& service = *started.service;
    const QRect icon = started.icon;
    const std::string first = started.demo;
    ASSERT_NO_FATAL_FAILURE(twoClicksInTheWindow(service, first));
    snap("two-clicks");

    // A left click on the icon opens the popover; Escape closes it.
    clickAt(icon.center());
    ASSERT_TRUE(waitForControl(recordingPanelWords));
    snap("popover-from-the-panel");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));

    // A right click shows the panel's menu; Escape leaves it.
    auto menu = openPanelMenu(icon);
    ASSERT_TRUE(menu);
    snap("panel-menu");
    xdotool({"key", "Escape"});
    waitUntilPanelMenuGone();

    // A click on the greyed "Settings…" row (the second of the rows) does
    // nothing; then the stop, chosen with the keys as the first row.
    auto rows = host_->itemMenuLabels();
    ASSERT_TRUE(rows && rows->size() >= 3 && rows->at(0) == "Stop recording" && rows->at(1) == "Settings…")
        << (rows ? rows->join(", ").toStdString() : std::string("no menu"));
    menu = openPanelMenu(icon);
    ASSERT_TRUE(menu);
    clickAt({menu->center().x(), menu->top() + menu->height() * 3 / (2 * static_cast<int>(rows->size()))});
    snap("greyed-row-clicked");
    EXPECT_TRUE(host_->panelMenu().has_value()) << "a greyed row closed the menu";
    xdotool({"key", "Escape"});
    waitUntilPanelMenuGone();
    ASSERT_TRUE(openPanelMenu(icon));
    xdotool({"key", "Down"});
    snap("stop-row-selected");
    xdotool({"key", "Return"});
    ASSERT_NO_FATAL_FAILURE(expectTwoStepsStopped(service, first, printed));

    // Second recording: stopped from the popover, which shows home after
    // the first stop.
    auto again = waitForControl("Record a demo");
    ASSERT_TRUE(again);
    clickAt(again->box.center());
    const std::string second = newDemo(service, 1);
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(waitForControl(recordingPanelWords));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));
    ASSERT_NO_FATAL_FAILURE(twoClicksInTheWindow(service, second));
    clickAt(icon.center());
    auto stop = waitForControl("Stop");
    ASSERT_TRUE(stop);
    snap("stop-in-the-popover");
    clickAt(stop->box.center());
    ASSERT_NO_FATAL_FAILURE(expectTwoStepsStopped(service, second, printed));
    EXPECT_EQ(demoWithId(service, first)["steps"].size(), 2u) << "a step of the second recording went to the first";
}

// A press on the panel that is not on the app's icon (an empty spot of the
// panel) stays the user's step, also between presses on the icon and with
// the icon's menu opened and closed around it; the stop from the panel's
// menu then sends its number.
TEST_P(QuorvaneAppPanelE2ETest, AClickOnAnotherPartOfThePanelStaysAStep) {
    ASSERT_NO_FATAL_FAILURE(signedInWithoutCountdown());
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start("/usr/bin/python3", {QString(QUORVANE_SOURCE_DIR) + "/tests/support/a11y/gtk3_window.py"});
    std::map<std::string, QPoint> points;
    ASSERT_TRUE(pumpUntil(
        [&] {
            while (window.canReadLine()) {
                const auto line = QString::fromUtf8(window.readLine()).trimmed().split(' ');
                if (line.size() >= 4 && line[0] == "POINT") {
                    points[line[1].toStdString()] = {line[2].toInt(), line[3].toInt()};
                } else if (line.value(0) == "READY") {
                    return true;
                }
            }
            return false;
        },
        eventTimeout))
        << "the GTK window never showed";

    PrintedLines printed(output_);
    Recording started;
    ASSERT_NO_FATAL_FAILURE(startAndRecord(printed, started));
    testing_support::LocalService& service = *started.service;
    const QRect icon = started.icon;
    const std::string demo = started.demo;
    ASSERT_FALSE(points.empty());
    for (int n = 1; n <= 2; ++n) {
        clickAt(points.begin()->second);
        ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demo)["steps"].size() == static_cast<std::size_t>(n); },
                              eventTimeout))
            << service.state().dump(2).substr(0, 3000) << readText(output_);
    }
    clickAt(icon.center());
    ASSERT_NO_FATAL_FAILURE(closeThePopover());
    ASSERT_TRUE(openPanelMenu(icon));
    snap("gtk-panel-menu");
    xdotool({"key", "Escape"});
    waitUntilPanelMenuGone();

    const QRect panel = host_->panel();
    const QPoint empty(panel.left() + 40, panel.center().y());
    ASSERT_FALSE(icon.contains(empty));
    clickAt(empty);
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demo)["steps"].size() == 3; }, eventTimeout))
        << "a click on the panel beside the icon is no step: " << demoWithId(service, demo).dump(2).substr(0, 3000);
    snap("empty-panel-spot-clicked");

    ASSERT_TRUE(openPanelMenu(icon));
    xdotool({"key", "Down"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demo)["status"] == "stopped"; }, eventTimeout))
        << demoWithId(service, demo).dump(2).substr(0, 3000) << printed.all();
    const auto stopped = demoWithId(service, demo);
    EXPECT_EQ(stopped["finalStepNumber"], 3) << printed.all();
    EXPECT_EQ(stopped["steps"].size(), 3u) << stopped.dump(2).substr(0, 3000);
    window.kill();
    window.waitForFinished();
}

// A click on the empty panel, then 0.3 s later one on the app's icon, as a
// user makes them while recording: the popover opens and stays open once the
// panel's click, held until it is plain the panel did not call the app about
// it, has gone on as the recording's step; and that step's picture shows the
// screen as it was at the click, without the popover.
TEST_P(QuorvaneAppPanelE2ETest, APanelClickJustBeforeAnIconClickLeavesThePopoverOpenAndOutOfItsStep) {
    ASSERT_NO_FATAL_FAILURE(signedInWithoutCountdown());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect panel = host_->panel();
    // One colour under the panel, where the popover shows.
    constexpr QRgb backdrop = 0x2E8B57;
    const int below = panel.bottom() + 1;
    testing_support::X11ColourWindow colour({.x = screen.x(),
                                             .y = below,
                                             .width = screen.width(),
                                             .height = screen.bottom() + 1 - below,
                                             .rgb = backdrop,
                                             .title = "Backdrop"});
    PrintedLines printed(output_);
    Recording started;
    ASSERT_NO_FATAL_FAILURE(startAndRecord(printed, started));
    const testing_support::LocalService& service = *started.service;
    const QRect icon = started.icon;
    const QPoint empty = panel.center();
    ASSERT_FALSE(icon.contains(empty));

    auto at = [](QPoint point) { return QStringList{"mousemove", QString::number(point.x()), QString::number(point.y())}; };
    const QStringList click{"mousedown", "1", "sleep", "0.08", "mouseup", "1"};
    xdotool(at(empty) + click + QStringList{"sleep", "0.22"} + at(icon.center()) + click);
    ASSERT_TRUE(waitForControl(recordingPanelWords)) << "the icon click did not open the popover";
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, started.demo)["steps"].size() == 1; }, eventTimeout))
        << "the panel click is no step: " << demoWithId(service, started.demo).dump(2).substr(0, 3000)
        << printed.all();
    snap("popover-after-the-panel-click-went-on");
    const auto popover = showingControl(recordingPanelWords);
    EXPECT_TRUE(popover.has_value()) << "the panel click closed the popover it came before";
    ASSERT_TRUE(popover);

    const QImage picture = stepPicture(service, started.demo, 0);
    ASSERT_FALSE(picture.isNull());
    picture.save(QString::fromStdString((shots_ / "panel-click-step.png").string()));
    EXPECT_EQ(pixelsUnlike(picture, popover->box, backdrop), 0)
        << "the panel click's step shows the popover opened after it, where \"" << popover->name << "\" is ("
        << shots_.string() << "/panel-click-step.png)";
}

// A click on an empty part of the panel and, 0.1 to 0.4 s later, one on the
// app's icon: the first is the user's step at the place it was made, the
// second is no step. Each pair is made once as the app reads it
// and once while the app is held stopped, so that the panel's call for the
// icon may be read before either press.
TEST_P(QuorvaneAppPanelE2ETest, AClickOnThePanelJustBeforeOneOnTheIconKeepsItsPlace) {
    ASSERT_NO_FATAL_FAILURE(signedInWithoutCountdown());
    PrintedLines printed(output_);
    Recording started;
    ASSERT_NO_FATAL_FAILURE(startAndRecord(printed, started));
    testing_support::LocalService& service = *started.service;
    const QRect icon = started.icon;
    const QRect panel = host_->panel();
    const pid_t app = appProcess();
    ASSERT_GT(app, 0) << "the app's process was not found";
    std::vector<QPoint> spots;
    for (bool heldStopped : {false, true}) {
        for (int gapMs : {100, 250, 400}) {
            SCOPED_TRACE(std::to_string(gapMs) + " ms" + (heldStopped ? ", the app held stopped" : ""));
            // Empty spots well away from the icon, one for each pair.
            const QPoint spot(panel.right() - 60 - 60 * static_cast<int>(spots.size()), panel.center().y());
            ASSERT_GT(std::abs(spot.x() - icon.center().x()), 2 * icon.width());
            spots.push_back(spot);
            const QStringList pair{"mousemove", QString::number(spot.x()),         QString::number(spot.y()),
                                   "click",     "1",
                                   "sleep",     QString::number(gapMs / 1000.0),   "mousemove",
                                   QString::number(icon.center().x()),             QString::number(icon.center().y()),
                                   "click",     "1"};
            if (heldStopped) {
                HeldProcess held(app);
                ASSERT_TRUE(held.stopped()) << "the app did not stop";
                xdotool(pair);
            } else {
                xdotool(pair);
            }
            ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, started.demo)["steps"].size() == spots.size(); },
                                  eventTimeout))
                << demoWithId(service, started.demo).dump(2).substr(0, 3000) << printed.all();
            // The icon's click opened the popover; the panel click, handed
            // on as the user's after it, may have closed it again.
            if (showingControl(recordingPanelWords)) {
                xdotool({"key", "Escape"});
                ASSERT_TRUE(waitUntilGone(recordingPanelWords));
            }
        }
    }
    // The stop, from the panel's menu.
    ASSERT_TRUE(openPanelMenu(icon));
    xdotool({"key", "Down"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, started.demo)["status"] == "stopped"; }, eventTimeout))
        << demoWithId(service, started.demo).dump(2).substr(0, 3000) << printed.all();
    const auto demo = demoWithId(service, started.demo);
    EXPECT_EQ(demo["finalStepNumber"], spots.size()) << printed.all();
    ASSERT_EQ(demo["steps"].size(), spots.size()) << demo.dump(2).substr(0, 3000);
    const double scale = demo["steps"][0]["fields"]["width"].get<int>() /
                         static_cast<double>(QGuiApplication::primaryScreen()->geometry().width());
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const auto& fields = demo["steps"][i]["fields"];
        const QPoint clicked(qRound(std::stod(fields["mouseX"].get<std::string>()) / scale),
                             qRound(std::stod(fields["mouseY"].get<std::string>()) / scale));
        EXPECT_EQ(clicked, spots[i]) << "step " << i + 1 << " is at " << clicked.x() << "," << clicked.y()
                                     << "; the icon is at " << icon.center().x() << "," << icon.center().y();
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, QuorvaneAppPanelE2ETest,
                         ::testing::Values(testing_support::ScopedTrayHost::Kind::statusNotifierTop),
                         [](const auto& info) { return testing_support::ScopedTrayHost::name(info.param); });

// The app on a desktop with openbox and trayer, as a user finds it who has
// signed in before and last chose to record a window.
class QuorvaneAppSignedInE2ETest : public QuorvaneAppE2ETest {
protected:
    void startSignedIn(const std::string& captureSource = "window") {
        ASSERT_NO_FATAL_FAILURE(prepareHome());
        storeSignedInProfile();
        platform::UserDefaults settings(configHome_ / "quorvane" / "defaults.json");
        settings.set(captureSourceSelectionKey, captureSource);

        openbox_.emplace();
        ASSERT_TRUE(openbox_->running());
        ASSERT_TRUE(trayer_.start("trayer --edge top --align right --widthtype request --height 24 "
                                  "--SetDockType true --SetPartialStrut true"));
        ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, eventTimeout))
            << "trayer never took the tray selection";
        ASSERT_TRUE(app_.start(environmentPrefix() + " " + quoted(std::string(QUORVANE_SOURCE_DIR) + "/tools/run") +
                               " --no-build --app " + quoted(appBinary()) + " >" + quoted(output_) + " 2>&1"));
        printed_.emplace(output_);
        std::optional<std::string> serviceLine;
        ASSERT_TRUE(pumpUntil(
            [&] { return (serviceLine = printed_->lineStartingWith("local test service: ")).has_value(); },
            eventTimeout))
            << printed_->all();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(*serviceLine, match, std::regex(R"(CA certificate (/\S+)\)$)"))) << *serviceLine;
        service_.emplace(testing_support::LocalService::Running{port_, match[1].str()});
        ASSERT_TRUE(pumpUntil([&] { return printed_->lineStartingWith("quorvane started").has_value(); },
                              eventTimeout))
            << printed_->all();
        icon_ = settledTrayIcon();
        ASSERT_FALSE(icon_.isEmpty());
    }

    // From the tray: the home screen's record button, which opens the picker
    // (the stored choice is a window) and closes the popover.
    void openPicker() {
        clickAt(icon_.center());
        auto record = waitForControl("Record a demo");
        ASSERT_TRUE(record);
        clickAt(record->box.center());
        ASSERT_TRUE(waitForControl("Share"));
        ASSERT_TRUE(waitUntilGone("Record a demo"));
    }

    // The picker's cell of a window, found by the window's title.
    std::optional<Control> waitForPickerCell(const std::string& title) {
        std::optional<Control> cell;
        auto find = [&] {
            for (auto& control : showingControls()) {
                const std::string& name = control.name;
                if (name.size() > title.size() && name.compare(name.size() - title.size(), title.size(), title) == 0 &&
                    !control.box.isEmpty()) {
                    cell = control;
                    return true;
                }
            }
            return false;
        };
        if (!pumpUntil(find, eventTimeout)) {
            ADD_FAILURE() << "no cell for \"" << title << "\"; showing:\n" << describe(showingControls());
        }
        return cell;
    }

    bool sessionStarted() const {
        for (const auto& request : service_->requests()) {
            if (request["operation"] == "startSession" && request["error"].is_null()) {
                return true;
            }
        }
        return false;
    }

    // Records the window with the title from the picker: chosen, shared, the
    // session started and the countdown over the window come and gone. The
    // watch is made just before Share is pressed: it sees every window the
    // recording's start opens, not the popover that led to the picker.
    void recordWindowFromThePicker(const std::string& title, const QRect& window,
                                   std::optional<UnmanagedWindowWatch>& unmanaged) {
        ASSERT_NO_FATAL_FAILURE(openPicker());
        auto cell = waitForPickerCell(title);
        ASSERT_TRUE(cell);
        clickAt(cell->box.center());
        auto share = waitForControl("Share");
        ASSERT_TRUE(share);
        snap("picker-window-chosen");
        unmanaged.emplace();
        clickAt(share->box.center());

        // The session starts at once; the countdown lies over the window for
        // its three seconds and goes.
        ASSERT_TRUE(pumpUntil([&] { return sessionStarted(); }, eventTimeout)) << printed_->all();
        auto isCountdown = [&](const UnmanagedWindowWatch::Window& shown) { return shown.rect == window; };
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto& windows = unmanaged->windows();
                return std::any_of(windows.begin(), windows.end(), isCountdown);
            },
            eventTimeout))
            << "no countdown over the window";
        snap("countdown-over-window");
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto& windows = unmanaged->windows();
                return std::none_of(windows.begin(), windows.end(),
                                    [&](const auto& shown) { return isCountdown(shown) && shown.mapped; });
            },
            eventTimeout))
            << "the countdown never went";
    }

    // Stops the recording from the tray's context menu and waits until the
    // service has the demo stopped.
    void stopFromTheTrayMenu(const std::string& demoId) {
        clickAt(icon_.center(), 3);
        auto stop = waitForControl("Stop recording");
        ASSERT_TRUE(stop);
        clickAt(stop->box.center());
        ASSERT_TRUE(pumpUntil([&] { return demoWithId(*service_, demoId)["status"] == "stopped"; }, eventTimeout))
            << demoWithId(*service_, demoId).dump(2).substr(0, 3000);
    }

    // Chooses "Quit Quorvane" from the tray's context menu.
    void quitFromTheTrayMenu() {
        clickAt(icon_.center(), 3);
        auto quit = waitForControl("Quit Quorvane");
        ASSERT_TRUE(quit);
        clickAt(quit->box.center());
    }
    bool appStopped() const { return printed_->lineStartingWith("quorvane stopped").has_value(); }
    // The demo as the service keeps it on disk, where it outlives the
    // service tools/run stops with the app.
    nlohmann::json storedDemo(const std::string& demoId) const {
        return nlohmann::json::parse(
            readText(stateHome_ / "quorvane-testservice" / "demos" / demoId / "demo.json"));
    }

    // "Quit anyway" in the question a quit from the tray's menu asks (the
    // one with the given answer beside it, when given); waits until the app
    // has ended.
    void quitAnyway(const std::string& besideAnswer = {}) {
        ASSERT_NO_FATAL_FAILURE(quitFromTheTrayMenu());
        if (!besideAnswer.empty()) {
            ASSERT_TRUE(waitForControl(besideAnswer)) << describe(showingControls());
        }
        auto quitAnyway = waitForControl("Quit anyway");
        ASSERT_TRUE(quitAnyway);
        snap("quit-anyway");
        clickAt(quitAnyway->box.center());
        ASSERT_TRUE(pumpUntil([&] { return appStopped(); }, eventTimeout)) << printed_->all();
    }

    // Types into the recorded window, which has the keyboard, and waits
    // until the video step the typing begins is being recorded (its file is
    // made with the first frame).
    void typeAVideoStep() {
        xdotool({"windowfocus", "--sync", QString::number(recorded_->id())});
        const std::size_t beforeTyping = printed_->mark();
        xdotool({"type", "--delay", "120", "hello"});
        ASSERT_TRUE(pumpUntil([&] { return printed_->lineStartingWith("Asset writer", beforeTyping).has_value(); },
                              eventTimeout))
            << printed_->all();
    }

    // Signed in and recording a window of the test's own, chosen in the
    // picker.
    void recordAWindow() {
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
        ASSERT_NO_FATAL_FAILURE(recordTheTestWindow());
    }
    void recordTheTestWindow() {
        recorded_.emplace(testing_support::X11ColourWindow::Options{
            .x = 120, .y = 300, .width = 700, .height = 500, .rgb = 0x2E8B57, .title = "Recorded window"});
        recordedRect_ = rootRect(recorded_->connection(), recorded_->id());
        std::optional<UnmanagedWindowWatch> unmanaged;
        ASSERT_NO_FATAL_FAILURE(recordWindowFromThePicker("Recorded window", recordedRect_, unmanaged));
    }

    // Where an image step's click fell, in points of the recorded window.
    QPoint clickInRecordedWindow(const nlohmann::json& step) const {
        const double scale = step["fields"]["width"].get<int>() / static_cast<double>(recordedRect_.width());
        return QPoint(qRound(std::stod(step["fields"]["mouseX"].get<std::string>()) / scale),
                      qRound(std::stod(step["fields"]["mouseY"].get<std::string>()) / scale));
    }

    // Waits until the service holds the one demo with the given number of
    // steps; answers the demo's identifier.
    std::string waitForSteps(std::size_t count) {
        std::string demoId;
        bool arrived = pumpUntil(
            [&] {
                auto demos = service_->state()["demos"];
                if (demos.size() == 1 && demos[0]["steps"].size() == count) {
                    demoId = demos[0]["id"].get<std::string>();
                    return true;
                }
                return false;
            },
            eventTimeout);
        EXPECT_TRUE(arrived) << "not " << count << " steps: " << service_->state().dump(2).substr(0, 3000);
        return demoId;
    }

    std::optional<testing_support::ScopedOpenbox> openbox_;
    testing_support::ChildProcess trayer_;
    std::optional<PrintedLines> printed_;
    std::optional<testing_support::LocalService> service_;
    QRect icon_;
    std::optional<testing_support::X11ColourWindow> recorded_;
    QRect recordedRect_;
};

// The picker closes the popover before it reports the chosen window; the
// recording starts all the same, and the user works in their window without
// ever opening the popover.
TEST_F(QuorvaneAppSignedInE2ETest, AWindowChosenInThePickerRecordsWithThePopoverClosed) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    testing_support::X11ColourWindow recorded(
        {.x = 120, .y = 300, .width = 700, .height = 500, .rgb = 0x2E8B57, .title = "Recorded window"});
    testing_support::X11ColourWindow other(
        {.x = 900, .y = 560, .width = 400, .height = 300, .rgb = 0x8B2E57, .title = "Other window"});
    const QRect recordedRect = rootRect(recorded.connection(), recorded.id());
    const QRect otherRect = rootRect(other.connection(), other.id());
    ASSERT_FALSE(recordedRect.intersects(otherRect));

    std::optional<UnmanagedWindowWatch> unmanaged;
    ASSERT_NO_FATAL_FAILURE(recordWindowFromThePicker("Recorded window", recordedRect, unmanaged));

    // Clicks elsewhere are no steps; clicks in the window are, numbered
    // without gaps. Each click elsewhere and the click in the window after
    // it are read only once both are made (the app is held stopped
    // meanwhile), as on a loaded machine: each counts where it was made, not
    // where the pointer is by the time it is read. The second pair follows
    // the first at once, as a user clicks on.
    const std::vector<QPoint> inWindow{{200, 150}, {520, 380}};
    const std::vector<QPoint> elsewhere{otherRect.center(), otherRect.center() + QPoint(40, 30)};
    const pid_t app = appProcess();
    ASSERT_GT(app, 0) << "the app's process was not found";
    for (std::size_t i = 0; i < 2; ++i) {
        HeldProcess held(app);
        ASSERT_TRUE(held.stopped()) << "the app did not stop";
        clickAt(elsewhere[i]);
        clickAt(recordedRect.topLeft() + inWindow[i]);
    }
    const std::string demoId = waitForSteps(2);
    ASSERT_FALSE(demoId.empty());
    snap("window-steps-recorded");

    // The popover never showed: no unmanaged window opened under the icon.
    for (const auto& window : unmanaged->windows()) {
        const QRect& rect = window.rect;
        bool underIcon = rect.top() >= icon_.bottom() && rect.top() <= icon_.bottom() + 40 &&
                         rect.left() <= icon_.right() && rect.right() >= icon_.left();
        EXPECT_FALSE(underIcon) << "the popover showed at " << rect.x() << "," << rect.y() << " " << rect.width()
                                << "x" << rect.height();
    }

    // Stopped from the tray's context menu: the service has exactly the two
    // window steps, each a picture of the window (at the enhancement's
    // scale) with the click where it was in the window.
    ASSERT_NO_FATAL_FAILURE(stopFromTheTrayMenu(demoId));
    auto demo = demoWithId(*service_, demoId);
    // On a wrong count, the steps and the app's lines tell which click was taken.
    EXPECT_EQ(demo["finalStepNumber"], 2) << demo.dump(2).substr(0, 3000) << printed_->all();
    EXPECT_NE(demo["domainName"], "Mac Desktop") << "a window's recording is named by its owner";
    ASSERT_EQ(demo["steps"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& step = demo["steps"][i];
        SCOPED_TRACE(step.dump());
        EXPECT_EQ(step["stepNumber"], static_cast<int>(i) + 1);
        EXPECT_EQ(step["kind"], "image");
        const double width = step["fields"]["width"].get<int>();
        const double height = step["fields"]["height"].get<int>();
        const double scale = width / recordedRect.width();
        EXPECT_GE(scale, 1.0);
        EXPECT_DOUBLE_EQ(height, recordedRect.height() * scale);
        EXPECT_DOUBLE_EQ(std::stod(step["fields"]["mouseX"].get<std::string>()), inWindow[i].x() * scale);
        EXPECT_DOUBLE_EQ(std::stod(step["fields"]["mouseY"].get<std::string>()), inWindow[i].y() * scale);
    }
}

// The service goes away just after "Record a demo" (its settings were
// loaded; the demo's start is the first request lost) and comes back 20 s
// after the stop. Nothing is dropped: the home screen says the demo is still
// being sent, the start's tries get the demo, then its steps and the stop
// arrive with the right final number and the demo's page opens.
TEST_F(QuorvaneAppSignedInE2ETest, AStopBeforeTheDemoExistsLosesNothingWhileTheServiceComesBack) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn("fullScreen"));
    testing_support::X11ColourWindow recorded(
        {.x = 120, .y = 300, .width = 700, .height = 500, .rgb = 0x2E8B57, .title = "Recorded window"});
    const QRect recordedRect = rootRect(recorded.connection(), recorded.id());
    service_->setOutageFrom("startSession");

    clickAt(icon_.center());
    auto record = waitForControl("Record a demo");
    ASSERT_TRUE(record);
    clickAt(record->box.center());
    ASSERT_TRUE(waitForControl(recordingPanelWords)) << printed_->all();
    clickAt(icon_.center());
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));

    // Three clicks while the demo does not exist; the panel counts them.
    for (QPoint at : {QPoint(200, 150), QPoint(420, 260), QPoint(600, 400)}) {
        clickAt(recordedRect.topLeft() + at);
        pumpUntil([] { return false; }, 300ms);
    }
    clickAt(icon_.center());
    ASSERT_TRUE(pumpUntil([&] { return controlNamedShows("3"); }, eventTimeout)) << describe(showingControls());
    clickAt(icon_.center());
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));

    const std::size_t beforeStop = printed_->mark();
    clickAt(icon_.center(), 3);
    auto stop = waitForControl("Stop recording");
    ASSERT_TRUE(stop);
    clickAt(stop->box.center());
    const auto stoppedAt = std::chrono::steady_clock::now();

    // The home screen says the demo is still being sent. The stop closes
    // the popover as it ends (2 s after the row was chosen): the icon is
    // clicked again until the home screen shows.
    bool sendingShown = false;
    for (int attempt = 0; attempt < 6 && !sendingShown; ++attempt) {
        clickAt(icon_.center());
        sendingShown = pumpUntil([] { return showingControl("Your last demo is still being sent").has_value(); }, 5s);
        if (!sendingShown) {
            clickAt({40, 1040});
            pumpUntil([] { return !showingControl(recordingPanelWords) && !showingControl("Record a demo"); }, 5s);
        }
    }
    EXPECT_TRUE(sendingShown) << describe(showingControls());
    snap("demo-still-being-sent");
    clickAt({40, 1040});
    ASSERT_TRUE(waitUntilGone("Record a demo"));
    EXPECT_TRUE(service_->state()["demos"].empty()) << "the service was away";
    pumpUntil([] { return false; },
              std::chrono::duration_cast<std::chrono::milliseconds>(20s - (std::chrono::steady_clock::now() - stoppedAt)));
    service_->setOutage(false);

    std::string demoId;
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto demos = service_->state()["demos"];
            if (demos.size() != 1 || demos[0]["status"] != "stopped") {
                return false;
            }
            demoId = demos[0]["id"].get<std::string>();
            return true;
        },
        eventTimeout))
        << service_->state().dump(2).substr(0, 3000) << printed_->all();
    auto demo = demoWithId(*service_, demoId);
    EXPECT_EQ(demo["finalStepNumber"], 3) << demo.dump(2).substr(0, 3000);
    std::vector<int> numbers;
    for (const auto& step : demo["steps"]) {
        numbers.push_back(step["stepNumber"].get<int>());
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3})) << demo.dump(2).substr(0, 3000);
    const std::string demoPage = "https://127.0.0.1:" + std::to_string(port_) + "/demo/" + demoId;
    ASSERT_TRUE(pumpUntil([&] { return printed_->lineStartingWith("didOpen: ", beforeStop).has_value(); },
                          eventTimeout))
        << printed_->all();
    EXPECT_EQ(*printed_->lineStartingWith("didOpen: ", beforeStop), "didOpen: true " + demoPage);
}

// Quit from the tray's menu while a window is recorded asks first, in the
// app's dialog. Escape keeps recording; "Stop, send and quit" ends the
// recording: its steps and its stop with the final number reach the
// service, and only then does the app quit, with no step left unsent.
TEST_F(QuorvaneAppSignedInE2ETest, QuitDuringARecordingAsksThenSendsTheDemoBeforeQuitting) {
    ASSERT_NO_FATAL_FAILURE(recordAWindow());
    clickAt(recordedRect_.topLeft() + QPoint(200, 150));
    const std::string demoId = waitForSteps(1);
    ASSERT_FALSE(demoId.empty());

    ASSERT_NO_FATAL_FAILURE(quitFromTheTrayMenu());
    ASSERT_TRUE(waitForControl("Keep recording"));
    snap("quit-while-recording");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntilGone("Keep recording"));
    EXPECT_FALSE(appStopped());
    clickAt(recordedRect_.topLeft() + QPoint(420, 260));
    ASSERT_EQ(waitForSteps(2), demoId) << "the recording went on";

    ASSERT_NO_FATAL_FAILURE(quitFromTheTrayMenu());
    auto send = waitForControl("Stop, send and quit");
    ASSERT_TRUE(send);
    clickAt(send->box.center());
    ASSERT_TRUE(pumpUntil([&] { return appStopped(); }, eventTimeout)) << printed_->all();
    EXPECT_FALSE(printed_->lineStartingWith("steps not sent")) << printed_->all();
    const auto demo = storedDemo(demoId);
    EXPECT_EQ(demo["status"], "stopped") << demo.dump(2).substr(0, 3000);
    EXPECT_EQ(demo["finalStepNumber"], 2);
    EXPECT_EQ(demo["steps"].size(), 2u);
}

// "Quit anyway" during a recording whose steps are still on their way quits
// at once and says how many steps were not sent.
TEST_F(QuorvaneAppSignedInE2ETest, QuitAnywayDuringARecordingPrintsTheStepsNotSent) {
    ASSERT_NO_FATAL_FAILURE(recordAWindow());
    // The service takes both steps in but answers neither while the test runs.
    service_->script("imageStep", 200, std::string("application/json"), "{}", 600000, 2);
    for (QPoint at : {QPoint(200, 150), QPoint(420, 260)}) {
        clickAt(recordedRect_.topLeft() + at);
    }
    auto stepsArrived = [&] {
        std::size_t steps = 0;
        for (const auto& request : service_->requests()) {
            steps += request["operation"] == "imageStep" ? 1 : 0;
        }
        return steps == 2;
    };
    ASSERT_TRUE(pumpUntil(stepsArrived, eventTimeout)) << printed_->all();

    ASSERT_NO_FATAL_FAILURE(quitAnyway());
    EXPECT_EQ(printed_->lineStartingWith("steps not sent: ").value_or(""), "steps not sent: 2") << printed_->all();
    EXPECT_EQ(printed_->lineStartingWith("demos not stopped: ").value_or(""), "demos not stopped: 1");
}

// "Quit anyway" right after typing in the recorded window: the video step
// being recorded is counted with the steps not sent, and the demo, which
// the service keeps open with the click step alone, as not stopped.
TEST_F(QuorvaneAppSignedInE2ETest, QuitAnywayWhileTypingIsRecordedCountsTheVideoStepAndTheStop) {
    ASSERT_NO_FATAL_FAILURE(recordAWindow());
    clickAt(recordedRect_.topLeft() + QPoint(200, 150));
    const std::string demoId = waitForSteps(1);
    ASSERT_FALSE(demoId.empty());
    ASSERT_NO_FATAL_FAILURE(typeAVideoStep());

    ASSERT_NO_FATAL_FAILURE(quitAnyway());
    const auto demo = storedDemo(demoId);
    EXPECT_EQ(demo["status"], "recording");
    EXPECT_EQ(demo["steps"].size(), 1u) << "of the two steps numbered, one did not get through";
    EXPECT_EQ(printed_->lineStartingWith("steps not sent: ").value_or(""), "steps not sent: 1") << printed_->all();
    EXPECT_EQ(printed_->lineStartingWith("demos not stopped: ").value_or(""), "demos not stopped: 1");
}

// "Quit anyway" while the service has not answered the demo's start: the
// click waiting for the demo and the typing being recorded are counted; no
// demo exists on the service, so none is said to be left open.
TEST_F(QuorvaneAppSignedInE2ETest, QuitAnywayBeforeTheDemoExistsCountsTheStepsWaitingForIt) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    // The service takes the start in but answers it only after the test.
    service_->script("startSession", 201, std::string("application/json"), R"({"data":{"demo":{"id":"late"}}})",
                     600000);
    ASSERT_NO_FATAL_FAILURE(recordTheTestWindow());
    clickAt(recordedRect_.topLeft() + QPoint(200, 150));
    ASSERT_NO_FATAL_FAILURE(typeAVideoStep());
    EXPECT_TRUE(service_->state()["demos"].empty());

    ASSERT_NO_FATAL_FAILURE(quitAnyway());
    EXPECT_EQ(printed_->lineStartingWith("steps not sent: ").value_or(""), "steps not sent: 2") << printed_->all();
    EXPECT_FALSE(printed_->lineStartingWith("demos not stopped"));
}

// The service goes away after the demo's first step has arrived; the user
// clicks once more, then stops: "Quit anyway" while the step and the stop
// are still tried says that the step the service never got was not sent and
// that the demo, which the service keeps open, was not stopped.
TEST_F(QuorvaneAppSignedInE2ETest, QuitAnywayAfterAStopDuringAnOutageSaysTheDemoWasNotStopped) {
    ASSERT_NO_FATAL_FAILURE(recordAWindow());
    clickAt(recordedRect_.topLeft() + QPoint(200, 150));
    const std::string demoId = waitForSteps(1);
    ASSERT_FALSE(demoId.empty());
    service_->setOutage(true);
    clickAt(recordedRect_.topLeft() + QPoint(260, 180));
    clickAt(icon_.center(), 3);
    auto stop = waitForControl("Stop recording");
    ASSERT_TRUE(stop);
    clickAt(stop->box.center());
    ASSERT_TRUE(waitUntilGone("Stop recording"));

    // Asked as the recording has stopped and its demo is being sent.
    ASSERT_NO_FATAL_FAILURE(quitAnyway("Keep sending"));
    const auto demo = storedDemo(demoId);
    EXPECT_EQ(demo["status"], "recording");
    EXPECT_EQ(demo["steps"].size(), 1u);
    EXPECT_EQ(printed_->lineStartingWith("steps not sent: ").value_or(""), "steps not sent: 1") << printed_->all();
    EXPECT_EQ(printed_->lineStartingWith("demos not stopped: ").value_or(""), "demos not stopped: 1");
}

// Two clicks in the recorded window that the app reads in one go (it is held
// stopped while both are made, as a busy machine holds it) become steps in
// the order they were made, pair after pair.
TEST_F(QuorvaneAppSignedInE2ETest, WindowClicksReadTogetherAreNumberedInClickOrder) {
    ASSERT_NO_FATAL_FAILURE(recordAWindow());
    const QRect recordedRect = recordedRect_;
    const pid_t app = appProcess();
    ASSERT_GT(app, 0) << "the app's process was not found";

    // Each click at a place of its own in the window, so each step tells
    // which click it is.
    constexpr int pairs = 8;
    std::vector<QPoint> clicks;
    std::string demoId;
    for (int pair = 0; pair < pairs; ++pair) {
        const QPoint first(60 + 70 * pair, 90);
        const QPoint second(90 + 70 * pair, 400);
        {
            HeldProcess held(app);
            ASSERT_TRUE(held.stopped()) << "the app did not stop";
            clickAt(recordedRect.topLeft() + first);
            clickAt(recordedRect.topLeft() + second);
        }
        clicks.insert(clicks.end(), {first, second});
        demoId = waitForSteps(clicks.size());
        ASSERT_FALSE(demoId.empty());
    }
    snap("window-steps-recorded");

    // Step n is the n-th click: its position, in window points.
    const auto demo = demoWithId(*service_, demoId);
    std::map<int, QPoint> clickOfStep;
    for (const auto& step : demo["steps"]) {
        clickOfStep[step["stepNumber"].get<int>()] = clickInRecordedWindow(step);
    }
    auto text = [](QPoint point) { return std::to_string(point.x()) + "," + std::to_string(point.y()); };
    int swapped = 0;
    std::string wrong;
    for (int pair = 0; pair < pairs; ++pair) {
        const int first = 2 * pair + 1;
        const QPoint madeFirst = clicks[first - 1];
        const QPoint madeSecond = clicks[first];
        if (clickOfStep[first] == madeFirst && clickOfStep[first + 1] == madeSecond) {
            continue;
        }
        swapped += clickOfStep[first] == madeSecond && clickOfStep[first + 1] == madeFirst;
        wrong += "clicks at " + text(madeFirst) + " then " + text(madeSecond) + " became steps " +
                 std::to_string(first) + " at " + text(clickOfStep[first]) + " and " + std::to_string(first + 1) +
                 " at " + text(clickOfStep[first + 1]) + "\n";
    }
    std::cout << "pairs numbered the wrong way round: " << swapped << " of " << pairs << std::endl;
    EXPECT_TRUE(wrong.empty()) << wrong;
}

// Typing just before a click and just after one, as a user types and clicks
// on: a letter, a click 50 ms later, then a click and a letter 20 ms after it.
// Each becomes a step, numbered in the order made, and all four reach the
// service: the typing before the click as a video step the click ends, the
// typing after the second click as one the stop ends.
TEST_F(QuorvaneAppSignedInE2ETest, TypingRightBeforeAndAfterAClickKeepsItsPlace) {
    ASSERT_NO_FATAL_FAILURE(recordAWindow());
    const QRect recordedRect = recordedRect_;
    // Typing counts in the recorded window while it has the keyboard.
    xdotool({"windowfocus", "--sync", QString::number(recorded_->id())});

    // Each pair in one xdotool run, so the gap is its own sleep and not the
    // time another run takes to start. The second pair is read in one go
    // (the app is held stopped while it is made, as a busy machine holds
    // it): the letter is read before the click's screenshot comes back.
    const QPoint first = recordedRect.topLeft() + QPoint(200, 150);
    const QPoint second = recordedRect.topLeft() + QPoint(520, 380);
    auto at = [](QPoint point) { return QStringList{"mousemove", QString::number(point.x()), QString::number(point.y())}; };
    xdotool(QStringList{"key", "a", "sleep", "0.05"} + at(first) + QStringList{"click", "1"});
    const pid_t app = appProcess();
    ASSERT_GT(app, 0) << "the app's process was not found";
    {
        HeldProcess held(app);
        ASSERT_TRUE(held.stopped()) << "the app did not stop";
        xdotool(at(second) + QStringList{"click", "1", "sleep", "0.02", "key", "b"});
    }
    // Both clicks are steps before the stop is chosen, so the stop's own
    // clicks come after every step of the test.
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto demos = service_->state()["demos"];
            return demos.size() == 1 && std::count_if(demos[0]["steps"].begin(), demos[0]["steps"].end(),
                                                      [](const auto& step) { return step["kind"] == "image"; }) == 2;
        },
        eventTimeout))
        << service_->state().dump(2).substr(0, 3000) << printed_->all();
    const std::string demoId = service_->state()["demos"][0]["id"].get<std::string>();

    ASSERT_NO_FATAL_FAILURE(stopFromTheTrayMenu(demoId));
    const auto demo = demoWithId(*service_, demoId);
    std::map<int, std::string> kindOfStep;
    std::map<int, QPoint> clickOfStep;
    for (const auto& step : demo["steps"]) {
        const int number = step["stepNumber"].get<int>();
        kindOfStep[number] = step["kind"].get<std::string>();
        if (step["kind"] == "image") {
            clickOfStep[number] = recordedRect.topLeft() + clickInRecordedWindow(step);
        }
    }
    const std::map<int, std::string> expected{{1, "video"}, {2, "image"}, {3, "image"}, {4, "video"}};
    EXPECT_EQ(kindOfStep, expected) << demo.dump(2).substr(0, 3000) << printed_->all();
    EXPECT_EQ(clickOfStep[2], first);
    EXPECT_EQ(clickOfStep[3], second);
    EXPECT_EQ(demo["finalStepNumber"], 4);
}

// Closing one of the app's windows with the window manager's close button
// hides the app's windows but never the tray icon.
TEST_F(QuorvaneAppSignedInE2ETest, AWindowClosedByItsTitleBarLeavesTheTrayIcon) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(openPicker());
    std::optional<QPoint> close;
    ASSERT_TRUE(pumpUntil([&] { return (close = frameCloseButton()).has_value(); }, eventTimeout))
        << "the picker has no frame with a close button";
    snap("picker-open");
    clickAt(*close);
    ASSERT_TRUE(waitUntilGone("Share"));
    snap("picker-closed");

    auto docked = WindowTree().dockedWindow("trayer", "quorvane");
    ASSERT_TRUE(docked) << "the tray icon is gone";
    EXPECT_EQ(*docked, icon_);
    clickAt(docked->center());
    EXPECT_TRUE(waitForControl("Record a demo")) << "the icon no longer opens the popover";
    snap("popover-after-close");
}


// A GTK application with one toggle button, "Switch me", that a screen
// reader reads: started at the given place, answers where its button is.
class ToggleWindow {
public:
    explicit ToggleWindow(QPoint at) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GTK_MODULES", "gail:atk-bridge");
        environment.remove("NO_AT_BRIDGE");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("/usr/bin/python3", {QString(QUORVANE_SOURCE_DIR) + "/tests/support/a11y/toggle_window.py",
                                            QString::number(at.x()), QString::number(at.y())});
    }
    ~ToggleWindow() {
        process_.kill();
        process_.waitForFinished(10000);
    }

    // Waits until the window is laid out; the button's centre.
    std::optional<QPoint> button() {
        static const QRegularExpression point(R"(POINT toggle (\d+) (\d+))");
        std::optional<QPoint> found;
        pumpUntil(
            [&] {
                output_ += process_.readAllStandardOutput();
                auto match = point.match(QString::fromUtf8(output_));
                if (match.hasMatch() && output_.contains("READY")) {
                    found = QPoint(match.captured(1).toInt(), match.captured(2).toInt());
                }
                return found.has_value() || process_.state() == QProcess::NotRunning;
            },
            eventTimeout);
        return found;
    }

    // The button's role and states as a screen reader reads them
    // ("toggle button\tchecked enabled ...").
    static std::string buttonStates() {
        QProcess reader;
        reader.start("/usr/bin/python3", {QString(QUORVANE_SOURCE_DIR) + "/tests/support/a11y/element_states.py",
                                          "quorvane-toggle", "Switch me"});
        reader.waitForFinished(30000);
        return reader.readAllStandardOutput().trimmed().toStdString();
    }
    static bool isOn() { return buttonStates().find("checked") != std::string::npos; }

private:
    QProcess process_;
    QByteArray output_;
};

// The popover never holds the pointer. With it open on the recording panel,
// the user's first click in their application goes to the
// application, as any click does: the toggle button turns on, the popover
// closes, and the click is step 1, named by that button. The keys that
// close the popover (and, under trayer, the app's own tray menu) are the
// app's own and never steps.
TEST_P(QuorvaneAppTrayE2ETest, TheFirstClickPastThePopoverReachesTheApplicationAndIsStepOne) {
    ASSERT_NO_FATAL_FAILURE(prepareHome());
    ASSERT_TRUE(host_->running()) << host_->failure();
    storeSignedInProfile();
    platform::UserDefaults settings(configHome_ / "quorvane" / "defaults.json");
    // No countdown over the display: the first click comes at once.
    settings.set(Settings::Key::showCountDown, false);
    ToggleWindow application({120, 300});
    const auto button = application.button();
    ASSERT_TRUE(button) << "the toggle window never showed";
    ASSERT_TRUE(pumpUntil([] { return ToggleWindow::buttonStates().rfind("toggle button\t", 0) == 0; },
                          eventTimeout))
        << "the toggle button is not on the accessibility bus";
    ASSERT_FALSE(ToggleWindow::isOn());

    PrintedLines printed(output_);
    auto running = startThroughRun(printed);
    ASSERT_TRUE(running);
    testing_support::LocalService& service = *running;
    const QRect icon = trayIcon();
    ASSERT_FALSE(icon.isEmpty());

    // Record the whole display; the popover shows the recording panel.
    const std::string demoId = recordFromTheIcon(icon, service, 0);
    ASSERT_FALSE(demoId.empty());
    ASSERT_TRUE(waitForControl(recordingPanelWords)) << "the popover closed when the recording began";
    snap("recording-panel-open");

    // The first click, on the toggle button.
    clickAt(*button);
    ASSERT_TRUE(waitUntilGone(recordingPanelWords));
    EXPECT_TRUE(pumpUntil([] { return ToggleWindow::isOn(); }, eventTimeout))
        << "the click never reached the button: " << ToggleWindow::buttonStates();
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demoId)["steps"].size() == 1; }, eventTimeout))
        << service.state().dump(2).substr(0, 3000);
    const auto first = demoWithId(service, demoId)["steps"][0];
    EXPECT_EQ(first["stepNumber"], 1);
    EXPECT_EQ(first["kind"], "image");
    // A toggle button is sent as a check box, named by its label.
    EXPECT_EQ(first["fields"]["elementContent"], "Check Box") << first.dump(2).substr(0, 2000);
    EXPECT_EQ(first["fields"]["elementHTML"], "Switch me") << first.dump(2).substr(0, 2000);
    snap("first-click-toggled");

    // The popover opened again from the tray and closed with Escape.
    ASSERT_NO_FATAL_FAILURE(toggleFromTrayIconWhileRecording(icon));
    ASSERT_TRUE(waitForControl(recordingPanelWords));
    snap("recording-panel-again");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntilGone(recordingPanelWords)) << "Escape did not close the popover";
    if (!host_->isStatusNotifier()) {
        // The app's own tray menu, opened and closed with Escape.
        clickAt(icon.center(), 3);
        ASSERT_TRUE(waitForControl("Stop recording"));
        xdotool({"key", "Escape"});
        ASSERT_TRUE(waitUntilGone("Stop recording"));
    }

    // Stopped: the click was the only step.
    ASSERT_NO_FATAL_FAILURE(chooseFromTrayMenuWhileRecording(icon, "Stop recording"));
    ASSERT_TRUE(pumpUntil([&] { return demoWithId(service, demoId)["status"] == "stopped"; }, eventTimeout))
        << demoWithId(service, demoId).dump(2).substr(0, 3000);
    const auto demo = demoWithId(service, demoId);
    EXPECT_EQ(demo["finalStepNumber"], 1) << demo.dump(2).substr(0, 3000) << printed.all();
    EXPECT_EQ(demo["steps"].size(), 1u);
}

} // namespace
