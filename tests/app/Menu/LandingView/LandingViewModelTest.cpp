/*
 * Unit-tests LandingViewModel against a FakeHttpTransport, a FakeWorkspace and a fake dispatcher
 * whose clock moves only when advance is called. The fixture installs the fake workspace and gives
 * the challenge and grant paths standing answers: a fixed verifier and challenge, and a pending
 * 400. Tests swap or queue grant answers, start a flow, and step time in 3 s ticks. They then
 * count grant requests, opened pages, stored profiles, reports and stdout lines. Together they pin
 * the run length of 101 polls, the grant body, how the page URL is encoded, and how a second
 * press, leaving or dropping the model ends or restarts a run.
 */
#include "Menu/LandingView/LandingViewModel.h"
#include "support/ScopedHttpTransport.h"
#include "support/TestEnvironment.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <regex>

using namespace std::chrono_literals;
using platform::FakeHttpTransport;

namespace {

constexpr const char* challengePath = "/api/sidecar/auth/pkce-challenge/generate";
constexpr const char* grantPath = "/api/sidecar/auth/grant";
constexpr const char* clientId = "11111111-2222-3333-4444-555555555555";

// Builds a 200 answer shaped as {"data":{codeVerifier, codeChallenge}}; the verifier comes back in
// the grant body and the challenge goes into the page URL.
FakeHttpTransport::Answer challengeAnswer(const std::string& verifier, const std::string& challenge) {
    nlohmann::json body = {{"data", {{"codeVerifier", verifier}, {"codeChallenge", challenge}}}};
    return FakeHttpTransport::Answer::json(200, body.dump());
}

// Name and email are fixed; only the ids vary, so tests can give an empty one to check that such a
// grant is rejected.
FakeHttpTransport::Answer grantAnswer(const std::string& userId, const std::string& workspaceId) {
    nlohmann::json body = {
        {"data", {{"userId", userId}, {"name", "Ada"}, {"workspaceId", workspaceId}, {"email", "ada@example.org"}}}};
    return FakeHttpTransport::Answer::json(200, body.dump());
}

// A 400 with a pending status is read as "not granted yet"; each such poll is reported and the run
// goes on.
FakeHttpTransport::Answer notGrantedYet() {
    return FakeHttpTransport::Answer::json(400, R"({"status":"pending"})");
}

// Counts whole occurrences of line followed by a newline, skipping past each match, so "a\na\n"
// with "a" gives 2 and a line with no trailing newline is not counted.
int countLines(const std::string& output, const std::string& line) {
    int count = 0;
    std::size_t at = 0;
    while ((at = output.find(line + "\n", at)) != std::string::npos) {
        ++count;
        at += line.size() + 1;
    }
    return count;
}

class LandingViewModelTest : public ::testing::Test {
protected:
    // The previous workspace is saved so the destructor can put it back; the destructor body runs
    // before the scoped members below unwind in reverse order.
    LandingViewModelTest() : workspace(std::make_shared<platform::FakeWorkspace>()) {
        previousWorkspace = platform::Workspace::install(workspace);
        // Standing answers serve every request to the path unless a test queues answers first or
        // replaces them.
        http.fake().answer(challengePath, challengeAnswer("the-verifier", "the-challenge"));
        http.fake().answer(grantPath, notGrantedYet());
    }
    ~LandingViewModelTest() override { platform::Workspace::install(previousWorkspace); }

    std::shared_ptr<LandingViewModel> makeModel() {
        LandingViewModel::Options options;
        options.clientId = clientId;
        return LandingViewModel::make(options);
    }

    // Each grant request is one poll, so the count of requests to grantPath is the poll count.
    int polls() { return static_cast<int>(http.fake().requests(grantPath).size()); }

    // Moves time on by whole poll intervals, running the polls they start.
    void advance(std::chrono::milliseconds by) {
        // Advancing only the main queue starts the due ticks; the drain then runs the work they
        // hand off, so the poll's answer is handled before advance returns.
        dispatch.main().advance(by);
        dispatch.drain();
    }

    // Reads the profile the model stored under "user.Profile"; no data means nothing was stored.
    std::optional<ProfileResponse> storedProfile() {
        auto data = defaults.defaults().data("user.Profile");
        if (!data) {
            return std::nullopt;
        }
        return ProfileResponse::decode(*data);
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    // Each ScopedBundle sets these keys for its lifetime; tests nest another to drop BASE_URL.
    testing_support::ScopedBundle bundle{
        nlohmann::json{{"BASE_URL", "web.example"}, {"AUTH_URL", "auth.example"}, {"API_URL", "api.example"}}};
    testing_support::ScopedHttpTransport http;
    std::shared_ptr<platform::FakeWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previousWorkspace;
};

} // namespace

TEST_F(LandingViewModelTest, FirstPollComesAfterOneIntervalAndARunPolls101TimesAgainAndAgain) {
    auto model = makeModel();
    // Two runs on one model show that a run that has ended can be started again and polls the full
    // count again.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        testing::internal::CaptureStdout();
        model->startAuthFlow();
        dispatch.drain();
        EXPECT_TRUE(model->shouldContinuePolling().get());
        // One page is opened per start, so the count equals the run number.
        EXPECT_EQ(workspace->opened().size(), static_cast<size_t>(run));
        int before = polls();
        // 2999 ms then 1 ms puts the first poll at exactly 3000 ms after the start.
        advance(2999ms);
        EXPECT_EQ(polls(), before);  // no immediate poll
        advance(1ms);
        EXPECT_EQ(polls(), before + 1);
        // Ticks 2 to 100 are 99 more advances, bringing the polls to 100.
        for (int tick = 2; tick <= 100; ++tick) {
            advance(3s);
        }
        EXPECT_EQ(polls(), before + 100);
        EXPECT_TRUE(model->shouldContinuePolling().get());
        advance(3s);  // tick 101 ends the run and still polls
        EXPECT_EQ(polls(), before + 101);
        EXPECT_FALSE(model->shouldContinuePolling().get());
        // 303 is 101 ticks times 3 s.
        EXPECT_EQ(model->counter(), 303);
        advance(60s);
        EXPECT_EQ(polls(), before + 101);
        // Once the run ends, no delayed work stays queued, so the later 60 s start nothing.
        EXPECT_EQ(dispatch.main().pendingDelayed(), 0u);
        auto output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(countLines(output, "auth Timer tick"), 101);
        EXPECT_EQ(countLines(output, "auth Timer invalidated"), 1);
    }
    // Every failed poll was reported from the model's file.
    auto reports = recording.reporter().reports();
    // 202 is two runs of 101 pending polls each.
    ASSERT_EQ(reports.size(), 202u);
    EXPECT_EQ(reports[0].extras["file"], "Menu/LandingView/LandingViewModel");
    EXPECT_FALSE(model->userProfile().get());
}

TEST_F(LandingViewModelTest, AGrantOnTheLastPollStillSignsIn) {
    // Queued answers are used before the standing one, so polls 1 to 100 get pending and poll 101
    // gets the grant.
    http.fake().answer(grantPath, grantAnswer("u-1", "w-1"));
    for (int i = 0; i < 100; ++i) {
        http.fake().enqueue(grantPath, notGrantedYet());
    }
    auto model = makeModel();
    std::vector<std::optional<ProfileResponse>> published;
    auto token = model->userProfile().subscribe([&](const auto& value) { published.push_back(value); });
    model->startAuthFlow();
    dispatch.drain();
    for (int tick = 1; tick <= 100; ++tick) {
        advance(3s);
    }
    // After 100 ticks nothing is stored, which shows the grant came only on the run's last poll.
    EXPECT_FALSE(storedProfile());
    advance(3s);
    EXPECT_EQ(polls(), 101);
    // Only one value was delivered and it holds the profile, so subscribing delivered no initial
    // empty value.
    ASSERT_EQ(published.size(), 1u);
    ASSERT_TRUE(published[0]);
    EXPECT_EQ(published[0]->name, "Ada");
    auto stored = storedProfile();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, "u-1");
    EXPECT_EQ(stored->workspaceId, "w-1");
    EXPECT_EQ(stored->email, "ada@example.org");
    EXPECT_FALSE(model->shouldContinuePolling().get());
}

TEST_F(LandingViewModelTest, AnEarlyGrantStopsTheRunAndTheGrantRequestCarriesClientAndVerifier) {
    // Poll 1 at 3 s is pending and poll 2 at 6 s gets the grant, so two polls end the run with no
    // timer left.
    http.fake().enqueue(grantPath, notGrantedYet());
    http.fake().answer(grantPath, grantAnswer("u-2", "w-2"));
    auto model = makeModel();
    model->startAuthFlow();
    dispatch.drain();
    advance(6s);
    EXPECT_EQ(polls(), 2);
    EXPECT_TRUE(model->userProfile().get());
    EXPECT_EQ(dispatch.main().pendingDelayed(), 0u);
    auto body = nlohmann::json::parse(http.fake().requests(grantPath).back().body);
    // The grant body has exactly two keys: the configured client id and the verifier from the
    // challenge answer.
    EXPECT_EQ(body, (nlohmann::json{{"clientId", clientId}, {"codeVerifier", "the-verifier"}}));
}

TEST_F(LandingViewModelTest, MissingBaseURLEndsTheStartWithOneReportAndNoPage) {
    // This bundle has no BASE_URL, so the page URL cannot be built and the start ends before any
    // page or timer.
    testing_support::ScopedBundle noBase(nlohmann::json{{"AUTH_URL", "auth.example"}});
    auto model = makeModel();
    testing::internal::CaptureStdout();
    model->startAuthFlow();
    dispatch.drain();
    auto output = testing::internal::GetCapturedStdout();
    // The timer is still invalidated once even though no run started.
    EXPECT_EQ(countLines(output, "auth Timer invalidated"), 1);
    EXPECT_FALSE(model->shouldContinuePolling().get());
    EXPECT_TRUE(workspace->opened().empty());
    EXPECT_EQ(dispatch.main().pendingDelayed(), 0u);
    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error.domain, "LandingViewModel.LandingAuthError");
    EXPECT_EQ(reports[0].error.code, 0);
    EXPECT_EQ(reports[0].extras["file"], "Menu/LandingView/LandingViewModel");
    // A failed challenge request ends the same way.
    testing_support::ScopedBundle withBase(nlohmann::json{{"BASE_URL", "web.example"}, {"AUTH_URL", "auth.example"}});
    http.fake().answer(challengePath, FakeHttpTransport::Answer::json(500, "{}"));
    model->startAuthFlow();
    dispatch.drain();
    EXPECT_FALSE(model->shouldContinuePolling().get());
    EXPECT_TRUE(workspace->opened().empty());
    // Each failed start adds one report: the missing base URL, then the 500.
    EXPECT_EQ(recording.reporter().reports().size(), 2u);
}

TEST_F(LandingViewModelTest, PageQueryHasTheThreeItemsInOrderWithEncodedValues) {
    // The value holds &, =, +, space, #, / and %, each of which would break the query if left raw.
    const std::string hostile = "ab&client_id=evil+x y#z/=%";
    http.fake().answer(challengePath, challengeAnswer("secret-verifier", hostile));
    auto model = makeModel();
    model->startingAuthFlow = LandingViewModel::AuthFlows::login;
    model->startAuthFlow();
    dispatch.drain();
    ASSERT_EQ(workspace->opened().size(), 1u);
    const auto opened = workspace->opened()[0];
    // Each special character is percent-encoded, so the challenge stays a single code_challenge
    // value and cannot add a second client_id.
    EXPECT_EQ(opened, std::string("https://web.example/login?redirect_after=connected&client_id=") + clientId +
                          "&code_challenge=ab%26client_id%3Devil%2Bx%20y%23z%2F%3D%25");
    // Only the challenge reaches the page; the verifier stays in the model for the grant request.
    EXPECT_EQ(opened.find("secret-verifier"), std::string::npos);
    QUrlQuery query(QUrl(QString::fromStdString(opened)));
    auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].first, "redirect_after");
    EXPECT_EQ(items[1].first, "client_id");
    EXPECT_EQ(items[2].first, "code_challenge");
    EXPECT_EQ(items[2].second.toStdString(), hostile);

    // The run is stopped so the signup start opens a fresh page.
    model->stopPolling();
    model->startingAuthFlow = LandingViewModel::AuthFlows::signup;
    model->startAuthFlow();
    dispatch.drain();
    ASSERT_EQ(workspace->opened().size(), 2u);
    EXPECT_TRUE(workspace->opened()[1].starts_with("https://web.example/signup?redirect_after=connected&"));
}

TEST_F(LandingViewModelTest, ASecondPressWhileStartingOpensNoSecondPage) {
    auto model = makeModel();
    // Two presses before any drain yield one challenge request: the second press is dropped while
    // the first is still starting.
    model->startAuthFlow();
    model->startAuthFlow();
    dispatch.drain();
    model->startAuthFlow();  // the first flow is polling by now: a new start restarts the run
    dispatch.drain();
    // Two requests and two pages come from the first press and the restart, not from the dropped
    // second press.
    EXPECT_EQ(http.fake().requests(challengePath).size(), 2u);
    EXPECT_EQ(workspace->opened().size(), 2u);
    EXPECT_TRUE(model->shouldContinuePolling().get());
    advance(3s);
    // After the restart, one tick makes one poll, so only one timer is running.
    EXPECT_EQ(polls(), 1);  // one run, not two
}

TEST_F(LandingViewModelTest, LeavingStopsPollingAndIgnoresLateAnswers) {
    http.fake().answer(grantPath, grantAnswer("u-3", "w-3"));
    auto model = makeModel();
    model->startAuthFlow();
    dispatch.drain();
    // Only the main queue moves, so the poll is queued but its answer is not yet handled.
    dispatch.main().advance(3s);  // the tick queues a poll; its answer is not in yet
    model->leave();
    dispatch.drain();  // the grant arrives after the screen went away
    EXPECT_EQ(polls(), 1);
    // The grant answer handled after leave is neither stored nor published.
    EXPECT_FALSE(storedProfile());
    EXPECT_FALSE(model->userProfile().get());
    advance(30s);
    EXPECT_EQ(polls(), 1);
    model->startAuthFlow();  // a left screen starts nothing
    dispatch.drain();
    EXPECT_EQ(workspace->opened().size(), 1u);
}

TEST_F(LandingViewModelTest, DroppingTheModelEndsItsRunAtOnce) {
    auto model = makeModel();
    model->startAuthFlow();
    dispatch.drain();
    advance(3s);
    // Only the main clock moves, so the second tick's poll is queued but has not run.
    dispatch.main().advance(3s);  // a second poll waits on the pool
    model.reset();
    dispatch.drain();
    EXPECT_EQ(polls(), 1);  // the waiting poll found the model gone
    advance(30s);
    EXPECT_EQ(polls(), 1);
}

TEST_F(LandingViewModelTest, GrantWithoutUserOrWorkspaceIsNotStoredAndPollingGoesOn) {
    // The first two grants each lack one id and the standing answer has both, so the profile is
    // stored only on poll 3 at 9 s.
    http.fake().enqueue(grantPath, grantAnswer("", "w-4"));
    http.fake().enqueue(grantPath, grantAnswer("u-4", ""));
    http.fake().answer(grantPath, grantAnswer("u-4", "w-4"));
    auto model = makeModel();
    model->startAuthFlow();
    dispatch.drain();
    advance(6s);
    EXPECT_FALSE(storedProfile());
    EXPECT_FALSE(model->userProfile().get());
    EXPECT_TRUE(model->shouldContinuePolling().get());
    auto reports = recording.reporter().reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].error.domain, "LandingViewModel.LandingAuthError");
    // Code 1 marks a grant missing an id, unlike code 0 for a start that fails.
    EXPECT_EQ(reports[0].error.code, 1);
    advance(3s);
    ASSERT_TRUE(storedProfile());
    EXPECT_EQ(storedProfile()->userId, "u-4");
}

TEST(LandingClientIdTest, TheBundledClientIdIsAFixedUpperCaseUUID) {
    // Loads the bundle from its default resource path rather than from a scoped test bundle, so
    // the shipped AUTH_CLIENT_ID is checked.
    auto bundle = platform::Bundle::load(platform::Bundle::defaultResourcePath());
    auto id = bundle->infoString("AUTH_CLIENT_ID");
    ASSERT_TRUE(id);
    // Only upper-case hex in 8-4-4-4-12 groups matches, so a lower-case id fails.
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << *id;
}
