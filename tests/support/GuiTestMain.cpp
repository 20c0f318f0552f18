#include "support/TestMainCommon.h"

#include <QApplication>

// Tests that need a display: a full Qt application on the X server.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    testing_support::prepareProcess();
    int status = RUN_ALL_TESTS();
    platform::Dispatch::install({});
    testing_support::cleanUpProcess();
    return status;
}
