/*
 * Drives LandingViewModel against a locally run service over real HTTP, pumping the event loop
 * until each expected effect shows up or a time limit passes. The first test points both the auth
 * and base URLs at the service, starts a login flow, and reads the code challenge from the page
 * the workspace was asked to open. It then grants that challenge at the service and waits for the
 * profile to be published and stored. The second test first aims the auth URL at a closed loopback
 * port to get the unreachable notice, then swaps in the live service and presses again.
 */
#include "Menu/LandingView/LandingViewModel.h"
#include "support/LocalService.h"
#include "support/TestEnvironment.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Workspace/FakeWorkspace.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The whole browser sign-in against the local service: the page opened with
// the service's challenge, a grant made on that page, the poll that picks it up.
TEST(LandingViewModelE2ETest, SignsInThroughTheServicesPages) {
    testing_support::LocalService service;
    testing_support::ScopedDefaults defaults;
    auto info = platform::Bundle::main().infoDictionary();
    info["AUTH_URL"] = service.hostPort();
    info["BASE_URL"] = service.hostPort();
    testing_support::ScopedBundle bundle(info);
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    auto previousWorkspace = platform::Workspace::install(workspace);

    LandingViewModel::Options options;
    // A short interval lets a poll pick up the grant within a fraction of a second instead of
    // after whole default intervals.
    options.pollInterval = 100ms;
    auto model = LandingViewModel::make(options);
    model->startingAuthFlow = LandingViewModel::AuthFlows::login;
    model->startAuthFlow();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !workspace->opened().empty(); }, 20s));

    QUrl page(QString::fromStdString(workspace->opened()[0]));
    EXPECT_EQ(page.path().toStdString(), "/login");
    // The challenge is read fully decoded, the same form the service is later given in grant.
    auto challenge = QUrlQuery(page).queryItemValue("code_challenge", QUrl::FullyDecoded).toStdString();
    ASSERT_FALSE(challenge.empty());
    // The page the user would see answers.
    auto pageAnswer = service.call("GET", page.path(QUrl::FullyEncoded).toStdString() + "?" +
                                              page.query(QUrl::FullyEncoded).toStdString());
    EXPECT_EQ(pageAnswer.status, 200);

    // Granting only once polling is on makes the grant land inside a running poll rather than
    // before the run starts.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return model->shouldContinuePolling().get(); }, 5s));
    auto granted = service.grant(challenge, "login");
    // The profile is published only after a poll sees the grant, so this wait also covers the poll
    // round trip.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return model->userProfile().get().has_value(); }, 20s));
    auto profile = *model->userProfile().get();
    EXPECT_EQ(profile.userId, granted["userId"].get<std::string>());
    EXPECT_EQ(profile.workspaceId, granted["workspaceId"].get<std::string>());
    EXPECT_FALSE(model->shouldContinuePolling().get());
    auto stored = defaults.defaults().data("user.Profile");
    ASSERT_TRUE(stored);
    EXPECT_EQ(ProfileResponse::decode(*stored).userId, profile.userId);

    bool clientIdAccepted = false;
    for (const auto& request : service.requests()) {
        // An authCheck entry whose error is null counts as the service having accepted the client
        // id the model sent.
        if (request["operation"] == "authCheck" && request["error"].is_null()) {
            clientIdAccepted = true;
        }
    }
    EXPECT_TRUE(clientIdAccepted);
    // The model is dropped before the previous workspace is reinstalled, so teardown undoes setup
    // in reverse order.
    model.reset();
    platform::Workspace::install(previousWorkspace);
}

namespace {

// A loopback port nobody listens on now.
int closedPort() {
    // Port 0 makes the system pick a free loopback port; the server closes when it goes out of
    // scope on return, leaving that port with no listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// With the service down, a press opens no page and says the service cannot
// be reached; once the service answers, the next press opens the page.
TEST(LandingViewModelE2ETest, AnUnreachableServiceIsSaidAndALaterPressOpensThePage) {
    testing_support::LocalService service;
    testing_support::ScopedDefaults defaults;
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    auto previousWorkspace = platform::Workspace::install(workspace);
    auto info = platform::Bundle::main().infoDictionary();
    info["BASE_URL"] = service.hostPort();
    info["AUTH_URL"] = "127.0.0.1:" + std::to_string(closedPort());
    // Held by pointer so this bundle can end before the one aimed at the live service is made,
    // keeping the two scopes from overlapping.
    auto down = std::make_unique<testing_support::ScopedBundle>(info);

    auto model = LandingViewModel::make();
    model->startingAuthFlow = LandingViewModel::AuthFlows::login;
    model->startAuthFlow();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return model->notice().get().has_value(); }, 20s));
    EXPECT_EQ(model->notice().get(), "landing.notice.unreachable");
    // A failed start must leave no run behind, so polling stays off.
    EXPECT_FALSE(model->shouldContinuePolling().get());
    EXPECT_TRUE(workspace->opened().empty());

    down.reset();
    info["AUTH_URL"] = service.hostPort();
    testing_support::ScopedBundle up(info);
    model->startAuthFlow();
    // The press clears the notice at once, before any event is pumped.
    EXPECT_FALSE(model->notice().get().has_value());
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !workspace->opened().empty(); }, 20s));
    EXPECT_EQ(QUrl(QString::fromStdString(workspace->opened()[0])).path().toStdString(), "/login");
    EXPECT_FALSE(model->notice().get().has_value());
    model.reset();
    platform::Workspace::install(previousWorkspace);
}
