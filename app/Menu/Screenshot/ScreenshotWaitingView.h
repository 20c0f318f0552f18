#pragma once

#include "Menu/MenuBarItemNavigation.h"

#include "platform/Events/EventMonitor.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct ScreenEnvironment;
class QLabel;
class StyledButton;

// The popover screen of the screenshot route. Each time it is shown it asks
// the application to lay the selection overlays over every screen with the
// route's delay; it offers the header links, a settings button, a focused
// cancel button (and the stored screenshot shortcut) that return to the
// home screen, and a footer with the user's name and the app's version.
// Leaving the screen does not close the overlays.
class ScreenshotWaitingView : public QWidget {
    Q_OBJECT
public:
    enum class Focus { cancelScreenshot };

    ScreenshotWaitingView(const ScreenEnvironment& environment, double waitToTakeScreenshot, std::string userName,
                          QWidget* parent = nullptr);
    ~ScreenshotWaitingView() override;

    // The appearance task: the overlays with the route's delay.
    void showOverlay();
    // The cancel button's key-down handler: true (handled) when the press is
    // exactly the stored screenshot shortcut, which then cancels.
    bool handleKeyPress(const platform::Event& event);

    double waitToTakeScreenshot() const { return waitToTakeScreenshot_; }
    const std::string& userName() const { return userName_; }
    std::optional<Focus> focus() const;

    StyledButton* dashboardButton() const { return dashboardButton_; }
    StyledButton* documentationButton() const { return documentationButton_; }
    StyledButton* settingsButton() const { return settingsButton_; }
    StyledButton* cancelButton() const { return cancelButton_; }
    QLabel* versionLabel() const { return versionLabel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void cancel();

    double waitToTakeScreenshot_;
    std::string userName_;
    std::shared_ptr<MenuBarItemNavigation> navigation_;
    std::function<void(double)> showScreenshotOverlays_;
    StyledButton* dashboardButton_ = nullptr;
    StyledButton* documentationButton_ = nullptr;
    StyledButton* settingsButton_ = nullptr;
    StyledButton* cancelButton_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    std::optional<platform::MonitorToken> keyMonitor_;
};
