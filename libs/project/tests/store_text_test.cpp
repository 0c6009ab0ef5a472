#include "../src/store_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cw/project/numbers.hpp"

namespace cw::project {
namespace {

using json::Value;

// A list of `n` small records with whole and fractional floats.
Value records(std::size_t n) {
  json::Array a;
  for (std::size_t i = 0; i < n; ++i)
    a.emplace_back(json::Object{{"id", Value("z" + std::to_string(i))},
                                {"start", Value(static_cast<double>(i) * 400.0)},
                                {"zoom", Value(1.25 + static_cast<double>(i))},
                                {"on", Value(i % 2 == 0)},
                                {"tags", Value(json::Array{})},
                                {"more", Value(json::Object{})}});
  return Value(std::move(a));
}

// `inner` wrapped in `depth` levels of one-key objects and one-element lists.
Value nested(Value inner, int depth) {
  for (int d = 0; d < depth; ++d)
    inner = d % 2 ? Value(json::Array{Value(-0.0), std::move(inner)})
                  : Value(json::Object{{"k\"é\n" + std::to_string(d), std::move(inner)}, {"n", Value(3.0)}});
  return inner;
}

// The text and the tree as the plain path gives them: every whole float
// made an integer, then the pretty writer.
void expect_same_as_plain(const Value& value, int level, unsigned threads) {
  Value plain = value;
  integerize_whole_floats(plain);
  std::string expected = "prefix";
  json::write_pretty(expected, plain, level);

  Value ours = value;
  std::string out = "prefix";
  EXPECT_TRUE(detail::write_file_pretty(out, ours, level, threads));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ours, plain);
}

TEST(StoreText, WritesWhatThePlainPathWrites) {
  json::Object wide;
  for (int i = 0; i < 300; ++i) wide.push_back("key " + std::to_string(i), records(i % 3));
  const std::vector<Value> values{
      Value(),
      Value(2.0),
      Value(0.1),
      Value(std::pow(2.0, 60)),
      Value("text \"quoted\" \u00e9"),
      Value(json::Array{}),
      Value(json::Object{}),
      records(5),
      records(127),
      records(128),
      records(129),
      records(1000),
      Value(std::move(wide)),
      nested(records(500), 3),
      nested(records(500), 5),
      nested(records(500), 6),
      nested(records(500), 9),
      nested(Value(json::Array{records(300), records(2), records(700)}), 4),
  };
  for (std::size_t i = 0; i < values.size(); ++i)
    for (int level : {0, 1, 3})
      for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << "value " << i << ", level " << level << ", threads " << threads);
        expect_same_as_plain(values[i], level, threads);
      }
}

TEST(StoreText, ANumberThatIsNotFiniteIsTold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Value long_list = records(1000);
  long_list.as_array()[777].as_object().insert("zoom", Value(nan));
  Value in_frame = nested(records(300), 3);  // a number beside the long list
  in_frame.as_object().insert("n", Value(-inf));
  for (Value v : {Value(nan), long_list, nested(long_list, 3), in_frame}) {
    std::string out;
    EXPECT_FALSE(detail::write_file_pretty(out, v, 1, 4));
  }
}

}  // namespace
}  // namespace cw::project
