#include <QCoreApplication>

#include <gtest/gtest.h>

// The engines hand blocking work back to the main thread through the application object's queue.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
