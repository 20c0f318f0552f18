#include "QuitConfirmation.h"

#include "Services/CaptureScreen/CaptureScreenHandler/UnsentSteps.h"
#include "support/RecordingFixtures.h"
#include "support/ShellEnvironment.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QAbstractButton* answer(QMessageBox* dialog, const char* name) {
    return dialog ? dialog->findChild<QAbstractButton*>(QString("quit.dialog.") + name) : nullptr;
}

// Quitting from the menu: with a stopped demo still being sent the app's
// dialog asks first, and only "Quit anyway" quits; with nothing being sent
// nothing is asked.
TEST(QuitConfirmationTest, OnlyADemoStillBeingSentMakesQuittingAsk) {
    testing_support::ShellEnvironment shell;
    shell.storeProfile("Ada");
    auto navigation = shell.makeNavigation();
    int quits = 0;
    QuitConfirmation confirmation(navigation, [&quits] { ++quits; });

    confirmation.requestQuit();
    EXPECT_EQ(quits, 1) << "nothing in flight: quits at once";
    EXPECT_EQ(confirmation.dialog(), nullptr);

    auto sending = navigation->demoSendingReporter();
    sending(2);
    confirmation.requestQuit();
    ASSERT_NE(confirmation.dialog(), nullptr);
    QPointer<QMessageBox> dialog = confirmation.dialog();
    EXPECT_EQ(quits, 1) << "it asks first";
    EXPECT_EQ(dialog->objectName(), "quit.dialog");
    confirmation.requestQuit();
    EXPECT_EQ(confirmation.dialog(), dialog) << "one question at a time";

    auto* keep = dialog->findChild<QAbstractButton*>("quit.dialog.keep");
    ASSERT_NE(keep, nullptr);
    keep->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1) << "the demo goes on being sent";
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());

    confirmation.requestQuit();
    ASSERT_NE(confirmation.dialog(), nullptr);
    auto* quitAnyway = confirmation.dialog()->findChild<QAbstractButton*>("quit.dialog.quit");
    ASSERT_NE(quitAnyway, nullptr);
    quitAnyway->click();
    EXPECT_EQ(quits, 2);

    sending(std::nullopt);
    confirmation.requestQuit();
    EXPECT_EQ(quits, 3) << "once it is through, nothing is asked";
}

class QuitWhenSentTest : public ::testing::Test {
protected:
    QuitWhenSentTest() {
        shell.storeProfile("Ada");
        navigation = shell.makeNavigation();
    }
    void startRecording() {
        navigation->onStartRecording(testing_support::editorWindow());
        shell.dispatch.drain();
        ASSERT_TRUE(navigation->isRecording());
    }
    testing_support::ShellEnvironment shell;
    std::shared_ptr<MenuBarItemNavigation> navigation;
    int quits = 0;
    int stops = 0;
};

// During a recording the question is about the recording, keeping it is the
// default and Escape's answer; "send, then quit" stops it and the app quits
// only once the recording has ended and its demo is through.
TEST_F(QuitWhenSentTest, ARecordingIsStoppedAndSentBeforeTheAppQuits) {
    QuitConfirmation asking(navigation, [this] { ++quits; }, [this] { ++stops; });
    ASSERT_NO_FATAL_FAILURE(startRecording());

    asking.requestQuit();
    QMessageBox* dialog = asking.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "quit.recording.title");
    for (const char* name : {"send", "keep", "quit"}) {
        EXPECT_NE(answer(dialog, name), nullptr) << name;
    }
    EXPECT_EQ(static_cast<QAbstractButton*>(dialog->defaultButton()), answer(dialog, "keep"));
    EXPECT_EQ(dialog->escapeButton(), answer(dialog, "keep"));
    answer(dialog, "keep")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits + stops, 0) << "the recording goes on";

    asking.requestQuit();
    answer(asking.dialog(), "send")->click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(quits, 0) << "the recording has not ended";
    EXPECT_TRUE(asking.quitsWhenSent());

    // The recording's own stop runs its course: its delay, then its demo
    // is sent and the route goes home.
    navigation->onRecordingStopping();
    auto sending = navigation->demoSendingReporter();
    sending(2);
    navigation->onRecordingEnded("Ada");
    EXPECT_EQ(quits, 0) << "its demo is still being sent";
    sending(0);
    EXPECT_EQ(quits, 0);
    // Its demo gives up: the notice would go with the quit unseen.
    const int stepsBefore = UnsentSteps::shared().stepsAtQuit();
    const int stopsBefore = UnsentSteps::shared().stopsAtQuit();
    UnsentSteps::shared().givenUp(2, true);
    sending(std::nullopt);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(asking.quitsWhenSent());
    EXPECT_EQ(UnsentSteps::shared().stepsAtQuit(), stepsBefore + 2) << "counted at quit";
    EXPECT_EQ(UnsentSteps::shared().stopsAtQuit(), stopsBefore + 1);
    UnsentSteps::shared().keepGivenUp(false);
    sending(std::nullopt);
    EXPECT_EQ(quits, 1) << "quits once";
}

// From the stop until the demo is through the question is about sending:
// "send, then quit" stops nothing again, and waits.
TEST_F(QuitWhenSentTest, AStopUnderWayIsAskedAboutAndWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(startRecording());
    QuitConfirmation asking(navigation, [this] { ++quits; }, [this] { ++stops; });
    navigation->onRecordingStopping();
    asking.requestQuit();
    ASSERT_NE(asking.dialog(), nullptr);
    EXPECT_EQ(asking.dialog()->windowTitle(), "quit.sending.title");
    answer(asking.dialog(), "send")->click();
    EXPECT_EQ(stops, 0) << "the stop is under way already";
    EXPECT_EQ(quits, 0);
    auto sending = navigation->demoSendingReporter();
    sending(1);
    navigation->onRecordingEnded("Ada");
    sending(std::nullopt);
    EXPECT_EQ(quits, 1);
}

// The latest answer stands: "keep sending" withdraws an earlier "quit when
// sent", and so does a new recording started meanwhile, which home then
// says. The navigation tells whether the app waits to quit.
TEST_F(QuitWhenSentTest, KeepingOnOrANewRecordingWithdrawsTheWait) {
    QuitConfirmation asking(navigation, [this] { ++quits; }, [this] { ++stops; });
    auto first = navigation->demoSendingReporter();
    first(1);
    asking.requestQuit();
    answer(asking.dialog(), "send")->click();
    EXPECT_TRUE(navigation->quitsWhenSent().get());
    UnsentSteps::shared().givenUp(1, true);
    asking.requestQuit();
    answer(asking.dialog(), "keep")->click();
    EXPECT_FALSE(asking.quitsWhenSent());
    EXPECT_FALSE(navigation->quitsWhenSent().get());
    EXPECT_FALSE(navigation->homeNotice().get()) << "taken back by the user's own answer";
    UnsentSteps::shared().givenUp(1, true);
    EXPECT_EQ(UnsentSteps::shared().stepsAtQuit(), UnsentSteps::shared().count())
        << "the user stays: the home screen's notice says what was given up";
    EXPECT_EQ(UnsentSteps::shared().stopsAtQuit(), UnsentSteps::shared().stopsNotSent());
    first(std::nullopt);
    EXPECT_EQ(quits, 0);

    auto second = navigation->demoSendingReporter();
    second(1);
    asking.requestQuit();
    answer(asking.dialog(), "send")->click();
    ASSERT_TRUE(asking.quitsWhenSent());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    EXPECT_FALSE(asking.quitsWhenSent()) << "the user is recording again";
    EXPECT_FALSE(navigation->quitsWhenSent().get());
    EXPECT_EQ(navigation->homeNotice().get(), HomeNotice(QuitConfirmation::quitWithdrawnNotice));
    second(std::nullopt);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(stops, 0);
}

} // namespace
