#pragma once

#include "Services/Permission/Permission.h"
#include "Services/Storage/UserDefaultsAuthDataProvider.h"
#include "Shared/ScreenEnvironment.h"

#include "platform/Dispatch/Dispatch.h"
#include "platform/Observable/Subject.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class StyledButton;

// The permissions window's content: the two permissions with their state, a
// grant button for each one missing, and a submit button that leads home once
// both are granted. Accessibility is re-checked every second while the window
// is key or the application is active.
class PermissionView : public QWidget {
    Q_OBJECT
public:
    // The window's control-active state: key (the view's window is the
    // active window), active (the application is active, the window is not),
    // or inactive.
    enum class ControlActiveState { key, active, inactive };

    static constexpr int frameWidth = 414;
    static constexpr int frameHeight = 438;

    explicit PermissionView(const ScreenEnvironment& environment, QWidget* parent = nullptr);
    ~PermissionView() override;

    void grant(Permission permission);
    void startTimer();
    void stopTimer();
    void submit();

    // The state the window has now, from the window system.
    ControlActiveState currentControlActiveState() const;
    // Applies a state: a change (or the first state seen once shown) starts
    // or stops the re-check timer.
    void controlActiveStateChanged(ControlActiveState state);
    // True while a re-check timer of this view is scheduled and not invalidated.
    bool timerRunning() const { return timer_ && timer_->isActive(); }

    StyledButton* grantButton(Permission permission) const;
    QWidget* grantedMark(Permission permission) const;
    StyledButton* submitButton() const { return submitButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        Permission permission;
        StyledButton* grant = nullptr;
        QWidget* granted = nullptr;
    };
    void timerTick();
    void refresh();
    void updateControlActiveState();
    QWidget* makeRow(Permission permission);

    ScreenEnvironment environment_;
    UserDefaultsAuthDataProvider storageDataProvider_;
    std::vector<Row> rows_;
    StyledButton* submitButton_ = nullptr;
    std::unique_ptr<platform::RepeatingTimer> timer_;
    std::optional<ControlActiveState> controlActiveState_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<platform::ObserverToken> subscriptions_;
};
