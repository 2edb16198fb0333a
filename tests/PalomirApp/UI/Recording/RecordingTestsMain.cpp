#include "UI/Design/Typography.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// Offscreen widgets with the application's fonts; the time of day is read in a fixed zone.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("TZ", "UTC", 1);
    tzset();
    QApplication application(argc, argv);
    palomir::Typography::registerInterIfNeeded();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
