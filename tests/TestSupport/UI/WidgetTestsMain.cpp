#include "UI/Design/Typography.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widgets need the application object; the fonts are registered the way the application does.
// Offscreen also when the build lists the tests, which runs outside the test environment.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    palomir::Typography::registerInterIfNeeded();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
