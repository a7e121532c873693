#include <gtest/gtest.h>

#include "numerics/log_combinatorics.hpp"

using namespace velt::numerics;

TEST(LogBinom, ZeroK) { EXPECT_EQ(log_binom(7.5, 0), 0.0); }
