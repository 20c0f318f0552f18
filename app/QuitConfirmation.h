#pragma once

#include "Menu/MenuBarItemNavigation.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>



// Quitting from the app's own menu. While a stopped demo is still being sent
// it asks first, in the app's dialog: "Quit anyway" quits (main then prints
// how many steps were not sent), "Keep sending" leaves the app running. With
// nothing being sent it quits at once. A second quit while the question
// shows raises the same dialog. Main thread.
class QuitConfirmation {
public:
    QuitConfirmation(std::shared_ptr<MenuBarItemNavigation> navigation, std::function<void()> quit);
    void requestQuit();
    // The question while it shows; nothing otherwise.
    QMessageBox* dialog() const { return dialog_; }

private:
    std::weak_ptr<MenuBarItemNavigation> navigation_;
    std::function<void()> quit_;
    QPointer<QMessageBox> dialog_;
};
