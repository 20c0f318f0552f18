#include "QuitConfirmation.h"

#include "support/ShellEnvironment.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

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

} // namespace
