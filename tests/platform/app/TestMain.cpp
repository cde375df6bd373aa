// The test program's entry. Every test runs with a private configuration folder, so that no
// test reads or writes the user's own defaults, and with the application object a real launch
// would have (a QApplication under the offscreen platform, else a QCoreApplication).
//
// Started with DROPSIZE_TEST_HELPER_APP set, the program is instead a small application on
// NSApplicationMain, for the tests that need a second process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "platform/app/NSApplication.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/platform/app/HelperApplication.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("DROPSIZE_TEST_HELPER_APP"))
        return runHelperApplication(argc, argv);

    QTemporaryDir configuration;
    if (configuration.isValid())
        qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());

    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (NSApplication::displayIsAvailable())
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Whatever a test left unsaved goes into the private folder while it still exists.
    NSUserDefaults::resetStandardUserDefaults();
    return status;
}
