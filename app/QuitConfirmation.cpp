#include "QuitConfirmation.h"

#include "Styles/AppDialog.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

std::string text(const std::string& key) { return platform::Bundle::main().localizedString(key, key); }

} // namespace

QuitConfirmation::QuitConfirmation(std::shared_ptr<MenuBarItemNavigation> navigation, std::function<void()> quit)
    : navigation_(navigation), quit_(std::move(quit)) {}

void QuitConfirmation::requestQuit() {
    platform::assertMain();
    auto navigation = navigation_.lock();
    if (!navigation || navigation->demosBeingSent().get().demos == 0) {
        quit_();
        return;
    }
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    dialog_ = makeAppDialog(QMessageBox::Warning, text("quit.sending.title"), text("quit.sending.message"),
                            "quit.dialog");
    auto* quitAnyway = dialog_->addButton(QString::fromStdString(text("quit.sending.quit")), QMessageBox::DestructiveRole);
    auto* keep = dialog_->addButton(QString::fromStdString(text("quit.sending.keep")), QMessageBox::RejectRole);
    quitAnyway->setObjectName("quit.dialog.quit");
    keep->setObjectName("quit.dialog.keep");
    // Sending goes on unless the user says otherwise.
    dialog_->setDefaultButton(keep);
    dialog_->setEscapeButton(keep);
    QObject::connect(quitAnyway, &QPushButton::clicked, dialog_, [quit = quit_] { quit(); });
    dialog_->open();
}
