#pragma once

#include "Services/API/APIClient.h"
#include "Services/Storage/AuthUserDefaultStorage.h"
#include "Services/Storage/ProfileResponse.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Observable/Published.h"
#include "platform/Reporter/ErrorObject.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

// The browser sign-in of the landing screen. A PKCE pair comes from the
// service; the web page "login" or "signup" opens in the user's browser with
// the challenge and the app's client identifier; then the service is asked
// every 3 s, with the verifier, whether the sign-in was granted: 101 polls at
// most (the tick that takes the counter past 300 s still polls once). A grant
// stores the profile and publishes it.
//
// Threads: service calls run on the task pool, the rest on the main thread.
// Queued work and timer ticks hold the model weakly, so dropping the last
// reference ends the run at once.
class LandingViewModel : public std::enable_shared_from_this<LandingViewModel> {
public:
    enum class AuthFlows { login, signup };

    class LandingAuthError : public platform::CaseError {
    public:
        enum class Case {
            failedToGetAuthBrowserURL,  // the web page's address cannot be formed
            incompleteProfile,          // a grant without a user or workspace identifier
        };
        explicit LandingAuthError(Case value) : case_(value) {}
        Case value() const { return case_; }
        std::string domain() const override { return "LandingViewModel.LandingAuthError"; }
        long code() const override { return static_cast<long>(case_); }
        const char* what() const noexcept override;

    private:
        Case case_;
    };

    struct Options {
        std::chrono::milliseconds pollInterval = std::chrono::seconds(3);
        int counterStep = 3;     // added to the counter on every tick
        int counterLimit = 300;  // the tick that takes the counter past this ends the run
        // The app's client identifier at the service's sign-in; by default
        // the bundle's "AUTH_CLIENT_ID".
        std::optional<std::string> clientId;
        APIClient apiClient;
    };

    static std::shared_ptr<LandingViewModel> make();
    static std::shared_ptr<LandingViewModel> make(Options options);
    ~LandingViewModel();

    // "login" or "signup": the web page a flow opens.
    static const char* rawValue(AuthFlows flow);

    // Which page the next flow opens; the landing screen sets it before every start.
    AuthFlows startingAuthFlow = AuthFlows::signup;

    // True while a browser sign-in is pending.
    platform::Published<bool>& shouldContinuePolling() { return shouldContinuePolling_; }
    // The granted profile, once a grant arrived.
    platform::Published<std::optional<ProfileResponse>>& userProfile() { return userProfile_; }
    // Why the last press opened no page, as a key of the string tables
    // ("landing.notice.unreachable": no answer from the service;
    // "landing.notice.failed": any other failure); nothing after a press
    // that opened one, and from the next press on.
    platform::Published<std::optional<std::string>>& notice() { return notice_; }
    const std::string& clientId() const { return clientId_; }
    int counter() const { return counter_; }

    // Starts a flow: the waiting state, then (on the pool) the challenge, the
    // page and the polling run. A press while a flow is still starting is
    // ignored, so one press opens one page.
    void startAuthFlow();
    // Ends the polling run (nothing when none runs); prints "auth Timer invalidated".
    void stopPolling();
    // The landing screen went away: polling stops and answers that arrive
    // later are ignored (nothing is stored or published).
    void leave();

    // The page's address with its three query items, each value
    // percent-encoded; nothing when "BASE_URL" gives no address.
    static std::optional<std::string> authPageURL(AuthFlows flow, const std::string& clientId,
                                                  const std::string& codeChallenge);

private:
    explicit LandingViewModel(Options options);

    struct Challenge {
        std::string codeVerifier;
        std::string codeChallenge;
    };
    // Blocking; on the pool. Asks for the pair and opens the page.
    Challenge openAuthPage(AuthFlows flow) const;
    void startPolling(const std::string& codeVerifier, const std::string& codeChallenge);
    void pollTick(const std::string& codeVerifier);
    void checkAuthStatus(const std::string& codeVerifier);
    void didReceiveProfile(const ProfileResponse& profile);
    void endRun();

    Options options_;
    std::string clientId_;
    AuthUserDefaultStorage storage_;
    int counter_ = 0;
    std::unique_ptr<platform::RepeatingTimer> timer_;
    bool starting_ = false;
    std::atomic<bool> left_{false};
    platform::Published<bool> shouldContinuePolling_{false, platform::WrittenOn::mainThread};
    platform::Published<std::optional<ProfileResponse>> userProfile_{std::nullopt, platform::WrittenOn::mainThread};
    platform::Published<std::optional<std::string>> notice_{std::nullopt, platform::WrittenOn::mainThread};
};
