// The element a recording names for a click, on real toolkits: small test
// windows of GTK 3, GTK 4 and Qt 6 with a pop-up menu, a dialog, a notebook,
// a slider, a link, a check box, an icon-only button and a password field, a
// web page in Chromium, and GTK 4's widget factory as a big real application.
// Each window prints where its controls are ("POINT <name> <x> <y>" in root
// pixels, or "POINT <name> <x> <y> <window>" in pixels of that X window, then
// "READY"); the table says what a click there must name.
#include "Input/AccessibilityElementLookup.h"

#include "platform/Accessibility/AtspiAccessibility.h"
#include "platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/WindowPoints.h"
#include "support/X11TestDesktop.h"
#include "support/SourcePaths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

using testing_support::pumpUntil;

namespace {

constexpr const char* qtChildSwitch = "QUORVANE_QT_LOOKUP_WINDOW";

using Points = std::map<std::string, platform::Point>;

void printPoints(const std::map<std::string, QPoint>& points) {
    for (const auto& [name, point] : points) {
        std::printf("POINT %s %d %d\n", name.c_str(), point.x(), point.y());
    }
    std::printf("READY\n");
    std::fflush(stdout);
}

QPoint centreOf(const QWidget& widget, const QRect& rect) { return widget.mapToGlobal(rect.center()); }
QPoint centreOf(const QWidget& widget) { return centreOf(widget, widget.rect()); }

} // namespace

// The Qt 6 window, run as a child process of this test program.
TEST(QtLookupWindow, DISABLED_Serve) {
    if (!std::getenv(qtChildSwitch)) {
        GTEST_SKIP();
    }
    QWidget window;
    window.setWindowTitle("Form Window");
    window.move(100, 100);
    window.resize(520, 420);
    auto* layout = new QVBoxLayout(&window);
    auto* menuBar = new QMenuBar(&window);
    layout->setMenuBar(menuBar);
    auto* menu = menuBar->addMenu("File");
    auto* openAction = menu->addAction("Open");
    auto* quitAction = menu->addAction("Quit");
    auto* tabs = new QTabWidget(&window);
    layout->addWidget(tabs);
    auto* general = new QWidget;
    tabs->addTab(general, "General");
    tabs->addTab(new QLabel("Nothing here"), "Advanced");
    auto* grid = new QVBoxLayout(general);
    auto* group = new QGroupBox("Volume");
    auto* groupLayout = new QVBoxLayout(group);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    groupLayout->addWidget(slider);
    grid->addWidget(group);
    auto* check = new QCheckBox("Remember me");
    // As wide as its box and text: beside them a click is on the page.
    check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(check);
    auto* icon = new QPushButton(QString::fromUtf8("\u2699"));
    icon->setAccessibleName("Icon only");
    grid->addWidget(icon);
    auto* dialogButton = new QPushButton("Open dialog");
    grid->addWidget(dialogButton);
    auto* field = new QLineEdit("hello field");
    grid->addWidget(field);
    auto* password = new QLineEdit("hunter2");
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("Secret");
    grid->addWidget(password);

    QObject::connect(dialogButton, &QPushButton::clicked, &window, [&] {
        auto* dialog = new QDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle("Confirm");
        auto* dialogLayout = new QVBoxLayout(dialog);
        auto* ok = new QPushButton("OK");
        dialogLayout->addWidget(new QLabel("Sure?"));
        dialogLayout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        dialog->resize(240, 120);
        dialog->show();
        QTimer::singleShot(300, dialog, [dialog, ok] { printPoints({{"dialog_ok", centreOf(*ok)}}); });
    });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, openAction, quitAction] {
        QTimer::singleShot(300, menu, [menu, openAction, quitAction] {
            printPoints({{"menu_open", centreOf(*menu, menu->actionGeometry(openAction))},
                         {"menu_quit", centreOf(*menu, menu->actionGeometry(quitAction))}});
        });
    });
    window.show();
    QTimer::singleShot(500, &window, [&] {
        auto* bar = tabs->tabBar();
        printPoints({{"menu_file", centreOf(*menuBar, menuBar->actionGeometry(menu->menuAction()))},
                     {"tab_general", centreOf(*bar, bar->tabRect(0))},
                     {"tab_advanced", centreOf(*bar, bar->tabRect(1))},
                     {"slider", centreOf(*slider)},
                     {"check", centreOf(*check)},
                     {"icon_button", centreOf(*icon)},
                     {"dialog_button", centreOf(*dialogButton)},
                     {"field", centreOf(*field)},
                     {"password", centreOf(*password)}});
    });
    QApplication::exec();
}

namespace {

struct Expected {
    std::string point;
    std::string role;
    std::string label;
};

struct Toolkit {
    std::string name;
    // The command that shows the window; empty for this program's Qt window.
    std::string command;
    // Files of the packages the window needs.
    std::vector<const char*> needs;
    // What a click on each point of the main window names.
    std::vector<Expected> main;
    // After a click on "menu_file": the pop-up's items (none: not tried).
    std::vector<Expected> menu;
    // After a click on "dialog_button": the dialog's button (none: not tried).
    std::vector<Expected> dialog;
};

// A GTK window without its typelib says so on its error output.
constexpr const char* pythonGi = "/usr/lib/python3/dist-packages/gi/__init__.py";

std::string pythonFixture(const char* file) {
    return std::string("/usr/bin/python3 ") + QUORVANE_SOURCE_DIR + "/tests/support/a11y/" + file;
}

// What each toolkit shows its controls as. Where toolkits differ the table
// says what that toolkit itself tells its users: GTK 3's link button is a
// button, GTK 4.8 names every notebook tab "Tab".
std::vector<Toolkit> toolkits() {
    const std::vector<Expected> common = {
        {"slider", "AXSlider", "50"},
        {"check", "AXCheckBox", "Remember me"},
        {"icon_button", "AXButton", "Icon only"},
        {"dialog_button", "AXButton", "Open dialog"},
        {"field", "AXTextField", "hello field"},
        {"password", "AXTextField", "Secret"},
    };
    auto with = [&](std::vector<Expected> extra) {
        auto rows = common;
        rows.insert(rows.end(), extra.begin(), extra.end());
        return rows;
    };
    const std::vector<Expected> menu = {{"menu_open", "AXMenuItem", "Open"}, {"menu_quit", "AXMenuItem", "Quit"}};
    const std::vector<Expected> dialog = {{"dialog_ok", "AXButton", "OK"}};
    return {
        {"GTK3", pythonFixture("gtk3_window.py"), {pythonGi},
         with({{"menu_file", "AXMenu", "File"},
               {"tab_general", "AXRadioButton", "General"},
               {"tab_advanced", "AXRadioButton", "Advanced"},
               {"link", "AXButton", "Project site"}}),
         menu, dialog},
        {"GTK4", pythonFixture("gtk4_window.py"), {pythonGi},
         with({{"menu_file", "AXButton", "File"},
               {"tab_general", "AXRadioButton", "Tab"},
               {"tab_advanced", "AXRadioButton", "Tab"},
               {"link", "AXLink", "Project site"}}),
         menu, dialog},
        {"Qt6", "", {},
         with({{"menu_file", "AXMenuItem", "File"},
               {"tab_general", "AXRadioButton", "General"},
               {"tab_advanced", "AXRadioButton", "Advanced"}}),
         menu, dialog},
        // GTK 4's widget factory, a big real application: its first page
        // and its header bar (a stack switcher button, the close button).
        {"WidgetFactory", pythonFixture("widget_factory.py"), {pythonGi, "/usr/bin/gtk4-widget-factory"},
         {{"entry", "AXTextField", "entry"},
          {"check", "AXCheckBox", "checkbutton"},
          {"slider", "AXSlider", "50"},
          {"page2", "AXRadioButton", "Page 2"},
          {"close", "AXButton", "Close the window"}},
         {}, {}},
        // A web page has no menu bar or dialog window of its own.
        {"Chromium", pythonFixture("chromium_window.py"), {"/usr/bin/chromium"},
         with({{"tab_general", "AXRadioButton", "General"},
               {"tab_advanced", "AXRadioButton", "Advanced"},
               {"link", "AXLink", "Project site"},
               {"choice", "AXComboBox", "Size"},
               {"choice_top", "AXComboBox", "Size"},
               // The text of a label names the control it labels; a
               // drop-down without a name is named by what it shows.
               {"check_text", "AXCheckBox", "Remember me"},
               {"terms_label", "AXCheckBox", "Accept terms"},
               {"colour", "AXComboBox", "Blue"}}),
         {}, {}},
    };
}

struct Figures {
    int right = 0;
    int total = 0;
    double worstMs = 0;
};

class ElementLookupTest : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
protected:
    void SetUp() override {
        previous_ = platform::Accessibility::install(
            std::make_shared<platform::AtspiAccessibility>([](platform::Point server) { return server; }));
    }

    void TearDown() override {
        if (child_.state() != QProcess::NotRunning) {
            // A window script stops the browser it started.
            child_.terminate();
            if (!child_.waitForFinished(5000)) {
                child_.kill();
                child_.waitForFinished();
            }
        }
        platform::Accessibility::install(previous_);
    }

    void start(const Toolkit& toolkit) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GTK_MODULES", "gail:atk-bridge");
        environment.insert("NO_AT_BRIDGE", "0");
        environment.insert("GTK_A11Y", "atspi");
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert(qtChildSwitch, "1");
        child_.setProcessEnvironment(environment);
        child_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        for (const char* program : toolkit.needs) {
            ASSERT_EQ(::access(program, R_OK), 0) << program << " is missing: run tools/install-deps";
        }
        if (toolkit.command.empty()) {
            child_.start(QCoreApplication::applicationFilePath(),
                         {"--gtest_filter=QtLookupWindow.DISABLED_Serve", "--gtest_also_run_disabled_tests"});
        } else {
            child_.start("/bin/sh", {"-c", QString::fromStdString("exec " + toolkit.command)});
        }
        ASSERT_TRUE(child_.waitForStarted());
    }

    // The next set of points the window prints.
    Points nextPoints() {
        Points points;
        bool ready = pumpUntil(
            [&] {
                child_.waitForReadyRead(10);
                output_ += child_.readAllStandardOutput().toStdString();
                auto end = output_.find("READY\n");
                if (end == std::string::npos) {
                    return false;
                }
                auto lines = output_.substr(0, end);
                output_.erase(0, end + 6);
                for (const auto& [name, point] : testing_support::windowPoints(lines, *x11_)) {
                    EXPECT_TRUE(point) << name << ": its window is gone";
                    points[name] = point.value_or(platform::Point{});
                }
                return true;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(ready) << "the test window printed no points";
        return points;
    }

    void click(platform::Point point) {
        auto command = "xdotool mousemove " + std::to_string(static_cast<int>(point.x)) + " " +
                       std::to_string(static_cast<int>(point.y)) + " click 1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Looks up each row through the recording's own call and checks it.
    void check(const std::vector<Expected>& rows, const Points& points, Figures& figures) {
        for (const auto& row : rows) {
            auto found = points.find(row.point);
            ASSERT_NE(found, points.end()) << row.point;
            auto begin = std::chrono::steady_clock::now();
            auto element = accessibilityElement(found->second);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            figures.worstMs = std::max(figures.worstMs, ms);
            if (std::getenv("QUORVANE_LOOKUP_TIMES")) {
                std::printf("lookup %s: %.1f ms\n", row.point.c_str(), ms);
            }
            ++figures.total;
            ASSERT_TRUE(element) << row.point;
            EXPECT_EQ(element->role, row.role) << row.point;
            EXPECT_EQ(element->label.value_or("<none>"), row.label) << row.point;
            EXPECT_NE(element->label, "hunter2") << row.point;
            if (element->role == row.role && element->label == row.label) {
                ++figures.right;
            }
        }
    }

    std::shared_ptr<platform::Accessibility> previous_;
    std::unique_ptr<platform::X11Connection> x11_ = platform::X11Connection::open();
    QProcess child_;
    std::string output_;
};

Toolkit toolkitNamed(const std::string& name) {
    for (auto& toolkit : toolkits()) {
        if (toolkit.name == name) {
            return toolkit;
        }
    }
    return {};
}

} // namespace

TEST_P(ElementLookupTest, ClicksNameTheControlUnderThem) {
    auto [name, underWindowManager] = GetParam();
    std::optional<testing_support::ScopedOpenbox> openbox;
    if (underWindowManager) {
        openbox.emplace();
        ASSERT_TRUE(openbox->running());
    }
    Toolkit toolkit = toolkitNamed(name);
    start(toolkit);
    auto points = nextPoints();
    ASSERT_FALSE(points.empty());

    // The application joins the accessibility bus a moment after its window
    // shows: until then a click names the window.
    ASSERT_TRUE(pumpUntil(
        [&] {
            auto element = accessibilityElement(points.at(toolkit.main.front().point));
            return element && element->role != "AXWindow";
        },
        std::chrono::seconds(30)));

    Figures figures;
    check(toolkit.main, points, figures);

    if (!toolkit.menu.empty()) {
        click(points.at("menu_file"));
        auto menuPoints = nextPoints();
        check(toolkit.menu, menuPoints, figures);
        ASSERT_EQ(std::system("xdotool key Escape"), 0);
    }
    if (!toolkit.dialog.empty()) {
        click(points.at("dialog_button"));
        auto dialogPoints = nextPoints();
        check(toolkit.dialog, dialogPoints, figures);
    }

    std::printf("FIGURES %s%s: %d/%d right, worst lookup %.0f ms\n", name.c_str(),
                underWindowManager ? " (openbox)" : "", figures.right, figures.total, figures.worstMs);
    std::fflush(stdout);
    EXPECT_EQ(figures.right, figures.total);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ElementLookupTest,
                         ::testing::Combine(::testing::Values("GTK3", "GTK4", "Qt6", "Chromium", "WidgetFactory"), ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param) + (std::get<1>(info.param) ? "_Openbox" : "_Bare");
                         });
