#include "UI/Control/DriveControlAccessibility.h"
#include "UI/Design/Typography.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need the application object; fonts and the drive controls' accessible interfaces are
// installed the way the application does. Offscreen also when the build lists the tests.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    palomir::Typography::registerInterIfNeeded();
    palomir::DriveControlAccessibility::install();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
