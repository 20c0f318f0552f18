#include "support/TestMainCommon.h"

#include <QCoreApplication>

// Logic tests: a Qt core event loop for the main queue, no display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    testing_support::prepareProcess();
    int status = RUN_ALL_TESTS();
    platform::Dispatch::install({});
    testing_support::cleanUpProcess();
    return status;
}
