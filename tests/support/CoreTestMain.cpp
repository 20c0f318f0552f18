#include "support/TestMainCommon.h"

#include <QApplication>

#include <cstdlib>

// Logic and widget tests: a Qt event loop for the main queue; widgets draw on
// the offscreen platform, no display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Never a real display, also while ctest lists the tests.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    testing_support::prepareProcess();
    int status = RUN_ALL_TESTS();
    platform::Dispatch::install({});
    testing_support::cleanUpProcess();
    return status;
}
