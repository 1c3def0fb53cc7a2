// Test entry: the same process set-up as every executable of the project.
#include <gtest/gtest.h>
#include "platform/process.h"

int main(int argc, char** argv)
{
    InitProcess();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
