/*
 * Checks that total_less gives doubles one strict order, even where `<` sees no difference or
 * cannot compare, as with the two zeros and NaN. An ascending list is compared pair by pair in
 * both directions.
 */
#include "cw/core/float_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace cw {
namespace {

TEST(FloatOrder, TotalOrderOfEveryFloat) {
  using limits = std::numeric_limits<double>;
  const double nan = limits::quiet_NaN();
  // In ascending order.
  const std::vector<double> values = {
      -nan,
      -limits::infinity(),
      -limits::max(),
      -1,
      -limits::denorm_min(),
      -0.0,
      0.0,
      limits::denorm_min(),
      1,
      limits::max(),
      limits::infinity(),
      nan,
  };
  // The list needs a NaN with its sign bit set in front.
  ASSERT_TRUE(std::signbit(values.front()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_FALSE(total_less(values[i], values[i])) << i;
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      EXPECT_TRUE(total_less(values[i], values[j])) << i << " " << j;
      EXPECT_FALSE(total_less(values[j], values[i])) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace cw
