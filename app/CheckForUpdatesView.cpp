/*
 * Builds the update-check menu action and its model: the model copies the updater's flag and
 * follows it, and the action follows the model, so the action's enabled state tracks the updater
 * for as long as the action exists.
 */
#include "CheckForUpdatesView.h"

#include "platform/Bundle/Bundle.h"

#include <QAction>

CheckForUpdatesViewModel::CheckForUpdatesViewModel(platform::Updater& updater)
    : canCheckForUpdates_(updater.canCheckForUpdates().get()) {
    // The starting value is set in the initializer, so the subscription only carries later
    // changes.
    subscription_ = updater.canCheckForUpdates().subscribe([this](bool value) { canCheckForUpdates_.set(value); });
}

QAction* CheckForUpdatesView::makeAction(platform::Updater& updater, std::function<void()> check, QObject* parent) {
    auto* action = new QAction(
        QString::fromStdString(platform::Bundle::main().localizedString("Check for Updates…", "Check for Updates…")),
        parent);
    action->setObjectName("check.for.updates");
    // The model lives as long as the action, and with it the subscription.
    auto model = std::make_shared<CheckForUpdatesViewModel>(updater);
    action->setEnabled(model->canCheckForUpdates().get());
    auto token = std::make_shared<platform::ObserverToken>(
        model->canCheckForUpdates().subscribe([action](bool value) { action->setEnabled(value); }));
    QObject::connect(action, &QAction::triggered, action, [check = std::move(check)] {
        if (check) {
            check();
        }
    });
    // When the action is destroyed, the subscription is released first, so its handler no longer
    // touches the deleted action, and then the model is released.
    QObject::connect(action, &QObject::destroyed, [model, token]() mutable {
        token.reset();
        model.reset();
    });
    return action;
}
