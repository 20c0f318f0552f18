#include "Menu/LandingView/LandingViewModel.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "support/LocalService.h"
#include "support/TestEnvironment.h"
#include "support/X11TestDesktop.h"

#include "platform/Accessibility/AtspiAccessibility.h"
#include "platform/Bundle/Bundle.h"
#include "platform/Events/X11EventMonitor.h"
#include "platform/ScreenCapture/X11CaptureStream.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;
using testing_support::pumpUntil;

namespace {

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

// Signs in through the service's login page as a user would: the app opens
// the page with its challenge, the page's form grants it, the poll picks it up.
void signIn(testing_support::LocalService& service, platform::FakeWorkspace& browser) {
    LandingViewModel::Options options;
    options.pollInterval = 100ms;
    auto landing = LandingViewModel::make(options);
    landing->startingAuthFlow = LandingViewModel::AuthFlows::login;
    landing->startAuthFlow();
    ASSERT_TRUE(pumpUntil([&] { return !browser.opened().empty(); }, 20s));
    QUrl page(QString::fromStdString(browser.opened().back()));
    auto challenge = QUrlQuery(page).queryItemValue("code_challenge", QUrl::FullyDecoded).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return landing->shouldContinuePolling().get(); }, 5s));
    service.grant(challenge, "login");
    ASSERT_TRUE(pumpUntil([&] { return landing->userProfile().get().has_value(); }, 20s));
}

// What ffprobe says of a video file: "codec width height".
std::string probeVideo(const std::string& bytes, const testing_support::ScratchDir& scratch) {
    auto file = scratch.path() / "step.mp4";
    std::ofstream(file, std::ios::binary) << bytes;
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height", "-of", "csv=p=0:s=x", QString::fromStdString(file.string())});
    probe.waitForFinished(30000);
    return probe.readAllStandardOutput().trimmed().toStdString();
}

} // namespace

// A whole recording on the X11 desktop against the local service: sign in,
// record the display, click a test window, type into it, click again, stop.
TEST(RecordingViewModelE2ETest, RecordsADemoOnTheDesktop) {
    testing_support::LocalService service;
    testing_support::ScopedDefaults defaults;
    testing_support::ScratchDir scratch;
    testing_support::ScopedRecordingReporter reporter;
    auto info = platform::Bundle::main().infoDictionary();
    info["API_URL"] = service.hostPort();
    info["AUTH_URL"] = service.hostPort();
    info["BASE_URL"] = service.hostPort();
    testing_support::ScopedBundle bundle(info);
    auto browser = std::make_shared<platform::FakeWorkspace>();
    auto previousWorkspace = platform::Workspace::install(browser);

    auto capture = platform::X11ScreenCapture::connect();
    ASSERT_TRUE(capture);
    auto previousCapture = platform::ScreenCapture::install(capture);
    auto previousStreams = platform::CaptureStreams::install(std::make_shared<platform::X11CaptureStreams>());
    auto monitor = std::make_shared<platform::X11EventMonitor>([](platform::Point rootPixel) {
        return platform::ScreenCapture::shared().coordinateSpace().appKitFromRoot(rootPixel);
    });
    ASSERT_TRUE(monitor->isConnected());
    auto previousMonitor = platform::EventMonitor::install(monitor);
    auto previousAccessibility = platform::Accessibility::install(
        std::make_shared<platform::AtspiAccessibility>([](platform::Point serverPoint) {
            return platform::ScreenCapture::shared().coordinateSpace().rootFromServer(serverPoint);
        }));
    std::optional<std::string> previousRuntime;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        previousRuntime = runtime;
    }
    ::setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);

    signIn(service, *browser);
    auto profile = ProfileResponse::decode(*defaults.defaults().data("user.Profile"));

    testing_support::X11ColourWindow window({.x = 300, .y = 200, .width = 400, .height = 300, .title = "Target"});
    auto content = capture->shareableContent(false, false);
    ASSERT_TRUE(content.content && !content.content->displays.empty());
    Display display(content.content->displays.front());

    auto model = RecordingViewModel::make(CaptureType::display(display));
    model->startRecording();
    ASSERT_TRUE(pumpUntil([&] { return model->session().get().has_value(); }, 20s));
    auto demoId = model->session().get()->demoId;

    // Click in the window (step 1), type into it (the video step, 2), click
    // again (ends the video step; step 3), stop.
    xdotool({"mousemove", "400", "300", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return model->step().get() == 1; }, 10s));
    xdotool({"type", "--delay", "150", "hello"});
    ASSERT_TRUE(pumpUntil([&] { return model->step().get() == 2; }, 10s));
    pumpUntil([] { return false; }, 1500ms);  // a little video
    xdotool({"mousemove", "650", "450", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return model->step().get() == 3; }, 10s));
    bool completed = false;
    model->stopRecording([&] { completed = true; });
    ASSERT_TRUE(pumpUntil([&] { return completed; }, 10s));
    EXPECT_EQ(model->step().get(), 0);

    // Everything reaches the service: two image steps, the video step and the stop.
    auto demo = [&] {
        auto state = service.state();
        for (const auto& entry : state["demos"]) {
            if (entry["id"] == demoId) {
                return entry;
            }
        }
        return nlohmann::json::object();
    };
    ASSERT_TRUE(pumpUntil([&] { return demo()["steps"].size() == 3 && demo()["status"] == "stopped"; }, 30s))
        << service.state().dump(2).substr(0, 3000);
    // A whole recording that went well reports nothing.
    for (const auto& report : reporter.reporter().reports()) {
        ADD_FAILURE() << "reported: " << report.error.description << " " << report.extras;
    }
    EXPECT_EQ(demo()["finalStepNumber"], 3);
    EXPECT_EQ(demo()["userId"], profile.userId);
    EXPECT_EQ(browser->opened().back(), "https://" + service.hostPort() + "/demo/" + demoId);

    // Steps arrive in any order (a video step when its file is finished): each
    // is found by its number.
    auto steps = demo()["steps"];
    auto stepNumbered = [&](int number) {
        for (const auto& step : steps) {
            if (step["stepNumber"] == number) {
                return step;
            }
        }
        return nlohmann::json::object();
    };
    auto screen = capture->screens().front();
    auto width = std::to_string(static_cast<int>(screen.frame.width * screen.backingScaleFactor));
    auto height = std::to_string(static_cast<int>(screen.frame.height * screen.backingScaleFactor));
    struct ImageExpectation {
        int step;
        const char* x;
        const char* y;
    };
    for (auto expected : {ImageExpectation{1, "400.0", "300.0"}, ImageExpectation{3, "650.0", "450.0"}}) {
        auto step = stepNumbered(expected.step);
        SCOPED_TRACE(step.dump());
        EXPECT_EQ(step["kind"], "image");
        EXPECT_EQ(step["stepNumber"], expected.step);
        EXPECT_EQ(step["contentType"], "image/png");
        EXPECT_EQ(step["fields"]["mouseX"], expected.x);
        EXPECT_EQ(step["fields"]["mouseY"], expected.y);
        EXPECT_EQ(step["fields"]["width"], std::stoi(width));
        EXPECT_EQ(step["fields"]["height"], std::stoi(height));
        EXPECT_FALSE(step["fields"]["elementContent"].get<std::string>().empty());
    }
    auto video = stepNumbered(2);
    EXPECT_EQ(video["kind"], "video");
    EXPECT_EQ(video["stepNumber"], 2);
    auto file = service.call("GET", "/demo/" + demoId + "/steps/" + video["file"].get<std::string>());
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(probeVideo(file.body, scratch), "h264x" + width + "x" + height);

    model.reset();
    if (previousRuntime) {
        ::setenv("XDG_RUNTIME_DIR", previousRuntime->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    platform::Accessibility::install(previousAccessibility);
    platform::EventMonitor::install(previousMonitor);
    platform::CaptureStreams::install(previousStreams);
    platform::ScreenCapture::install(previousCapture);
    platform::Workspace::install(previousWorkspace);
}
