#pragma once

#include "Menu/LandingView/LandingViewModel.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Observable/Subject.h"

#include <QWidget>

#include <memory>
#include <vector>

class NoticeLine;
class QStackedLayout;
class StyledButton;
class SymbolView;

// The popover's screen while nobody is signed in: the brand title, a heading,
// a short divider and the log-in and sign-up buttons, which start the browser
// sign-in. While the sign-in waits, the buttons give way to a waiting row.
// When a profile is granted, the permissions window opens if a permission is
// still missing, and the popover goes home.
//
// The screen owns its view model; dropping the screen ends any polling.
class LandingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 310;

    LandingView(const ScreenEnvironment& environment, QWidget* parent = nullptr, double containerPadding = 10,
                double dividerWidth = 48);
    // With a view model of the caller's (tests, previews).
    LandingView(const ScreenEnvironment& environment, std::shared_ptr<LandingViewModel> viewModel,
                QWidget* parent = nullptr, double containerPadding = 10, double dividerWidth = 48);
    ~LandingView() override;

    LandingViewModel& viewModel() { return *viewModel_; }
    StyledButton* loginButton() const { return loginButton_; }
    StyledButton* signupButton() const { return signupButton_; }
    // The waiting row (shown while a sign-in is pending).
    QWidget* waitingRow() const { return waitingRow_; }
    QWidget* buttons() const { return buttons_; }
    // The line under the buttons after a press that opened no page.
    NoticeLine* noticeLine() const { return noticeLine_; }

private:
    void start(LandingViewModel::AuthFlows flow);
    void showWaiting(bool waiting);
    void profileChanged(const std::optional<ProfileResponse>& profile);

    ScreenEnvironment environment_;
    std::shared_ptr<LandingViewModel> viewModel_;
    QStackedLayout* actionArea_ = nullptr;
    QWidget* buttons_ = nullptr;
    QWidget* waitingRow_ = nullptr;
    NoticeLine* noticeLine_ = nullptr;
    SymbolView* waitingSymbol_ = nullptr;
    StyledButton* loginButton_ = nullptr;
    StyledButton* signupButton_ = nullptr;
    std::optional<ProfileResponse> lastProfile_;
    std::vector<platform::ObserverToken> subscriptions_;
};
