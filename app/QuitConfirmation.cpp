#include "QuitConfirmation.h"

#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "Styles/AppDialog.h"

#include "platform/Bundle/Bundle.h"
#include "platform/Dispatch/AssertMain.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

std::string text(const std::string& key) { return platform::Bundle::main().localizedString(key, key); }

// Something the user made would be lost by quitting now.
bool inFlight(MenuBarItemNavigation& navigation) {
    return navigation.isRecording() || navigation.demosBeingSent().get().demos > 0;
}

} // namespace

QuitConfirmation::QuitConfirmation(std::shared_ptr<MenuBarItemNavigation> navigation, std::function<void()> quit,
                                   std::function<void()> stopRecording)
    : navigation_(navigation), quit_(std::move(quit)), stopRecording_(std::move(stopRecording)) {}

QuitConfirmation::~QuitConfirmation() {
    // Its answers act on this object.
    delete dialog_.data();
    if (quitsWhenSent()) {
        withdrawQuitWhenSent();
    }
}

void QuitConfirmation::requestQuit() {
    platform::assertMain();
    auto navigation = navigation_.lock();
    if (!navigation || !inFlight(*navigation)) {
        quitNow();
        return;
    }
    const Question question = navigation->isRecording() && !navigation->isRecordingStopping() ? Question::recording
                                                                                               : Question::sending;
    // An answered question closes at once, but goes only later.
    const bool showing = dialog_ && dialog_->isVisible();
    if (showing && asked_ == question) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    if (showing) {
        // The recording stopped since it was asked about.
        dialog_->close();
    }
    ask(question);
}

void QuitConfirmation::ask(Question question) {
    const std::string prefix = question == Question::recording ? "quit.recording." : "quit.sending.";
    asked_ = question;
    dialog_ = makeAppDialog(QMessageBox::Warning, text(prefix + "title"), text(prefix + "message"), "quit.dialog");
    auto button = [this, &prefix](const char* name, QMessageBox::ButtonRole role) {
        auto* added = dialog_->addButton(QString::fromStdString(text(prefix + name)), role);
        added->setObjectName(QString("quit.dialog.") + name);
        return added;
    };
    auto* send = button("send", QMessageBox::AcceptRole);
    auto* keep = button("keep", QMessageBox::RejectRole);
    auto* quitAnyway = button("quit", QMessageBox::DestructiveRole);
    // Recording or sending goes on unless the user says otherwise.
    dialog_->setDefaultButton(keep);
    dialog_->setEscapeButton(keep);
    QObject::connect(send, &QPushButton::clicked, dialog_, [this] { quitWhenSent(); });
    QObject::connect(keep, &QPushButton::clicked, dialog_, [this] { withdrawQuitWhenSent(); });
    QObject::connect(quitAnyway, &QPushButton::clicked, dialog_, [this] { quitNow(); });
    dialog_->open();
}

void QuitConfirmation::quitWhenSent() {
    auto navigation = navigation_.lock();
    if (!navigation) {
        quitNow();
        return;
    }
    if (!quitsWhenSent()) {
        UnsentSteps::shared().keepGivenUp(true);
        waitsForRecording_ = navigation->isRecording();
        watch_.push_back(navigation->route().subscribe([this](const MenuRoutes& route) {
            if (!route.is<MenuRoutes::Recording>()) {
                waitsForRecording_ = false;
            } else if (!waitsForRecording_) {
                // Home offers no new recording while the app waits to quit;
                // one begun all the same (from a picker left open) keeps the
                // app running, and home says so once the user is back.
                withdrawQuitWhenSent();
                if (auto navigation = navigation_.lock()) {
                    navigation->showHomeNotice(quitWithdrawnNotice);
                }
                return;
            }
            quitIfNothingInFlight();
        }));
        watch_.push_back(navigation->demosBeingSent().subscribe(
            [this](const MenuBarItemNavigation::Sending&) { quitIfNothingInFlight(); }));
        setQuitsWhenSent(true);
    }
    // A stop already under way is left to run; a running recording is
    // stopped as its own stop does, so its steps and its stop go out.
    if (navigation->isRecording() && !navigation->isRecordingStopping() && stopRecording_) {
        stopRecording_();
    }
    quitIfNothingInFlight();
}

void QuitConfirmation::quitIfNothingInFlight() {
    auto navigation = navigation_.lock();
    if (quitsWhenSent() && (!navigation || !inFlight(*navigation))) {
        quitNow();
    }
}

void QuitConfirmation::withdrawQuitWhenSent() {
    watch_.clear();
    setQuitsWhenSent(false);
    // The user stays: a give-up's notice is there to be seen.
    UnsentSteps::shared().keepGivenUp(false);
}

void QuitConfirmation::quitNow() {
    // What was kept while waiting stays for the count at quit.
    watch_.clear();
    quit_();
}

void QuitConfirmation::setQuitsWhenSent(bool waits) {
    if (auto navigation = navigation_.lock(); navigation && navigation->quitsWhenSent().get() != waits) {
        navigation->quitsWhenSent().set(waits);
    }
}
