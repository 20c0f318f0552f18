/*
 * Runs the landing screen's browser sign-in as a chain of hops between the main thread and the
 * task pool. startAuthFlow marks a start and queues the waiting state. A pool task then gets the
 * challenge pair and opens the web page, and startPolling arms a repeating main-thread timer. Each
 * tick sends an auth check to the pool, and a complete profile comes back through
 * didReceiveProfile to be stored and published. Every hop holds the model weakly and checks left_,
 * so a dropped or left model ends the chain at its next hop.
 */
#include "Menu/LandingView/LandingViewModel.h"

#include "Logging/Logger.h"
#include "Services/API/RequestRetry.h"
#include "Shared/WebAppURL.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Console/Console.h"
#include "platform/Dispatch/AssertMain.h"
#include "platform/Workspace/Workspace.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace {

// Bundle info key read only when Options carries no clientId; a missing entry leaves the client
// identifier empty.
constexpr const char* clientIdKey = "AUTH_CLIENT_ID";

// For example "a b&c" becomes "a%20b%26c".
std::string encodedQueryValue(const std::string& value) {
    // Everything but the unreserved characters is percent-encoded, so no
    // value can end its item or add one ("&", "=", "#", "+" included).
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

} // namespace

// Each case has a fixed string; the last return covers a Case value outside the enumerators, such
// as one made by a cast.
const char* LandingViewModel::LandingAuthError::what() const noexcept {
    switch (case_) {
    case Case::failedToGetAuthBrowserURL:
        return "LandingViewModel.LandingAuthError.failedToGetAuthBrowserURL";
    case Case::incompleteProfile:
        return "LandingViewModel.LandingAuthError.incompleteProfile";
    }
    return "LandingViewModel.LandingAuthError";
}

std::shared_ptr<LandingViewModel> LandingViewModel::make() {
    return make(Options{});
}

// The constructor is private, so every model is owned by a shared_ptr, which shared_from_this and
// weak_from_this in each queued hop need.
std::shared_ptr<LandingViewModel> LandingViewModel::make(Options options) {
    platform::assertMain();
    return std::shared_ptr<LandingViewModel>(new LandingViewModel(std::move(options)));
}

// options_ is declared before clientId_, so it is already moved in when clientId_ reads it.
LandingViewModel::LandingViewModel(Options options)
    : options_(std::move(options)),
      clientId_(options_.clientId ? *options_.clientId
                                  : platform::Bundle::main().infoString(clientIdKey).value_or("")) {}

LandingViewModel::~LandingViewModel() {
    // Nobody observes a model that is going away: end the timer and say so.
    if (timer_) {
        timer_->cancel();
    }
    platform::printLine("auth Timer invalidated");
}

const char* LandingViewModel::rawValue(AuthFlows flow) {
    return flow == AuthFlows::login ? "login" : "signup";
}

// Example: login, client "abc" and challenge "x+y" give the "login" page with the query
// redirect_after=connected&client_id=abc&code_challenge=x%2By.
std::optional<std::string> LandingViewModel::authPageURL(AuthFlows flow, const std::string& clientId,
                                                         const std::string& codeChallenge) {
    auto page = webAppURL(rawValue(flow));
    if (!page) {
        return std::nullopt;
    }
    std::string query = "redirect_after=" + encodedQueryValue("connected") +
                        "&client_id=" + encodedQueryValue(clientId) +
                        "&code_challenge=" + encodedQueryValue(codeChallenge);
    // The query is set with its values already encoded, and FullyEncoded writes their percent
    // escapes out as they are.
    page->setQuery(QString::fromStdString(query), QUrl::StrictMode);
    return page->toString(QUrl::FullyEncoded).toStdString();
}

// starting_ stays set until startPolling's hop or the failure hop clears it on the main thread, so
// presses in between return at once; after leave() no flow starts.
void LandingViewModel::startAuthFlow() {
    platform::assertMain();
    if (starting_ || left_) {
        return;
    }
    starting_ = true;
    notice_.set(std::nullopt);
    // The waiting state goes out through a queued hop, so observers see it after the current
    // main-thread work, and only while the model still exists.
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [](LandingViewModel& model) {
        model.shouldContinuePolling_.set(true);
    }));
    // startingAuthFlow is copied into the task now, so a later change to it does not change this
    // run's page.
    platform::Dispatch::pool().async([weak = weak_from_this(), flow = startingAuthFlow] {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        try {
            auto challenge = model->openAuthPage(flow);
            model->startPolling(challenge.codeVerifier, challenge.codeChallenge);
        } catch (const std::exception& error) {
            // The buttons come back with a line that says why no page
            // opened, so the press does not look ignored; a later press
            // tries again.
            std::string notice = failureMayPass(error) ? "landing.notice.unreachable" : "landing.notice.failed";
            // On the main thread: clearing starting_ lets the next press start again, and
            // stopPolling also turns the waiting state off. The notice is published only while the
            // screen has not left.
            platform::Dispatch::main().async(platform::weakly(model, [notice](LandingViewModel& model) {
                model.starting_ = false;
                model.stopPolling();
                if (!model.left_) {
                    model.notice_.set(notice);
                }
            }));
            // Reported from the pool thread, next to the queued notice.
            reportError(error);
        }
        // The model's last reference may go here, off the main thread; its
        // teardown only cancels its timer.
    });
}

// Runs on the pool, where createChallenge blocks. The page opens only when its address forms and
// the screen has not left. The pair is returned either way, and startPolling checks left_ again.
LandingViewModel::Challenge LandingViewModel::openAuthPage(AuthFlows flow) const {
    auto pair = options_.apiClient.createChallenge();
    auto url = authPageURL(flow, clientId_, pair.codeChallenge);
    if (!url) {
        throw LandingAuthError(LandingAuthError::Case::failedToGetAuthBrowserURL);
    }
    if (left_) {
        // The landing screen went away while the challenge was on its way.
        return {pair.codeVerifier, pair.codeChallenge};
    }
    // Whether the browser took it is not known in any useful way; the run
    // goes on and times out when nobody signs in.
    (void)platform::Workspace::shared().openURL(*url);
    return {pair.codeVerifier, pair.codeChallenge};
}

void LandingViewModel::startPolling(const std::string& codeVerifier, const std::string& codeChallenge) {
    (void)codeChallenge;
    // The timer is armed on the main thread. Any earlier timer is cancelled first, so two runs
    // never tick together, and the counter restarts at zero.
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [codeVerifier](LandingViewModel& model) {
        model.starting_ = false;
        if (model.left_) {
            return;
        }
        if (model.timer_) {
            model.timer_->cancel();
        }
        model.counter_ = 0;
        // Each tick holds the model weakly, so it does nothing once the model is gone.
        model.timer_ = platform::Dispatch::main().scheduleRepeating(
            model.options_.pollInterval, platform::weakly(model.shared_from_this(), [codeVerifier](LandingViewModel& m) {
                m.pollTick(codeVerifier);
            }));
    }));
}

// stopPolling comes before the check, so the tick that passes the limit still sends one check.
// didReceiveProfile gates its answer only on left_, so a grant from that check is still accepted.
void LandingViewModel::pollTick(const std::string& codeVerifier) {
    counter_ += options_.counterStep;
    if (counter_ > options_.counterLimit) {
        stopPolling();
    }
    platform::printLine("auth Timer tick");
    checkAuthStatus(codeVerifier);
}

// The client and identifiers are copied into the task, so the pool needs no model state. expired()
// skips the service call for a dropped model, and lock() skips delivery if the model went away
// during the call.
void LandingViewModel::checkAuthStatus(const std::string& codeVerifier) {
    // The poll holds the model weakly: a model dropped while a poll waits is
    // gone, and its answer with it.
    platform::Dispatch::pool().async([weak = weak_from_this(), api = options_.apiClient, clientId = clientId_,
                                      codeVerifier] {
        if (weak.expired()) {
            return;
        }
        try {
            auto profile = api.authCheck(clientId, codeVerifier);
            // An incomplete grant is reported and not delivered. The timer keeps running, so a
            // later tick can still bring a complete profile.
            if (profile.userId.empty() || profile.workspaceId.empty()) {
                throw LandingAuthError(LandingAuthError::Case::incompleteProfile);
            }
            if (auto model = weak.lock()) {
                model->didReceiveProfile(profile);
            }
        } catch (const std::exception& error) {
            reportError(error);
        }
    });
}

// Called on the pool; the published values are written only after the hop to the main thread.
// Polling is turned off before the profile is stored and published, so userProfile observers
// already see the waiting state ended.
void LandingViewModel::didReceiveProfile(const ProfileResponse& profile) {
    platform::Dispatch::main().async(platform::weakly(shared_from_this(), [profile](LandingViewModel& model) {
        if (model.left_) {
            return;
        }
        model.shouldContinuePolling_.set(false);
        model.stopPolling();
        model.storage_.saveProfile(profile);
        model.userProfile_.set(profile);
    }));
}

// With no timer running it only prints and publishes false again.
void LandingViewModel::stopPolling() {
    platform::assertMain();
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    platform::printLine("auth Timer invalidated");
    shouldContinuePolling_.set(false);
}

// left_ is atomic because openAuthPage reads it on the pool. Once it is set, startAuthFlow returns
// at once and every queued hop returns before it writes anything.
void LandingViewModel::leave() {
    platform::assertMain();
    left_ = true;
    starting_ = false;
    stopPolling();
}
