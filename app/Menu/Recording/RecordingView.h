#pragma once

#include "Menu/MenuBarItemNavigation.h"
#include "Menu/Recording/RecordingViewModel.h"

#include "platform/Notifications/NotificationCenter.h"

#include <QWidget>

#include <memory>
#include <vector>

struct ScreenEnvironment;
class QLabel;
class QStackedWidget;
class StyledButton;
class SymbolView;
class PulseView;

// The popover screen of the recording route: header links, the pulse, the
// step counter, pause or resume, stop (a disabled loading row while the stop
// runs) and cancel. It starts nothing: the popover's root starts the
// recording when it enters the route, shown or not. After a stop or a cancel
// (or a home route the model forwards) it returns the popover to the home
// screen with the stored profile's name.
class RecordingView : public QWidget {
    Q_OBJECT
public:
    RecordingView(const ScreenEnvironment& environment, std::shared_ptr<RecordingViewModel> viewModel,
                  QWidget* parent = nullptr);
    ~RecordingView() override;

    const std::shared_ptr<RecordingViewModel>& viewModel() const { return viewModel_; }
    bool stopRecordButtonSymbolLoading() const { return stopRecordButtonSymbolLoading_; }

    // The actions, as the buttons run them.
    void stop();
    void togglePause();
    void cancel();

    StyledButton* dashboardButton() const { return dashboardButton_; }
    StyledButton* documentationButton() const { return documentationButton_; }
    QLabel* stepLabel() const { return stepLabel_; }
    // The words after the count ("step captured", "steps captured").
    QLabel* stepText() const { return stepText_; }
    StyledButton* pauseButton() const { return pauseButton_; }
    StyledButton* stopButton() const { return stopButton_; }
    StyledButton* cancelButton() const { return cancelButton_; }
    QWidget* controls() const { return controls_; }
    QWidget* loadingRow() const { return loadingRow_; }
    SymbolView* loadingSymbol() const { return loadingSymbol_; }

private:
    void refresh();
    void returnHome();
    void forwardRoute(const std::optional<MenuRoutes>& route);

    std::shared_ptr<MenuBarItemNavigation> navigation_;
    std::shared_ptr<RecordingViewModel> viewModel_;
    bool stopRecordButtonSymbolLoading_ = false;
    std::optional<MenuRoutes> lastNavigationRoute_;

    StyledButton* dashboardButton_ = nullptr;
    StyledButton* documentationButton_ = nullptr;
    PulseView* pulse_ = nullptr;
    QWidget* controls_ = nullptr;
    QLabel* stepLabel_ = nullptr;
    QLabel* stepText_ = nullptr;
    StyledButton* pauseButton_ = nullptr;
    StyledButton* stopButton_ = nullptr;
    StyledButton* cancelButton_ = nullptr;
    QWidget* loadingRow_ = nullptr;
    SymbolView* loadingSymbol_ = nullptr;
    std::vector<platform::ObserverToken> observers_;
};
