/*
 * Checks two operations on JSON values: integerize_whole_floats, which rewrites a value in place,
 * and all_finite, which looks through a value and answers yes or no. Single numbers pin the range
 * limits first, then nested objects and arrays show that both reach values at any depth used here.
 * Text that merely looks like a number must not count as one in either.
 */
#include "cw/project/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace cw::project {
namespace {

using json::Array;
using json::Kind;
using json::Object;
using json::Value;

// From 2^53 upwards a double can no longer hold every integer: 2^53 + 1 rounds back to 2^53. That
// makes 2^53 - 1 the largest magnitude converted, and 2^53 itself stays a float.
constexpr double two_pow_53 = 9007199254740992.0;

TEST(IntegerizeWholeFloats, TurnsWholeFloatsBelowTwoPow53IntoIntegers) {
  struct Case {
    double input;
    Value expected;
  };
  const std::vector<Case> cases = {
      {48.0, Value(std::uint64_t{48})},
      {0.0, Value(std::uint64_t{0})},
      {-0.0, Value(std::uint64_t{0})},
      {-3.0, Value(std::int64_t{-3})},
      {two_pow_53 - 1, Value(std::uint64_t{9007199254740991})},
      {-(two_pow_53 - 1), Value(std::int64_t{-9007199254740991})},
      {0.5, Value(0.5)},
      {-1920.25, Value(-1920.25)},
      {two_pow_53, Value(two_pow_53)},
      {-two_pow_53, Value(-two_pow_53)},
      {1e300, Value(1e300)},
      {std::numeric_limits<double>::infinity(), Value(std::numeric_limits<double>::infinity())},
  };
  for (const auto& c : cases) {
    Value v(c.input);
    integerize_whole_floats(v);
    EXPECT_EQ(v, c.expected) << c.input;
  }

  // NaN is unequal to itself, so it can't sit in the table above; its kind and isnan are checked
  // instead.
  Value nan(std::numeric_limits<double>::quiet_NaN());
  integerize_whole_floats(nan);
  ASSERT_EQ(nan.kind(), Kind::Float);
  EXPECT_TRUE(std::isnan(nan.as_float()));
}

TEST(IntegerizeWholeFloats, ReachesEveryLevelAndKeepsEverythingElse) {
  Value v(Object{
      {"size", Value(48.0)},
      {"items", Value(Array{Value(1.0), Value(Object{{"x", Value(2.5)}, {"y", Value(-7.0)}}),
                            Value(Array{Value(3.0)})})},
      {"label", Value("4.0")},
      {"none", Value(nullptr)},
      {"on", Value(true)},
      {"count", Value(5)},
  });
  const Value expected(Object{
      {"size", Value(48)},
      {"items",
       Value(Array{Value(1), Value(Object{{"x", Value(2.5)}, {"y", Value(-7)}}), Value(Array{Value(3)})})},
      {"label", Value("4.0")},
      {"none", Value(nullptr)},
      {"on", Value(true)},
      {"count", Value(5)},
  });
  integerize_whole_floats(v);
  EXPECT_EQ(v, expected);
  // Converting in place must not move members, so the first and last keys are checked at their
  // original positions.
  EXPECT_EQ(v.as_object().at_index(0).first, "size");
  EXPECT_EQ(v.as_object().at_index(5).first, "count");
}

TEST(AllFinite, FindsNonFiniteFloatsAnywhere) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The text "NaN" is a string, not a float, so it does not make the value non-finite.
  EXPECT_TRUE(
      all_finite(Value(Object{{"a", Value(Array{Value(1.5), Value("NaN")})}, {"b", Value(nullptr)}})));
  EXPECT_TRUE(all_finite(Value(Array{})));
  EXPECT_TRUE(all_finite(Value(std::numeric_limits<double>::max())));
  EXPECT_FALSE(all_finite(Value(nan)));
  EXPECT_FALSE(all_finite(Value(-inf)));
  // One infinite leaf, here inside an object in an array in an object, is enough to fail the whole
  // value.
  EXPECT_FALSE(
      all_finite(Value(Object{{"a", Value(Array{Value(1.0), Value(Object{{"deep", Value(inf)}})})}})));
  EXPECT_FALSE(all_finite(Value(Array{Value(0), Value(Array{Value(nan)})})));
}

}  // namespace
}  // namespace cw::project
