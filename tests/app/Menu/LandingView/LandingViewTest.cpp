/*
 * Tests LandingView on top of a real LandingViewModel, with HTTP answered by a FakeHttpTransport,
 * pages sent to a FakeWorkspace and time moved by a fake dispatcher. A ScreenTestEnvironment
 * supplies the route, the permission states and a list of opened windows. Tests click the login or
 * signup button, drain or advance the dispatcher, and check which rows are visible, which page
 * opened, where the route went and whether a permissions window opened. The fixture starts every
 * grant poll as pending; grant() switches it to a success so the next tick signs in.
 */
#include "Menu/LandingView/LandingView.h"
#include "Styles/CustomButtonStyle.h"
#include "Styles/ScreenParts.h"
#include "support/ScopedHttpTransport.h"
#include "support/ScreenTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/WidgetTestIncludes.h"

#include "platform/Workspace/FakeWorkspace.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::FakeHttpTransport;

namespace {

constexpr const char* challengePath = "/api/sidecar/auth/pkce-challenge/generate";
constexpr const char* grantPath = "/api/sidecar/auth/grant";

class LandingViewTest : public ::testing::Test {
protected:
    LandingViewTest() : workspace(std::make_shared<platform::FakeWorkspace>()) {
        previousWorkspace = platform::Workspace::install(workspace);
        // Every challenge request succeeds with a fixed verifier and challenge until a test
        // replaces the answer.
        nlohmann::json challenge = {{"data", {{"codeVerifier", "v"}, {"codeChallenge", "c"}}}};
        http.fake().answer(challengePath, FakeHttpTransport::Answer::json(200, challenge.dump()));
        http.fake().answer(grantPath, FakeHttpTransport::Answer::json(400, R"({"status":"pending"})"));
    }
    ~LandingViewTest() override { platform::Workspace::install(previousWorkspace); }

    std::shared_ptr<LandingViewModel> makeModel() {
        LandingViewModel::Options options;
        options.clientId = "11111111-2222-3333-4444-555555555555";
        return LandingViewModel::make(options);
    }

    void grant() {
        nlohmann::json body = {
            {"data", {{"userId", "u-1"}, {"name", "Ada"}, {"workspaceId", "w-1"}, {"email", "ada@example.org"}}}};
        // Replaces the standing pending answer, so every later poll gets this grant.
        http.fake().answer(grantPath, FakeHttpTransport::Answer::json(200, body.dump()));
    }

    testing_support::ScopedFakeDispatch dispatch;
    testing_support::ScopedDefaults defaults;
    testing_support::ScopedRecordingReporter recording;
    testing_support::ScopedBundle bundle{
        nlohmann::json{{"BASE_URL", "web.example"}, {"AUTH_URL", "auth.example"}, {"API_URL", "api.example"}}};
    testing_support::ScopedHttpTransport http;
    std::shared_ptr<platform::FakeWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previousWorkspace;
};

} // namespace

// Each button opens its own page and swaps itself for the waiting row; a grant
// opens the permissions window only when a permission is missing, and goes
// home in every case.
TEST_F(LandingViewTest, ButtonsLeadThroughTheWaitingRowToHome) {
    // opensPermissions is true exactly when accessibility or screen capture is missing.
    struct Case {
        const char* name;
        bool login;
        bool accessibility;
        bool screenCapture;
        bool opensPermissions;
    };
    for (auto c : {Case{"login, both granted", true, true, true, false},
                   Case{"signup, screen recording missing", false, true, false, true},
                   Case{"login, accessibility missing", true, false, true, true}}) {
        SCOPED_TRACE(c.name);
        // Resets the grant to pending, since the previous case's grant() left the success answer
        // in place.
        http.fake().answer(grantPath, FakeHttpTransport::Answer::json(400, R"({"status":"pending"})"));
        testing_support::ScreenTestEnvironment host(c.accessibility, c.screenCapture);
        // The drain lets the host settle on the Auth route before the view is made.
        dispatch.drain();
        ASSERT_TRUE(host.route().is<MenuRoutes::Auth>());
        auto before = workspace->opened().size();
        {
            LandingView view(host.environment, makeModel());
            view.resize(320, LandingView::height);
            view.show();
            EXPECT_TRUE(view.buttons()->isVisible());
            EXPECT_FALSE(view.waitingRow()->isVisible());

            QTest::mouseClick(c.login ? view.loginButton() : view.signupButton(), Qt::LeftButton);
            dispatch.drain();
            EXPECT_FALSE(view.buttons()->isVisible());
            EXPECT_TRUE(view.waitingRow()->isVisible());
            ASSERT_EQ(workspace->opened().size(), before + 1);
            EXPECT_EQ(QUrl(QString::fromStdString(workspace->opened().back())).path().toStdString(),
                      c.login ? "/login" : "/signup");

            grant();
            // Three seconds is one poll interval, so exactly one poll sees the grant.
            dispatch.main().advance(3s);
            dispatch.drain();
            EXPECT_TRUE(host.route().is<MenuRoutes::Home>());
            EXPECT_EQ(host.homeName(), "Ada");
            EXPECT_EQ(*host.opened, c.opensPermissions ? std::vector<std::string>{"permission.window.id"}
                                                       : std::vector<std::string>{});
            // After the sign-in the buttons show again in place of the waiting row.
            EXPECT_TRUE(view.buttons()->isVisible());
        }
        // Removes the stored profile so the next case starts signed out.
        defaults.defaults().remove("user.Profile");
    }
}

// The same profile published again (the store rewritten by a second poll) is
// no change: the popover is sent home once.
TEST_F(LandingViewTest, AnEqualProfileAgainIsNoChange) {
    // Both permissions are missing, so the first profile opens the permissions window once.
    testing_support::ScreenTestEnvironment host(false, false);
    auto model = makeModel();
    LandingView view(host.environment, model);
    ProfileResponse profile{"u-1", "Ada", "w-1", "ada@example.org"};
    model->userProfile().set(profile);
    // This value differs only in name, and the home name stays "Ada", so the view treats it as the
    // same profile.
    model->userProfile().set(ProfileResponse{"u-1", "Ada L.", "w-1", "ada@example.org"});
    dispatch.drain();
    // One opened window shows the second set sent no one home again.
    EXPECT_EQ(host.opened->size(), 1u);
    EXPECT_EQ(host.homeName(), "Ada");
}

// A press that opens no page says why under the buttons, which come back:
// no answer from the service, or any other failure. The next press clears
// the line and, with the service answering again, opens the page.
TEST_F(LandingViewTest, APressThatOpensNoPageSaysWhyAndTheNextOneTriesAgain) {
    struct Case {
        const char* name;
        FakeHttpTransport::Answer answer;
        QString line;
    };
    // Both transport errors map to the unreachable line, and an HTTP error status maps to the
    // general failure line.
    const Case cases[] = {
        {"no connection", FakeHttpTransport::Answer::error(platform::HttpTransportError::Kind::cannotConnect),
         "landing.notice.unreachable"},
        {"a time-out", FakeHttpTransport::Answer::error(platform::HttpTransportError::Kind::timedOut),
         "landing.notice.unreachable"},
        {"an error status", FakeHttpTransport::Answer::json(500, "{}"), "landing.notice.failed"},
    };
    // One host serves every case; each case makes a fresh view and model on it.
    testing_support::ScreenTestEnvironment host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LandingView view(host.environment, makeModel());
        view.resize(320, LandingView::height);
        view.show();
        EXPECT_FALSE(view.noticeLine()->isVisible());
        http.fake().answer(challengePath, c.answer);
        auto before = workspace->opened().size();
        QTest::mouseClick(view.loginButton(), Qt::LeftButton);
        dispatch.drain();
        EXPECT_EQ(workspace->opened().size(), before);
        EXPECT_TRUE(view.buttons()->isVisible());
        // The notice shows the key itself because the test bundle supplies no translated text.
        EXPECT_EQ(view.noticeLine()->notice(), c.line) << "the test's bundle reads the key";

        nlohmann::json challenge = {{"data", {{"codeVerifier", "v"}, {"codeChallenge", "c"}}}};
        http.fake().answer(challengePath, FakeHttpTransport::Answer::json(200, challenge.dump()));
        QTest::mouseClick(view.loginButton(), Qt::LeftButton);
        // The notice is hidden at the click itself, before the dispatcher runs anything.
        EXPECT_FALSE(view.noticeLine()->isVisible());
        dispatch.drain();
        EXPECT_EQ(workspace->opened().size(), before + 1);
        EXPECT_TRUE(view.waitingRow()->isVisible());
    }
}
