#include <gtest/gtest.h>
#include "uCommonUtils.h"
TEST(Placeholder, Builds) { EXPECT_EQ(HexDump("\x7f"), "7F"); }
