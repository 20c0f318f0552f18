#include "Menu/Recording/RecordingViewModel.h"

#include "Input/MainClickAdjuster.h"
#include "Services/CaptureScreen/CaptureScreenHandler/MainCaptureResultHandler.h"
#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "Services/Storage/ProfileResponse.h"
#include "Shared/NotificationName.h"
#include "Shared/SessionStatePublisher.h"
#include "Shared/Settings.h"
#include "support/FakeRecordingCapture.h"
#include "support/MultipartReader.h"
#include "support/RecordingFixtures.h"
#include "support/ScopedFakeScreenCapture.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include "platform/Accessibility/FakeAccessibility.h"
#include "platform/Events/FakeEventMonitor.h"
#include "platform/Notifications/NotificationCenter.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using platform::FakeEventMonitor;
using platform::FakeHttpTransport;
using Answer = FakeHttpTransport::Answer;

namespace {

// The task pool of the tests, able to hold back the next task handed to it
// (the session start) until the test lets it run.
class HoldingPool : public platform::Executor {
public:
    void async(platform::Task task) override {
        if (std::exchange(holdNext_, false)) {
            held_.push_back(std::move(task));
        } else {
            inner_.async(std::move(task));
        }
    }
    void asyncAfter(platform::Duration delay, platform::Task task) override { inner_.asyncAfter(delay, std::move(task)); }
    bool isCurrent() const override { return inner_.isCurrent(); }

    void holdNext() { holdNext_ = true; }
    void releaseHeld() {
        for (auto& task : std::exchange(held_, {})) {
            inner_.async(std::move(task));
        }
    }
    int runUntilIdle() { return inner_.runUntilIdle(); }

private:
    platform::FakeExecutor inner_;
    bool holdNext_ = false;
    std::vector<platform::Task> held_;
};

// One recording of a 200 x 100 display on fakes: capture, input,
// accessibility, the service's transport, the queues and the clock.
class Harness {
public:
    explicit Harness(bool holdSession, std::optional<std::filesystem::path> runtimeDir = std::nullopt,
                     std::optional<CaptureType> recorded = std::nullopt)
        : bundle_(nlohmann::json{{"API_URL", "api.test"}, {"BASE_URL", "web.test"}}) {
        previousQueues_ = platform::Dispatch::install({main_, pool_});
        previousMonitor_ = platform::EventMonitor::install(monitor_);
        previousWorkspace_ = platform::Workspace::install(workspace_);
        previousAccessibility_ = platform::Accessibility::install(accessibility_);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
            previousRuntime_ = runtime;
        }
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.value_or(scratch_.path()).c_str(), 1);

        screens_->setScreens({testing_support::ScopedFakeScreenCapture::screen({0, 0, 200, 100}, 1.0, 1)});
        accessibility_->setElement(std::make_shared<platform::FakeAXElement>(
            std::map<std::string, platform::AXValue>{{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("Save")}}));
        defaults_.defaults().set("user.Profile", ProfileResponse{"user-1", "Ada", "ws-1", "ada@example.com"}.encoded());
        http_->answer("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-1"}}})"));
        for (std::string path : {"/extension/image", "/extension/video", "/extension/stop", "/extension/cancel"}) {
            http_->answer(path, Answer::json(200, "{}"));
        }
        iconToken_ = SessionStatePublisher::shared().stepSubject().subscribe(
            [this](const MenuIconState& state) { icons.push_back(state.description()); });

        platform::ShareableDisplay display{.displayID = 1, .width = 200, .height = 100, .frame = {0, 0, 200, 100}};
        model = RecordingViewModel::make(recorded.value_or(CaptureType::display(Display(display, screens_->screens()))),
                                         RecordingViewModel::Components{
                                             .captureService = capture,
                                             .clickAdjuster = std::make_shared<MainClickAdjuster>(),
                                             .inputObserver = std::make_shared<UserInputObserver>(),
                                             .captureResultHandler = std::make_shared<MainCaptureResultHandler>(),
                                         });
        if (holdSession) {
            pool_->holdNext();
        }
        model->startRecording();
        settle();
    }

    ~Harness() {
        model.reset();
        settle();
        if (previousRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        platform::Accessibility::install(previousAccessibility_);
        platform::Workspace::install(previousWorkspace_);
        platform::EventMonitor::install(previousMonitor_);
        platform::Dispatch::install(previousQueues_);
    }

    // Runs the pool and the main queue until neither has work.
    void settle() {
        while (pool_->runUntilIdle() + main_->runUntilIdle() > 0) {
        }
    }
    // Lets the time pass (stop's delay) and settles.
    void advance(double seconds) {
        main_->advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
        settle();
    }
    void post(const platform::Event& event) {
        monitor_->post(event);
        settle();
    }
    void click(platform::Point at) { post(FakeEventMonitor::mouseDown(at)); }
    void scroll(platform::Point at) { post(FakeEventMonitor::scroll(0, 12, at)); }
    void key(std::string characters, std::uint64_t flags = 0, std::uint32_t keySym = 0, std::string shifted = {}) {
        auto event = FakeEventMonitor::keyDown(std::move(characters), flags, keySym, std::move(shifted));
        event.locationInWindow = {10, 10};
        post(event);
    }
    void releaseSession() {
        pool_->releaseHeld();
        settle();
    }

    // The step numbers the service received on a path, in arrival order.
    std::vector<int> stepsSent(const std::string& path) {
        std::vector<int> steps;
        for (const auto& request : http_->requests(path)) {
            auto form = testing_support::multipartFields(request.body, request.header("Content-Type").value_or(""));
            steps.push_back(std::stoi(form["stepNumber"].body));
        }
        std::sort(steps.begin(), steps.end());
        return steps;
    }
    std::optional<int> stopSent() {
        auto stops = http_->requests("/extension/stop");
        if (stops.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(stops.size(), 1u);
        return nlohmann::json::parse(stops[0].body)["stepNumber"].get<int>();
    }
    std::vector<std::map<std::string, testing_support::MultipartPart>> imageForms() {
        std::vector<std::map<std::string, testing_support::MultipartPart>> forms;
        for (const auto& request : http_->requests("/extension/image")) {
            forms.push_back(testing_support::multipartFields(request.body, request.header("Content-Type").value_or("")));
        }
        return forms;
    }
    // The width of each image step's picture, by step number.
    std::map<std::string, std::string> widthByStep() {
        std::map<std::string, std::string> widths;
        for (auto& form : imageForms()) {
            widths[form["stepNumber"].body] = form["width"].body;
        }
        return widths;
    }
    void setSetting(const char* key, bool value) { defaults_.defaults().set(key, value); }

    std::shared_ptr<platform::FakeMainQueue> main_ = std::make_shared<platform::FakeMainQueue>();
    std::shared_ptr<HoldingPool> pool_ = std::make_shared<HoldingPool>();
    testing_support::ScopedDefaults defaults_;
    testing_support::ScopedBundle bundle_;
    testing_support::ScopedHttpTransport http_;
    testing_support::ScopedRecordingReporter reporter_;
    testing_support::ScopedFakeScreenCapture screens_;
    testing_support::ScratchDir scratch_;
    std::shared_ptr<FakeEventMonitor> monitor_ = std::make_shared<FakeEventMonitor>();
    std::shared_ptr<platform::FakeWorkspace> workspace_ = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeAccessibility> accessibility_ = std::make_shared<platform::FakeAccessibility>();
    std::shared_ptr<testing_support::FakeRecordingCapture> capture =
        std::make_shared<testing_support::FakeRecordingCapture>();
    std::shared_ptr<RecordingViewModel> model;
    std::vector<std::string> icons;
    int completions = 0;

private:
    platform::Dispatch::Queues previousQueues_;
    std::shared_ptr<platform::EventMonitor> previousMonitor_;
    std::shared_ptr<platform::Workspace> previousWorkspace_;
    std::shared_ptr<platform::Accessibility> previousAccessibility_;
    std::optional<std::string> previousRuntime_;
    platform::ObserverToken iconToken_;
};

constexpr platform::Point inside{50, 25};
constexpr platform::Point outside{250, 25};
constexpr std::uint64_t ctrlShift = platform::ModifierFlags::command | platform::ModifierFlags::shift;

struct Scenario {
    const char* name;
    bool holdSession;
    std::function<void(Harness&)> run;
    std::vector<int> images;
    std::vector<int> videos;
    std::optional<int> stop;
    bool cancelSent;
    std::vector<std::string> icons;
    int finalStep;
    std::vector<std::string> opened;
};

// Steps 1, 2, ... with the values in order.
std::map<std::string, std::string> byStepNumber(const std::vector<std::string>& values) {
    std::map<std::string, std::string> numbered;
    for (std::size_t i = 0; i < values.size(); ++i) {
        numbered[std::to_string(i + 1)] = values[i];
    }
    return numbered;
}

void stopAndWait(Harness& h) {
    h.model->stopRecording([&h] { ++h.completions; });
    h.settle();
    h.advance(RecordingViewModel::stopDelaySeconds);
}

const std::string demoPage = "https://web.test/demo/demo-1";

TEST(RecordingViewModelScenarios, StepsIconsAndTheEndOfTheDemo) {
    std::vector<Scenario> scenarios{
        {"session first: click, click outside, scroll twice, click, stop", false,
         [](Harness& h) {
             h.click(inside);
             h.click(outside);
             h.scroll(inside);
             h.scroll(inside);
             h.click(inside);
             stopAndWait(h);
         },
         {1, 3}, {2}, 3, false,
         {"recording(0)", "recording(1)", "recording(2)", "recording(3)", "idle"}, 0, {demoPage}},
        {"clicks before the session are sent when it arrives", true,
         [](Harness& h) {
             h.click(inside);
             h.click(inside);
             h.setSetting("auto.zoom", true);
             h.releaseSession();
             for (auto& form : h.imageForms()) {
                 EXPECT_EQ(form["applyZoom"].body, "true") << "the flush's zoom flag";
                 EXPECT_EQ(form["demoId"].body, "demo-1");
             }
             EXPECT_TRUE(h.model->captureResultHandler().eventQueue().empty());
             stopAndWait(h);
         },
         {1, 2}, {}, 2, false,
         {"loadingSession(1)", "loadingSession(2)", "recording(2)", "idle"}, 0, {demoPage}},
        {"stop before the session: the steps wait for the start, then go out, then the stop", true,
         [](Harness& h) {
             h.click(inside);
             h.click(inside);
             stopAndWait(h);
             EXPECT_EQ(h.completions, 1) << "the popover goes home at once";
             EXPECT_FALSE(h.model->isLoadingForStop().get());
             EXPECT_EQ(h.model->captureResultHandler().eventQueue().size(), 2u) << "nothing is dropped";
             EXPECT_TRUE(h.workspace_->opened().empty());
             h.model.reset();  // the route goes home: the stop lives on without the model
             h.releaseSession();
             EXPECT_EQ(h.http_->requests().back().path, "/extension/stop") << "the stop goes out behind its steps";
         },
         {1, 2}, {}, 2, false, {"loadingSession(1)", "loadingSession(2)", "idle"}, 0, {demoPage}},
        {"cancel with a running video step", false,
         [](Harness& h) {
             h.scroll(inside);
             h.model->cancelRecording();
             h.settle();
             EXPECT_EQ(h.capture->cancels(), 1);
         },
         {}, {}, std::nullopt, true, {"recording(0)", "recording(1)", "idle"}, 0, {}},
        {"a second stop during the delay is ignored", false,
         [](Harness& h) {
             h.click(inside);
             h.key("8", ctrlShift);
             h.key("8", ctrlShift);  // key repeat
             platform::NotificationCenter::defaultCenter().post(NotificationName::stopContextMenu);
             h.settle();
             EXPECT_TRUE(h.model->isLoadingForStop().get());
             h.advance(RecordingViewModel::stopDelaySeconds);
             h.advance(RecordingViewModel::stopDelaySeconds);
         },
         {1}, {}, 1, false, {"recording(0)", "recording(1)", "idle"}, 0, {demoPage}},
        {"paused ignores input, the shortcut included", false,
         [](Harness& h) {
             h.click(inside);
             h.model->togglePause();
             h.click(inside);
             h.scroll(inside);
             h.key("a");
             h.key("8", ctrlShift);
             h.advance(RecordingViewModel::stopDelaySeconds);
             EXPECT_TRUE(h.model->recordingIsPaused().get());
             h.model->togglePause();
             h.click(inside);
             stopAndWait(h);
         },
         {1, 2}, {}, 2, false,
         {"recording(0)", "recording(1)", "pause(1)", "recording(1)", "recording(2)", "idle"}, 0, {demoPage}},
        {"record.video off: scrolls, drags and typing use no numbers", false,
         [](Harness& h) {
             h.setSetting("record.video", false);
             h.scroll(inside);
             h.post(FakeEventMonitor::drag(0, 20, inside));
             h.key("a");
             h.click(inside);
             stopAndWait(h);
         },
         {1}, {}, 1, false, {"recording(0)", "recording(1)", "idle"}, 0, {demoPage}},
        {"a failed stream start leaves a gap in the numbers", false,
         [](Harness& h) {
             h.capture->failNextStart = true;
             h.scroll(inside);
             h.scroll(inside);
             h.click(inside);
             auto reports = h.reporter_.reporter().reports();
             ASSERT_EQ(reports.size(), 1u);
             EXPECT_EQ(reports[0].extras["file"], "Menu/Recording/RecordingViewModel.OnVideo");
             stopAndWait(h);
         },
         {3}, {2}, 3, false,
         {"recording(0)", "recording(1)", "recording(2)", "recording(3)", "idle"}, 0, {demoPage}},
        {"a click where nothing can be asked is sent, its element unknown", false,
         [](Harness& h) {
             h.accessibility_->setElement(nullptr);
             h.click(inside);
             h.accessibility_->setElement(std::make_shared<platform::FakeAXElement>(
                 std::map<std::string, platform::AXValue>{{"AXRole", std::string("AXStaticText")}}));
             h.click(inside);
             stopAndWait(h);
             auto forms = h.imageForms();
             ASSERT_EQ(forms.size(), 2u);
             auto unknown = forms[0]["stepNumber"].body == "1" ? forms[0] : forms[1];
             EXPECT_EQ(unknown["elementContent"].body, "-");
             EXPECT_EQ(unknown["elementHTML"].body, "-");
             EXPECT_TRUE(h.reporter_.reporter().reports().empty());
         },
         {1, 2}, {}, 2, false, {"recording(0)", "recording(1)", "recording(2)", "idle"}, 0, {demoPage}},
    };

    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        Harness h(s.holdSession);
        s.run(h);
        h.settle();
        EXPECT_EQ(h.stepsSent("/extension/image"), s.images);
        EXPECT_EQ(h.stepsSent("/extension/video"), s.videos);
        EXPECT_EQ(h.stopSent(), s.stop);
        EXPECT_EQ(h.http_->requests("/extension/cancel").size(), s.cancelSent ? 1u : 0u);
        EXPECT_EQ(h.http_->requests("/extension/start").size(), 1u);
        std::vector<std::string> expectedIcons{s.icons};
        // The first "recording(0)" is the session's arrival.
        EXPECT_EQ(h.icons, expectedIcons);
        if (h.model) {
            EXPECT_EQ(h.model->step().get(), s.finalStep);
        }
        EXPECT_EQ(h.workspace_->opened(), s.opened);
    }
}

TEST(RecordingViewModelTest, AnImageStepCarriesTheClickInImagePixelsAndTheElement) {
    Harness h(false);
    h.click({50, 25});
    auto forms = h.imageForms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0]["mouseX"].body, "50.0");
    EXPECT_EQ(forms[0]["mouseY"].body, "75.0");
    EXPECT_EQ(forms[0]["width"].body, "200");
    EXPECT_EQ(forms[0]["height"].body, "100");
    EXPECT_EQ(forms[0]["elementContent"].body, "Button");
    EXPECT_EQ(forms[0]["elementHTML"].body, "Save");
    EXPECT_EQ(forms[0]["userId"].body, "user-1");
    // The element is looked up at the click in top-left points.
    EXPECT_EQ(h.accessibility_->requestedPoints(), (std::vector<platform::Point>{{50, 75}}));
    EXPECT_EQ(h.http_->requests("/extension/start")[0].body.find("\"Mac Desktop\"") != std::string::npos, true);
}

TEST(RecordingViewModelTest, AVideoStepFinishedAfterTheStopIsUploadedWhenTheModelIsGone) {
    Harness h(false);
    h.scroll(inside);
    h.model->stopRecording([] {});
    h.main_->advance(std::chrono::seconds(2));
    h.main_->runUntilIdle();  // the stop has run; the file is still being finished
    h.model.reset();
    h.settle();
    EXPECT_EQ(h.stepsSent("/extension/video"), std::vector<int>{1});
    EXPECT_EQ(h.stopSent(), 1);
    EXPECT_EQ(h.http_->requests().back().path, "/extension/stop") << "the stop goes out after the video step";
}

TEST(RecordingViewModelTest, AStopWhileAVideoStepIsBeingFinishedWaitsForItsFileOrItsFailure) {
    for (bool fileFinished : {true, false}) {
        SCOPED_TRACE(fileFinished ? "the file is finished" : "the finish fails");
        Harness h(false);
        h.capture->holdFinishes = true;
        h.click(inside);
        h.scroll(inside);
        stopAndWait(h);
        EXPECT_EQ(h.completions, 1);
        EXPECT_FALSE(h.stopSent()) << "the stop waits while the video step is being finished";
        h.capture->answerHeldFinishes(fileFinished);
        h.settle();
        EXPECT_EQ(h.stepsSent("/extension/image"), std::vector<int>{1});
        EXPECT_EQ(h.stepsSent("/extension/video"), fileFinished ? std::vector<int>{2} : std::vector<int>{});
        EXPECT_EQ(h.stopSent(), 2);
        EXPECT_EQ(h.http_->requests().back().path, "/extension/stop");
        EXPECT_EQ(h.workspace_->opened(), std::vector<std::string>{demoPage});
    }
}

TEST(RecordingViewModelTest, TheStopShortcutMatchesExactly) {
    struct Case {
        const char* name;
        std::optional<KeyboardShorts> stored;
        std::string characters;
        std::uint64_t flags;
        bool stops;
        std::uint32_t keySym = 0;
        std::string shifted = {};  // what the key's Shift level types
    };
    auto cmd = platform::EventModifiers::command;
    auto shift = platform::EventModifiers::shift;
    std::vector<Case> cases{
        {"default", std::nullopt, "8", ctrlShift, true},
        {"default with caps lock", std::nullopt, "8", ctrlShift | platform::ModifierFlags::capsLock, false},
        {"default without shift", std::nullopt, "8", platform::ModifierFlags::command, false},
        {"stored letter with shift", KeyboardShorts::action("s", cmd | shift), "s", ctrlShift, true},
        {"stored, other key", KeyboardShorts::action("s", cmd | shift), "d", ctrlShift, false},
        {"cleared", KeyboardShorts::notSet(), "8", ctrlShift, false},
        // A key without text, stored by its key symbol's name.
        {"stored F5", KeyboardShorts::action("F5", cmd), "", platform::ModifierFlags::command, true, 0xffc2},
        {"stored F5, F6 pressed", KeyboardShorts::action("F5", cmd), "", platform::ModifierFlags::command, false,
         0xffc3},
        // Earlier builds stored the Shift level's text of Ctrl+Shift+8 on a US layout.
        {"stored *, Ctrl+Shift+8", KeyboardShorts::action("*", cmd | shift), "8", ctrlShift, true, 0x38, "*"},
        {"stored *, Ctrl+Shift+9", KeyboardShorts::action("*", cmd | shift), "9", ctrlShift, false, 0x39, "("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        if (c.stored) {
            h.defaults_.defaults().set("keyboard.shortcuts.demo.control", c.stored->encode());
        }
        h.key(c.characters, c.flags, c.keySym, c.shifted);
        h.advance(RecordingViewModel::stopDelaySeconds);
        EXPECT_EQ(h.stopSent().has_value(), c.stops);
        // A press that is not the shortcut is typing: it begins a video step.
        EXPECT_EQ(h.capture->startedSteps().size(), c.stops ? 0u : 1u);
        if (c.stops) {
            auto route = h.model->navigationRoute().get();
            ASSERT_TRUE(route && route->is<MenuRoutes::Home>());
            EXPECT_EQ(route->as<MenuRoutes::Home>()->name, "Ada");
        }
    }
}

TEST(RecordingViewModelTest, ARecordedWindowTakesItsOwnClicksAndTypingOnly) {
    Harness h(false, std::nullopt, testing_support::editorWindow());
    auto elsewhere = FakeEventMonitor::mouseDown(inside);
    elsewhere.windowNumber = 43;
    h.post(elsewhere);  // another application is frontmost: not the recorded window
    h.post(testing_support::clickInWindow(42));
    auto typing = FakeEventMonitor::keyDown("a");
    typing.windowNumber = 43;
    h.post(typing);
    typing.windowNumber = 42;
    h.post(typing);
    EXPECT_EQ(h.stepsSent("/extension/image"), std::vector<int>{1});
    EXPECT_EQ(h.capture->startedSteps(), std::vector<std::int64_t>{2});
    auto start = nlohmann::json::parse(h.http_->requests("/extension/start")[0].body);
    EXPECT_EQ(start["domainName"], "Text Editor");
}

TEST(RecordingViewModelTest, TheDemoPageIsOnePathSegmentUnderTheWebHost) {
    testing_support::ScopedBundle bundle(nlohmann::json{{"BASE_URL", "web.test"}});
    EXPECT_EQ(RecordingViewModel::demoPageURL("d-1"), "https://web.test/demo/d-1");
    EXPECT_EQ(RecordingViewModel::demoPageURL("../a/b?c#d e"), "https://web.test/demo/..%2Fa%2Fb%3Fc%23d%20e");
    EXPECT_EQ(RecordingViewModel::demoPageURL(".."), "https://web.test/demo/%2E%2E");
    testing_support::ScopedBundle none(nlohmann::json::object());
    EXPECT_EQ(RecordingViewModel::demoPageURL("d-1"), std::nullopt);
}

TEST(RecordingViewModelTest, OnlyOurOwnLeftoverVideoFilesAreRemovedAtStart) {
    testing_support::ScratchDir outside;
    std::ofstream(outside.path() / "target") << "keep";
    auto prepare = [&](const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        for (auto name : {"3_2026-12-14T06:00:00Z_quorvane.mp4", "12_2026-12-14T06:00:00Z_quorvane..unknown",
                          "notes.txt", "3_2026-12-14T06:00:00Z_other.mp4"}) {
            std::ofstream(dir / name) << "x";
        }
        std::filesystem::create_symlink(outside.path() / "target", dir / "4_2026-12-14T06:00:00Z_quorvane.mp4");
        std::filesystem::create_directory(dir / "5_2026-12-14T06:00:00Z_quorvane.mp4");
    };
    testing_support::ScratchDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    prepare(runtime.path() / "quorvane");
    { Harness h(false, runtime.path()); }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(runtime.path() / "quorvane")) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "3_2026-12-14T06:00:00Z_other.mp4",
                                           "4_2026-12-14T06:00:00Z_quorvane.mp4", "5_2026-12-14T06:00:00Z_quorvane.mp4"}));
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "target"));
}

} // namespace

namespace {

// A click accepted and numbered, its image work still waiting on the pool.
void clickAcceptedWorkPending(Harness& h) {
    h.monitor_->post(FakeEventMonitor::mouseDown(inside));
    h.pool_->runUntilIdle();  // the screenshot answers
    h.main_->runUntilIdle();  // the click is accepted and numbered
}

} // namespace

// The stop tells the service the counter's value: every step numbered before
// it is uploaded, even when its image work ends after the stop or the model is
// gone by then; a cancel drops such a step.
TEST(RecordingViewModelTest, AStepNumberedBeforeTheEndIsUploadedUnlessCancelled) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> run;
        std::vector<int> images;
        std::optional<int> stop;
    };
    auto endStop = [](Harness& h) {
        h.main_->advance(std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(RecordingViewModel::stopDelaySeconds)));
    };
    std::vector<Case> cases{
        {"image work still queued when the stop ends",
         [&](Harness& h) {
             h.model->stopRecording([] {});
             clickAcceptedWorkPending(h);
             endStop(h);
         },
         {1}, 1},
        {"image work queued before the stop, model released after it",
         [&](Harness& h) {
             h.click(inside);
             clickAcceptedWorkPending(h);
             h.model->stopRecording([] {});
             endStop(h);
             h.model.reset();
         },
         {1, 2}, 2},
        {"cancel drops the queued step",
         [&](Harness& h) {
             clickAcceptedWorkPending(h);
             h.model->cancelRecording();
         },
         {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        c.run(h);
        h.settle();
        EXPECT_EQ(h.stepsSent("/extension/image"), c.images);
        EXPECT_EQ(h.stopSent(), c.stop);
    }
}

// A stop that never gets through (the service stays unreachable past the
// tries) or that the service refuses opens no page and tells the user; the
// popover still goes home at once. An answered stop opens the demo.
TEST(RecordingViewModelTest, TheDemoOpensOnlyOnceTheServiceHasAnsweredTheStop) {
    struct Case {
        const char* name;
        Answer stopAnswer;
        std::vector<std::string> opened;
        std::vector<std::string> notices;
    };
    std::vector<Case> cases{
        {"answered", Answer::json(200, "{}"), {demoPage}, {}},
        {"unreachable", Answer::error(platform::HttpTransportError::Kind::cannotConnect), {},
         {"home.notice.demo.not.finished"}},
        {"refused with 404", Answer::json(404, R"({"error":"no such demo"})"), {}, {"home.notice.demo.not.finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        std::vector<std::string> notices;
        h.model->setNotify([&notices](const std::string& key, int) { notices.push_back(key); });
        h.http_->answer("/extension/stop", c.stopAnswer);
        h.click(inside);
        stopAndWait(h);
        h.settle();
        EXPECT_EQ(h.completions, 1) << "the popover goes home without waiting for the service";
        EXPECT_EQ(h.workspace_->opened(), c.opened);
        EXPECT_EQ(notices, c.notices);
    }
}

namespace {

// The element lookup runs `during` before it answers: time that passes while
// an application is slow to answer.
class SlowAccessibility : public platform::FakeAccessibility {
public:
    std::shared_ptr<platform::AXElement> elementAtPosition(platform::Point serverPoint) override {
        if (auto run = std::exchange(during, nullptr)) {
            run();
        }
        return FakeAccessibility::elementAtPosition(serverPoint);
    }
    std::function<void()> during;
};

} // namespace

// Screenshots may come back in another order than their clicks (a window is
// measured on the task pool before its grab is queued): steps are numbered in
// click order all the same, and a failed screenshot gives up its place
// without holding the later ones back.
TEST(RecordingViewModelTest, StepsAreNumberedInClickOrderWhateverOrderTheScreenshotsComeBackIn) {
    struct Answer {
        std::size_t click;
        bool succeeds;
    };
    struct Case {
        const char* name;
        std::size_t clicks;
        std::vector<Answer> answers;  // the first click's always last
        std::vector<std::string> widths;  // of steps 1, 2, ...: 100 + the click's index
    };
    std::vector<Case> cases{
        {"two answered last first", 2, {{1, true}, {0, true}}, {"100", "101"}},
        {"a failed first click gives up its place", 2, {{1, true}, {0, false}}, {"101"}},
        {"a failure between two good ones", 3, {{2, true}, {1, false}, {0, true}}, {"100", "102"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false, std::nullopt, testing_support::editorWindow());
        h.capture->holdScreenshots = true;
        for (std::size_t i = 0; i < c.clicks; ++i) {
            h.post(testing_support::clickInWindow(42));
        }
        int failures = 0;
        for (const auto& answer : c.answers) {
            EXPECT_EQ(h.model->step().get(), 0) << "nothing is numbered before the first click's answer";
            h.capture->answerHeldScreenshot(answer.click, answer.succeeds ? std::optional(platform::Image(
                                                                                static_cast<int>(100 + answer.click), 50))
                                                                          : std::nullopt);
            failures += answer.succeeds ? 0 : 1;
            h.settle();
        }
        EXPECT_EQ(h.widthByStep(), byStepNumber(c.widths));
        EXPECT_EQ(h.model->step().get(), static_cast<int>(c.widths.size()));
        EXPECT_EQ(h.reporter_.reporter().reports().size(), static_cast<std::size_t>(failures));
    }
}

// A press on a panel is held back until it is plain the panel did not call us
// about it; meanwhile a click on our icon may have opened the popover. The
// step the press makes shows the screen as it was at the press (111 wide),
// not as it is when the press comes through (150 wide: the popover over it).
// A press withdrawn (it was on our icon) keeps no picture, and past the
// pictures kept a held press is pictured as it comes through.
TEST(RecordingViewModelTest, AHeldPressMakesItsStepWithTheScreenAsItWasAtThePress) {
    const int kept = static_cast<int>(HeldPressPictures::limit);
    std::vector<std::string> keptThenOneMore(HeldPressPictures::limit, "111");
    keptThenOneMore.push_back("150");
    auto hold = [](Harness& h, int count) {
        std::vector<platform::Event> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(h.monitor_->hold(FakeEventMonitor::mouseDown(inside)));
        }
        h.settle();
        return held;
    };
    auto popoverShows = [](Harness& h) { h.capture->screenshot = platform::Image(150, 50); };
    struct Case {
        const char* name;
        std::function<void(Harness&)> run;
        std::vector<std::string> widths;  // of steps 1, 2, ...
    };
    std::vector<Case> cases{
        {"a press that goes on",
         [&](Harness& h) {
             auto held = hold(h, 1);
             popoverShows(h);
             h.post(held[0]);
         },
         {"111"}},
        {"the press on our icon is withdrawn, the one before it goes on",
         [&](Harness& h) {
             auto held = hold(h, 2);
             popoverShows(h);
             h.monitor_->withdraw(held[1]);
             h.post(held[0]);
         },
         {"111"}},
        {"a press held past the pictures kept is pictured as it comes through",
         [&](Harness& h) {
             auto held = hold(h, kept + 1);
             popoverShows(h);
             for (const auto& press : held) {
                 h.post(press);
             }
         },
         keptThenOneMore},
        {"withdrawn presses let their pictures go",
         [&](Harness& h) {
             for (const auto& press : hold(h, kept)) {
                 h.monitor_->withdraw(press);
             }
             auto held = hold(h, 1);
             popoverShows(h);
             h.post(held[0]);
         },
         {"111"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false);
        h.capture->screenshot = platform::Image(111, 50);
        c.run(h);
        h.settle();
        EXPECT_EQ(h.widthByStep(), byStepNumber(c.widths));
    }
}

// A stop pressed right after a click whose element lookup outlasts the stop's
// delay: the stop still goes out after that step, with its number.
TEST(RecordingViewModelTest, TheStopFollowsAStepWhoseElementLookupOutlastsTheStopDelay) {
    Harness h(false);
    auto slow = std::make_shared<SlowAccessibility>();
    slow->setElement(std::make_shared<platform::FakeAXElement>(
        std::map<std::string, platform::AXValue>{{"AXRole", std::string("AXButton")}}));
    auto previous = platform::Accessibility::install(slow);
    h.click(inside);
    clickAcceptedWorkPending(h);
    h.model->stopRecording([] {});
    bool stopRanDuringLookup = false;
    slow->during = [&] {
        h.main_->advance(std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(RecordingViewModel::stopDelaySeconds + 1.0)));
        stopRanDuringLookup = h.model->step().get() == 0;
    };
    h.settle();
    platform::Accessibility::install(previous);
    EXPECT_TRUE(stopRanDuringLookup) << "the stop's delay ended while the element was looked up";
    EXPECT_EQ(h.stepsSent("/extension/image"), (std::vector<int>{1, 2}));
    EXPECT_EQ(h.stopSent(), 2);
    EXPECT_EQ(h.http_->requests().back().path, "/extension/stop");
}

// A step whose picture cannot be made keeps its number, is reported once and
// is counted as not sent; the demo still opens.
TEST(RecordingViewModelTest, AStepWhosePictureCannotBeMadeIsReportedAndCountedAsNotSent) {
    Harness h(false);
    int unsentBefore = UnsentSteps::shared().count();
    std::vector<std::string> notices;
    h.model->setNotify([&notices](const std::string& key, int) { notices.push_back(key); });
    h.capture->screenshot = platform::Image();  // nothing to treat
    h.click(inside);
    h.capture->screenshot = platform::Image(200, 100);
    h.click(inside);
    stopAndWait(h);
    h.settle();
    EXPECT_EQ(h.stepsSent("/extension/image"), std::vector<int>{2});
    EXPECT_EQ(h.stopSent(), 2);
    auto reports = h.reporter_.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].extras["file"], "Menu/Recording/RecordingViewModel.OnScreenshot");
    EXPECT_NE(reports[0].error.description.find("step 1 "), std::string::npos) << reports[0].error.description;
    EXPECT_EQ(notices, std::vector<std::string>{"home.notice.steps.not.sent"});
    EXPECT_EQ(h.workspace_->opened(), std::vector<std::string>{demoPage});
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
}

// A step taken before the demo exists waits as its PNG bytes: the captured
// pixels are gone by the time it is queued.
TEST(RecordingViewModelTest, AStepWaitingForTheDemoHoldsItsPngAndNotThePixels) {
    Harness h(true);
    int unsentBefore = UnsentSteps::shared().count();
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(200 * 100 * 4, 0x80);
    std::weak_ptr<void> held = pixels;
    h.capture->screenshot = platform::Image(200, 100, 200 * 4, pixels->data(), pixels);
    pixels.reset();
    h.click(inside);
    h.capture->screenshot = platform::Image(200, 100);
    const auto& queue = h.model->captureResultHandler().eventQueue();
    ASSERT_EQ(queue.size(), 1u);
    auto png = queue[0].imagePayload()->file.copy();
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_TRUE(held.expired()) << "the waiting step let the pixels go";
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 1) << "a waiting step is on its way";
    h.releaseSession();
    EXPECT_EQ(h.stepsSent("/extension/image"), std::vector<int>{1});
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
}

// What the user is told from the stop on, as the panel hands it to the home
// screen: the sending line's steps to go (nothing once it has ended) and the
// notices with their counts.
struct AfterStopLog {
    void attach(RecordingViewModel& model) {
        model.setSending([this](std::optional<int> stepsToGo) { sending.push_back(stepsToGo); });
        model.setNotify([this](const std::string& key, int count) { notices.push_back({key, count}); });
    }
    std::vector<std::optional<int>> sending;
    std::vector<std::pair<std::string, int>> notices;
};

// A stop before the demo exists waits for the start's own tries; when they
// give up, the steps are counted as not sent and the home screen says so.
TEST(RecordingViewModelTest, AStartGivenUpAfterTheStopIsSaidWithTheStepsNotSent) {
    Harness h(/*holdSession=*/true);
    int unsentBefore = UnsentSteps::shared().count();
    AfterStopLog log;
    log.attach(*h.model);
    h.click(inside);
    h.click(inside);
    h.click(inside);
    stopAndWait(h);
    EXPECT_EQ(log.sending, (std::vector<std::optional<int>>{3})) << "the demo is being sent, 3 steps to go";
    EXPECT_TRUE(log.notices.empty()) << "nothing is given up while the start is still tried";
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore + 3) << "quitting now counts them";

    h.http_->answer("/extension/start", Answer::error(platform::HttpTransportError::Kind::cannotConnect));
    h.model.reset();
    h.releaseSession();
    EXPECT_GT(h.http_->requests("/extension/start").size(), 1u) << "the start's own tries";
    EXPECT_EQ(log.sending.back(), std::nullopt) << "the sending line goes";
    EXPECT_EQ(log.notices, (std::vector<std::pair<std::string, int>>{{"home.notice.demo.not.created", 3}}));
    EXPECT_EQ(h.http_->requests().size(), h.http_->requests("/extension/start").size()) << "nothing else went out";
    EXPECT_TRUE(h.workspace_->opened().empty());
    EXPECT_EQ(UnsentSteps::shared().count(), unsentBefore);
}

// A new recording starts while the last one still waits for its demo: each
// demo gets its own steps and its own stop.
TEST(RecordingViewModelTest, ARecordingStartedWhileTheLastOneIsStillBeingSentKeepsToItsOwnDemo) {
    Harness h(/*holdSession=*/true);
    h.click(inside);
    h.click(inside);
    stopAndWait(h);
    h.model.reset();

    h.http_->enqueue("/extension/start", Answer::json(201, R"({"data":{"demo":{"id":"demo-2"}}})"));
    platform::ShareableDisplay display{.displayID = 1, .width = 200, .height = 100, .frame = {0, 0, 200, 100}};
    auto second = RecordingViewModel::make(CaptureType::display(Display(display, h.screens_->screens())),
                                           RecordingViewModel::Components{
                                               .captureService = std::make_shared<testing_support::FakeRecordingCapture>(),
                                               .clickAdjuster = std::make_shared<MainClickAdjuster>(),
                                               .inputObserver = std::make_shared<UserInputObserver>(),
                                               .captureResultHandler = std::make_shared<MainCaptureResultHandler>(),
                                           });
    second->startRecording();
    h.settle();
    h.click(inside);
    second->stopRecording({});
    h.advance(RecordingViewModel::stopDelaySeconds);
    h.releaseSession();  // the first recording's demo comes last

    std::map<std::string, std::vector<int>> steps;
    for (auto& form : h.imageForms()) {
        steps[form["demoId"].body].push_back(std::stoi(form["stepNumber"].body));
    }
    EXPECT_EQ(steps, (std::map<std::string, std::vector<int>>{{"demo-1", {1, 2}}, {"demo-2", {1}}}));
    std::map<std::string, int> stops;
    for (const auto& request : h.http_->requests("/extension/stop")) {
        auto body = nlohmann::json::parse(request.body);
        stops[body["demoId"].get<std::string>()] = body["stepNumber"].get<int>();
    }
    EXPECT_EQ(stops, (std::map<std::string, int>{{"demo-1", 2}, {"demo-2", 1}}));
    EXPECT_EQ(h.workspace_->opened(),
              (std::vector<std::string>{"https://web.test/demo/demo-2", demoPage}));
}

namespace {

// Inputs into the recorded window (42 of editorWindow()), its screenshots
// held until the script answers them.
void postIntoWindow(Harness& h, platform::Event event) {
    event.windowNumber = 42;
    h.post(event);
}

// Every step the service received, by number: "image 1", "video 2", ...
std::vector<std::string> stepsAtTheService(Harness& h) {
    std::map<int, std::string> byNumber;
    for (auto step : h.stepsSent("/extension/image")) {
        byNumber[step] += "image " + std::to_string(step);
    }
    for (auto step : h.stepsSent("/extension/video")) {
        byNumber[step] += "video " + std::to_string(step);
    }
    std::vector<std::string> steps;
    for (auto& [number, kinds] : byNumber) {
        steps.push_back(kinds);
    }
    return steps;
}

// Plays a script into the recorded window, its screenshots held: c click, k
// key, s scroll; a<i> answers held screenshot i, f<i> fails it. Returns the
// screenshots failed.
int playIntoWindow(Harness& h, const std::vector<std::string>& script) {
    h.capture->holdScreenshots = true;
    int failures = 0;
    for (const auto& action : script) {
        if (action == "c") {
            h.post(testing_support::clickInWindow(42));
        } else if (action == "k") {
            postIntoWindow(h, FakeEventMonitor::keyDown("a"));
        } else if (action == "s") {
            postIntoWindow(h, FakeEventMonitor::scroll(0, 12, inside));
        } else {
            bool succeeds = action[0] == 'a';
            failures += succeeds ? 0 : 1;
            h.capture->answerHeldScreenshot(std::stoul(action.substr(1)),
                                            succeeds ? std::optional(platform::Image(100, 50)) : std::nullopt);
            h.settle();
        }
    }
    return failures;
}

} // namespace

// Clicks, keys and scrolls take their place in one line as they are read: the
// steps are numbered in input order however late a click's screenshot comes
// back, and a click's screenshot ends only a video step begun before that
// click, never one begun by a key or scroll made after it.
TEST(RecordingViewModelTest, EveryKindOfStepIsNumberedInInputOrder) {
    struct Case {
        const char* name;
        // As playIntoWindow plays it.
        std::vector<std::string> script;
        std::vector<std::string> steps;
        // Video steps ended by a click (sent before the stop).
        std::vector<int> endedByClicks;
    };
    std::vector<Case> cases{
        {"click then key", {"c", "k", "a0"}, {"image 1", "video 2"}, {}},
        {"key then click", {"k", "c", "a0"}, {"video 1", "image 2"}, {1}},
        {"click then scroll", {"c", "s", "a0"}, {"image 1", "video 2"}, {}},
        {"scroll then click", {"s", "c", "a0"}, {"video 1", "image 2"}, {1}},
        {"click, key, click: screenshots last first", {"c", "k", "c", "a1", "a0"},
         {"image 1", "video 2", "image 3"}, {2}},
        {"a key after a click ends a running video begins its own", {"s", "c", "k", "a0"},
         {"video 1", "image 2", "video 3"}, {1}},
        {"a failed click between a key and a scroll ends nothing", {"k", "c", "s", "f0"}, {"video 1"}, {}},
        {"a failed click before a key and a click", {"c", "k", "c", "f0", "a1"}, {"video 1", "image 2"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false, std::nullopt, testing_support::editorWindow());
        int failures = playIntoWindow(h, c.script);
        EXPECT_EQ(h.stepsSent("/extension/video"), c.endedByClicks);
        stopAndWait(h);
        h.settle();
        EXPECT_EQ(stepsAtTheService(h), c.steps);
        EXPECT_EQ(h.stopSent(), static_cast<int>(c.steps.size()));
        EXPECT_EQ(h.reporter_.reporter().reports().size(), static_cast<std::size_t>(failures));
    }
}

// A click made before the stop whose screenshot comes back after the stop's
// delay is numbered, handed over and sent before the stop, and so is the
// typing behind it; the final number counts them. A screenshot that never
// comes holds the stop back only for a while: the click is then reported once
// and counted as not sent.
TEST(RecordingViewModelTest, TheStopFollowsAClickStillWaitingForItsScreenshot) {
    enum class Late { image, failure, never };
    struct Case {
        const char* name;
        bool typeFirst;  // a video step runs when the click is made
        Late answer;
        std::vector<int> videos;
        std::vector<int> images;
        int stop;
        std::vector<std::string> notices;
    };
    std::vector<Case> cases{
        {"the screenshot comes late", true, Late::image, {1, 3}, {2}, 3, {}},
        // The typing's stream is still starting when the line empties.
        {"the screenshot fails late", false, Late::failure, {1}, {}, 1, {}},
        // The typing after a lost click is part of the video step it did not end.
        {"the screenshot never comes", true, Late::never, {1}, {}, 2, {"home.notice.steps.not.sent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false, std::nullopt, testing_support::editorWindow());
        std::vector<std::string> notices;
        h.model->setNotify([&notices](const std::string& key, int) { notices.push_back(key); });
        h.capture->holdScreenshots = true;
        if (c.typeFirst) {
            postIntoWindow(h, FakeEventMonitor::keyDown("a"));
        }
        h.post(testing_support::clickInWindow(42));
        postIntoWindow(h, FakeEventMonitor::keyDown("b"));
        stopAndWait(h);
        h.advance(RecordingViewModel::lineWaitSeconds / 2);
        EXPECT_EQ(h.completions, 0) << "the stop waits for the click";
        EXPECT_FALSE(h.stopSent());
        EXPECT_TRUE(h.model->isLoadingForStop().get());
        if (c.answer == Late::never) {
            h.advance(RecordingViewModel::lineWaitSeconds);
        } else {
            h.capture->answerHeldScreenshot(
                0, c.answer == Late::image ? std::optional(platform::Image(100, 50)) : std::nullopt);
            h.settle();
        }
        EXPECT_EQ(h.completions, 1);
        EXPECT_EQ(h.stopSent(), c.stop);
        EXPECT_EQ(h.stepsSent("/extension/video"), c.videos);
        EXPECT_EQ(h.stepsSent("/extension/image"), c.images);
        EXPECT_EQ(h.http_->requests().back().path, "/extension/stop");
        EXPECT_EQ(notices, c.notices);
        auto reports = h.reporter_.reporter().reports();
        ASSERT_EQ(reports.size(), c.answer == Late::image ? 0u : 1u);
        if (c.answer == Late::never) {
            EXPECT_NE(reports[0].error.description.find("step 2 "), std::string::npos) << reports[0].error.description;
            // A screenshot that still comes changes nothing.
            h.capture->answerHeldScreenshot(0, platform::Image(100, 50));
            h.settle();
            EXPECT_TRUE(h.stepsSent("/extension/image").empty());
            EXPECT_EQ(h.reporter_.reporter().reports().size(), 1u);
        }
        EXPECT_EQ(h.workspace_->opened(), std::vector<std::string>{demoPage});
    }
}

// Every video step numbered before the stop is sent or counted as not sent,
// also when the line gives up on a screenshot: a key behind the lost click
// begins its step only then, and a stream start the backend holds is still
// out. Their streams are stopped before their starts, which make their clips
// then: the stop waits for those as for any step being finished, and counts
// one that does not come in time as not sent.
TEST(RecordingViewModelTest, AVideoStepStillStartingWhenTheLineGivesUpIsSentOrCountedAsNotSent) {
    enum class Start { atTheGiveUp, heldThenReturns, heldForever };
    struct Case {
        const char* name;
        Start start;
        std::vector<int> videos;
        int stop;
        std::vector<std::pair<std::string, int>> notices;
    };
    const std::pair<std::string, int> oneNotSent{"home.notice.steps.not.sent", 1};
    std::vector<Case> cases{
        {"a key behind a lost click begins its step at the give-up", Start::atTheGiveUp, {2}, 2, {oneNotSent}},
        {"a start held past the line's wait comes back", Start::heldThenReturns, {1}, 1, {}},
        {"a start that never comes back while the stop waits", Start::heldForever, {}, 1, {oneNotSent}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false, std::nullopt, testing_support::editorWindow());
        AfterStopLog log;
        log.attach(*h.model);
        if (c.start == Start::atTheGiveUp) {
            h.capture->holdScreenshots = true;
            h.post(testing_support::clickInWindow(42));  // its screenshot never comes
        } else {
            h.pool_->holdNext();  // the key's stream start
        }
        postIntoWindow(h, FakeEventMonitor::keyDown("b"));
        stopAndWait(h);
        EXPECT_EQ(h.completions, 0) << "the stop waits for the line";
        h.advance(RecordingViewModel::lineWaitSeconds);
        EXPECT_EQ(h.completions, 1);
        if (c.start == Start::heldThenReturns) {
            h.releaseSession();  // lets the held start run
        } else if (c.start == Start::heldForever) {
            h.advance(std::chrono::duration<double>(CaptureResultHandler::videoStepFinishWait).count());
        }
        EXPECT_EQ(h.stepsSent("/extension/video"), c.videos);
        EXPECT_EQ(h.stopSent(), c.stop);
        EXPECT_EQ(h.http_->requests().back().path, "/extension/stop");
        EXPECT_EQ(log.notices, c.notices);
        if (c.start == Start::heldForever) {
            // A clip that still comes changes nothing.
            h.releaseSession();
            EXPECT_TRUE(h.stepsSent("/extension/video").empty());
        }
        EXPECT_EQ(h.reporter_.reporter().reports().size(), c.notices.size()) << "each step not sent reported once";
    }
}

// A video step whose failed stream start the capture answers as not finished
// (StreamServiceTest checks that the live service does) keeps its number, is
// reported once and is counted as not sent by the stop, also when a click
// stopped it before its start came (that start was to make its clip).
TEST(RecordingViewModelTest, AVideoStepAnsweredNotFinishedAtItsFailedStartIsCountedAsNotSent) {
    struct Case {
        const char* name;
        // As playIntoWindow plays it; the first stream start fails.
        std::vector<std::string> script;
        std::vector<std::string> steps;
        int stop;
    };
    std::vector<Case> cases{
        {"its start fails", {"k", "c", "a0"}, {"image 2"}, 2},
        {"stopped by a click before its start, then its start fails", {"c", "k", "c", "a1", "a0"},
         {"image 1", "image 3"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(false, std::nullopt, testing_support::editorWindow());
        AfterStopLog log;
        log.attach(*h.model);
        h.capture->failNextStart = true;
        playIntoWindow(h, c.script);
        stopAndWait(h);
        h.settle();
        EXPECT_EQ(stepsAtTheService(h), c.steps);
        EXPECT_EQ(h.stopSent(), c.stop);
        EXPECT_EQ(log.notices, (std::vector<std::pair<std::string, int>>{{"home.notice.steps.not.sent", 1}}));
        auto reports = h.reporter_.reporter().reports();
        ASSERT_EQ(reports.size(), 1u) << "the failed start, once";
        EXPECT_EQ(reports[0].extras["file"], "Menu/Recording/RecordingViewModel.OnVideo");
    }
}

// A click made whose screenshot has not come back is a step on its way: a
// quit then counts it among the steps not sent, as it counts one being made
// or uploaded. The count moves on with the click, once, whatever becomes of
// it: numbered and sent, its screenshot failed, or the recording cancelled.
TEST(RecordingViewModelTest, AClickWaitingForItsScreenshotCountsAsOnItsWayAtQuit) {
    enum class End { sent, failed, cancelled };
    for (End end : {End::sent, End::failed, End::cancelled}) {
        SCOPED_TRACE(static_cast<int>(end));
        const int before = UnsentSteps::shared().count();
        {
            Harness h(false);
            h.capture->holdScreenshots = true;
            h.click(inside);
            h.click(inside);
            EXPECT_EQ(UnsentSteps::shared().count(), before + 2) << "both clicks wait for their screenshots";
            // The second screenshot comes first: it waits in line behind the first.
            h.capture->answerHeldScreenshot(1, platform::Image(100, 50));
            h.settle();
            EXPECT_EQ(UnsentSteps::shared().count(), before + 2);
            if (end == End::cancelled) {
                h.model->cancelRecording();
                h.settle();
                EXPECT_EQ(UnsentSteps::shared().count(), before) << "a discarded demo's clicks are not on their way";
            }
            h.capture->answerHeldScreenshot(0, end == End::failed ? std::nullopt : std::optional(platform::Image(100, 50)));
            h.settle();
            EXPECT_EQ(UnsentSteps::shared().count(), before);
            EXPECT_EQ(h.stepsSent("/extension/image").size(), end == End::cancelled ? 0u : end == End::failed ? 1u : 2u);
        }
        EXPECT_EQ(UnsentSteps::shared().count(), before);
    }
}

// A video step is on its way from its number until its file is sent: a quit
// while its typing is recorded, or while its file is being written, counts it
// among the steps not sent. So do keys held in line behind a click still
// waiting for its screenshot, or behind one whose screenshot came back while
// an earlier click still waits: they begin one step in their turn. The count
// moves on with the step, once, whatever becomes of it: sent, its file
// failed, or the recording cancelled.
TEST(RecordingViewModelTest, AVideoStepCountsAsOnItsWayAtQuitUntilItIsSent) {
    enum class End { sent, fileFailed, cancelled };
    struct Case {
        const char* name;
        // Clicks before the typing; with two, the second's screenshot comes
        // back before the typing, the first's after it.
        int clicks;
        End end;
    };
    const std::vector<Case> cases{
        {"typing recorded, then sent", 0, End::sent},
        {"typing recorded, its file fails", 0, End::fileFailed},
        {"typing recorded, cancelled", 0, End::cancelled},
        {"typing behind a click waiting for its screenshot, then sent", 1, End::sent},
        {"typing behind a click waiting for its screenshot, cancelled", 1, End::cancelled},
        {"typing behind a click answered but held behind an earlier one, then sent", 2, End::sent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = UnsentSteps::shared().count();
        {
            Harness h(false, std::nullopt, testing_support::editorWindow());
            h.capture->holdFinishes = true;
            h.capture->holdScreenshots = true;
            for (int click = 0; click < c.clicks; ++click) {
                h.post(testing_support::clickInWindow(42));
            }
            if (c.clicks == 2) {
                h.capture->answerHeldScreenshot(1, platform::Image(100, 50));
                h.settle();
                EXPECT_TRUE(h.stepsSent("/extension/image").empty()) << "held behind the first click";
            }
            postIntoWindow(h, FakeEventMonitor::keyDown("a"));
            postIntoWindow(h, FakeEventMonitor::keyDown("b"));
            EXPECT_EQ(UnsentSteps::shared().count(), before + c.clicks + 1) << "the typing is one step on its way";
            if (c.end == End::cancelled) {
                h.model->cancelRecording();
                h.settle();
                EXPECT_EQ(UnsentSteps::shared().count(), before) << "a discarded demo's steps are not on their way";
            } else {
                if (c.clicks > 0) {
                    h.capture->answerHeldScreenshot(0, platform::Image(100, 50));
                    h.settle();
                    std::vector<int> clickSteps;
                    for (int click = 1; click <= c.clicks; ++click) {
                        clickSteps.push_back(click);
                    }
                    EXPECT_EQ(h.stepsSent("/extension/image"), clickSteps);
                    EXPECT_EQ(UnsentSteps::shared().count(), before + 1) << "the typing is recorded now";
                }
                stopAndWait(h);
                EXPECT_EQ(UnsentSteps::shared().count(), before + 1) << "its file is being written";
                h.capture->answerHeldFinishes(c.end == End::sent);
                h.settle();
                EXPECT_EQ(h.stepsSent("/extension/video"),
                          c.end == End::sent ? std::vector<int>{c.clicks + 1} : std::vector<int>{});
                EXPECT_EQ(h.stopSent(), c.clicks + 1);
            }
            EXPECT_EQ(UnsentSteps::shared().count(), before);
        }
        EXPECT_EQ(UnsentSteps::shared().count(), before);
    }
}
