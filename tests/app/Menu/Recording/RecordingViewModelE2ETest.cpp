#include "Menu/LandingView/LandingViewModel.h"
#include "Menu/Recording/RecordingViewModel.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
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

#include <algorithm>
#include <fstream>
#include <map>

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
    probe.waitForFinished(-1);
    return probe.readAllStandardOutput().trimmed().toStdString();
}

// The X11 desktop, the local service and a signed-in user, for recordings.
class RecordingViewModelE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        auto info = platform::Bundle::main().infoDictionary();
        info["API_URL"] = service.hostPort();
        info["AUTH_URL"] = service.hostPort();
        info["BASE_URL"] = service.hostPort();
        bundle.emplace(info);
        previousWorkspace = platform::Workspace::install(browser);

        capture = platform::X11ScreenCapture::connect();
        ASSERT_TRUE(capture);
        previousCapture = platform::ScreenCapture::install(capture);
        previousStreams = platform::CaptureStreams::install(std::make_shared<platform::X11CaptureStreams>());
        auto monitor = std::make_shared<platform::X11EventMonitor>([](platform::Point rootPixel) {
            return platform::ScreenCapture::shared().coordinateSpace().appKitFromRoot(rootPixel);
        });
        ASSERT_TRUE(monitor->isConnected());
        previousMonitor = platform::EventMonitor::install(monitor);
        previousAccessibility = platform::Accessibility::install(
            std::make_shared<platform::AtspiAccessibility>([](platform::Point serverPoint) {
                return platform::ScreenCapture::shared().coordinateSpace().rootFromServer(serverPoint);
            }));
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
            previousRuntime = runtime;
        }
        ::setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);

        signIn(service, *browser);
        profile = ProfileResponse::decode(*defaults.defaults().data("user.Profile"));
        auto content = capture->shareableContent(false, false);
        ASSERT_TRUE(content.content && !content.content->displays.empty());
        display.emplace(content.content->displays.front());
    }

    void TearDown() override {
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

    // A recording of the display whose demo the service has started.
    std::shared_ptr<RecordingViewModel> startRecording(std::string& demoId) {
        auto model = RecordingViewModel::make(CaptureType::display(*display));
        model->startRecording();
        EXPECT_TRUE(pumpUntil([&] { return model->session().get().has_value(); }, 20s));
        demoId = model->session().get() ? model->session().get()->demoId : "";
        return model;
    }
    // A user's click (or typing) that the recording counts as step `step`.
    static void act(RecordingViewModel& model, const QStringList& arguments, int step) {
        xdotool(arguments);
        EXPECT_TRUE(pumpUntil([&] { return model.step().get() == step; }, 10s))
            << arguments.join(' ').toStdString();
    }
    bool demoPageOpens(const std::string& demoId) const {
        return pumpUntil([&] { return !browser->opened().empty() &&
                                      browser->opened().back() == "https://" + service.hostPort() + "/demo/" + demoId; },
                         10s);
    }

    // The demo as the service keeps it (an empty object until it exists).
    nlohmann::json demo(const std::string& demoId) const {
        auto state = service.state();
        for (const auto& entry : state["demos"]) {
            if (entry["id"] == demoId) {
                return entry;
            }
        }
        return nlohmann::json::object();
    }

    testing_support::LocalService service;
    testing_support::ScopedDefaults defaults;
    testing_support::ScratchDir scratch;
    testing_support::ScopedRecordingReporter reporter;
    std::optional<testing_support::ScopedBundle> bundle;
    std::shared_ptr<platform::FakeWorkspace> browser = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::X11ScreenCapture> capture;
    std::optional<Display> display;
    ProfileResponse profile;

private:
    std::shared_ptr<platform::Workspace> previousWorkspace;
    std::shared_ptr<platform::ScreenCapture> previousCapture;
    std::shared_ptr<platform::CaptureStreams> previousStreams;
    std::shared_ptr<platform::EventMonitor> previousMonitor;
    std::shared_ptr<platform::Accessibility> previousAccessibility;
    std::optional<std::string> previousRuntime;
};

} // namespace

// A whole recording on the X11 desktop against the local service: sign in,
// record the display, click a test window, type into it, click again, stop.
TEST_F(RecordingViewModelE2ETest, RecordsADemoOnTheDesktop) {
    testing_support::X11ColourWindow window({.x = 300, .y = 200, .width = 400, .height = 300, .title = "Target"});

    std::string demoId;
    auto model = startRecording(demoId);
    ASSERT_FALSE(demoId.empty());

    // Click in the window (step 1), type into it (the video step, 2), click
    // again (ends the video step; step 3), stop.
    act(*model, {"mousemove", "400", "300", "click", "1"}, 1);
    act(*model, {"type", "--delay", "150", "hello"}, 2);
    pumpUntil([] { return false; }, 1500ms);  // a little video
    act(*model, {"mousemove", "650", "450", "click", "1"}, 3);
    bool completed = false;
    model->stopRecording([&] { completed = true; });
    ASSERT_TRUE(pumpUntil([&] { return completed; }, 10s));
    EXPECT_EQ(model->step().get(), 0);

    // Everything reaches the service: two image steps, the video step and the stop.
    ASSERT_TRUE(pumpUntil([&] { return demo(demoId)["steps"].size() == 3 && demo(demoId)["status"] == "stopped"; }, 30s))
        << service.state().dump(2).substr(0, 3000);
    // The page opens once the service has answered the stop.
    ASSERT_TRUE(demoPageOpens(demoId));
    // A whole recording that went well reports nothing.
    for (const auto& report : reporter.reporter().reports()) {
        ADD_FAILURE() << "reported: " << report.error.description << " " << report.extras;
    }
    EXPECT_EQ(demo(demoId)["finalStepNumber"], 3);
    EXPECT_EQ(demo(demoId)["userId"], profile.userId);

    // Steps arrive in any order (a video step when its file is finished): each
    // is found by its number.
    auto steps = demo(demoId)["steps"];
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
}

// A click on the bare desktop between two clicks on a window (no window
// manager runs: the root shows between the windows) is a step like them,
// named for the desktop.
TEST_F(RecordingViewModelE2ETest, AClickOnTheBareDesktopIsAStep) {
    testing_support::X11ColourWindow window({.x = 300, .y = 200, .width = 400, .height = 300, .title = "Target"});

    std::string demoId;
    auto model = startRecording(demoId);
    ASSERT_FALSE(demoId.empty());

    act(*model, {"mousemove", "400", "300", "click", "1"}, 1);
    act(*model, {"mousemove", "100", "100", "click", "1"}, 2);
    act(*model, {"mousemove", "650", "450", "click", "1"}, 3);
    bool completed = false;
    model->stopRecording([&] { completed = true; });
    ASSERT_TRUE(pumpUntil([&] { return completed; }, 10s));

    ASSERT_TRUE(pumpUntil([&] { return demo(demoId)["status"] == "stopped"; }, 30s))
        << service.state().dump(2).substr(0, 3000);
    // Each step by its number: its element's type and name.
    auto steps = demo(demoId)["steps"];
    std::map<int, std::pair<std::string, std::string>> elements;
    for (const auto& step : steps) {
        elements[step["stepNumber"].get<int>()] = {step["fields"]["elementContent"].get<std::string>(),
                                                   step["fields"]["elementHTML"].get<std::string>()};
    }
    ASSERT_EQ(elements.size(), 3u) << steps.dump(2).substr(0, 3000);
    EXPECT_EQ(elements.begin()->first, 1);
    EXPECT_EQ(elements.rbegin()->first, 3);
    EXPECT_EQ(elements[2], (std::pair<std::string, std::string>{"Desktop", "Desktop"}));
    EXPECT_EQ(demo(demoId)["finalStepNumber"], 3);
    ASSERT_TRUE(demoPageOpens(demoId));
    for (const auto& report : reporter.reporter().reports()) {
        ADD_FAILURE() << "reported: " << report.error.description << " " << report.extras;
    }
    model.reset();
}

// The service goes away for a few seconds in the middle of a recording of
// several clicks and a video step, and comes back: every step still arrives,
// once, and the demo is stopped with the right count after them.
TEST_F(RecordingViewModelE2ETest, AnOutageInTheMiddleOfARecordingLosesNothing) {
    testing_support::X11ColourWindow window({.x = 300, .y = 200, .width = 400, .height = 300, .title = "Target"});

    std::string demoId;
    auto model = startRecording(demoId);
    ASSERT_FALSE(demoId.empty());

    act(*model, {"mousemove", "400", "300", "click", "1"}, 1);
    ASSERT_TRUE(pumpUntil([&] { return demo(demoId)["steps"].size() == 1; }, 20s));

    service.setOutage(true);
    act(*model, {"mousemove", "450", "320", "click", "1"}, 2);
    act(*model, {"type", "--delay", "150", "hello"}, 3);
    pumpUntil([] { return false; }, 1500ms);  // a little video
    act(*model, {"mousemove", "600", "420", "click", "1"}, 4);
    act(*model, {"mousemove", "500", "350", "click", "1"}, 5);
    // The steps of the outage have been tried and are waiting to be tried again.
    ASSERT_TRUE(pumpUntil([&] { return UnsentSteps::shared().count() == 4; }, 20s));
    pumpUntil([] { return false; }, 3s);
    EXPECT_EQ(demo(demoId)["steps"].size(), 1u) << "nothing reached the service while it was down";
    service.setOutage(false);
    // A video step still running when the stop is pressed: its file is
    // finished after the stop, and the stop must wait for it.
    act(*model, {"type", "--delay", "150", "bye"}, 6);

    bool completed = false;
    model->stopRecording([&] { completed = true; });
    ASSERT_TRUE(pumpUntil([&] { return completed; }, 10s));

    ASSERT_TRUE(pumpUntil([&] { return demo(demoId)["status"] == "stopped"; }, 90s))
        << service.state().dump(2).substr(0, 3000);
    auto steps = demo(demoId)["steps"];
    std::vector<int> numbers;
    for (const auto& step : steps) {
        numbers.push_back(step["stepNumber"].get<int>());
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "every step arrived, once, before the stop";
    EXPECT_EQ(demo(demoId)["finalStepNumber"], 6);
    EXPECT_EQ(steps[2]["kind"], "video");
    EXPECT_EQ(steps[5]["kind"], "video");
    std::vector<std::string> order;
    for (const auto& request : service.requests()) {
        if (request["operation"] == "videoStep" || request["operation"] == "stopRecording") {
            order.push_back(request["operation"]);
        }
    }
    auto firstStop = std::find(order.begin(), order.end(), "stopRecording");
    ASSERT_NE(firstStop, order.end());
    EXPECT_EQ(std::find(firstStop, order.end(), "videoStep"), order.end())
        << "no video step reached the service after the stop";
    ASSERT_TRUE(demoPageOpens(demoId));
    for (const auto& report : reporter.reporter().reports()) {
        ADD_FAILURE() << "reported: " << report.error.description << " " << report.extras;
    }
    EXPECT_EQ(UnsentSteps::shared().count(), 0);
    model.reset();
}
