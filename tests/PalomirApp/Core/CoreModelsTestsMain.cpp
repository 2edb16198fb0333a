#include <QApplication>

#include <gtest/gtest.h>

// The canvas sink is also shown on a real preview view, which needs the application object.
// Offscreen also when the build lists the tests, which runs outside the test environment.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
