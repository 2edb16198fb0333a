#include "TestSupport/CoreApplication.h"

#include <gtest/gtest.h>

// Published fields queue their change notices on the application's event loop.
int main(int argc, char** argv)
{
    palomir::test::coreApplication();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
