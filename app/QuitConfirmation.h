#pragma once

#include "Menu/MenuBarItemNavigation.h"

#include "platform/Notifications/NotificationCenter.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

// Quitting from the app's own menu never throws a demo away unasked. While a
// recording runs, and from its stop until its demo is through or given up
// (the stop's delay, its wait for the steps still in line, then the
// sending), it asks first in the app's dialog, with three answers:
// - send, then quit: a running recording is stopped as its own stop does, and the app quits once
//   nothing is recorded or sent any more. The sending's tries are bounded,
//   so an unreachable service delays the quit by about two minutes at most;
//   what a demo gives up meanwhile (its steps, its stop) is counted at the
//   quit with what is still on its way, since the quit takes the home
//   screen's notice of it away unseen;
// - keep recording (or keep sending): the default, also Escape; it also
//   withdraws an earlier "send, then quit";
// - "Quit anyway": quits now (main then prints how many steps were not
//   sent, and how many demos were left open without their stop).
// With nothing in flight it quits at once. A second quit while the question
// shows raises it (or asks anew when the recording has stopped since). While
// the app waits to quit the navigation says so (quitsWhenSent), and home
// offers no new recording; one begun all the same (from a picker left open)
// withdraws the wait, and home's line then says the app keeps running.
// Main thread.
class QuitConfirmation {
public:
    // `stopRecording` ends the running recording as its own stop does.
    QuitConfirmation(std::shared_ptr<MenuBarItemNavigation> navigation, std::function<void()> quit,
                     std::function<void()> stopRecording = {});
    ~QuitConfirmation();
    QuitConfirmation(const QuitConfirmation&) = delete;
    QuitConfirmation& operator=(const QuitConfirmation&) = delete;
    void requestQuit();
    // The question while it shows; nothing otherwise.
    QMessageBox* dialog() const { return dialog_; }
    // True from "send, then quit" until the app quits or the wait is withdrawn.
    bool quitsWhenSent() const { return !watch_.empty(); }
    // Home's line once a recording begun while the app waited to quit has
    // withdrawn the wait.
    static constexpr const char* quitWithdrawnNotice = "home.notice.quit.withdrawn";

private:
    // What the question is about.
    enum class Question { recording, sending };

    void ask(Question question);
    void quitWhenSent();
    void withdrawQuitWhenSent();
    void quitIfNothingInFlight();
    void quitNow();
    // Tells the navigation whether the app waits to quit.
    void setQuitsWhenSent(bool waits);

    std::weak_ptr<MenuBarItemNavigation> navigation_;
    std::function<void()> quit_;
    std::function<void()> stopRecording_;
    QPointer<QMessageBox> dialog_;
    Question asked_ = Question::recording;
    // While the app waits to quit: the navigation's route and sending.
    std::vector<platform::ObserverToken> watch_;
    // The recording the wait began with has not ended yet.
    bool waitsForRecording_ = false;
};
