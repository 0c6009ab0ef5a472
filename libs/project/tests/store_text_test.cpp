#include "../src/store_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// How deep a value nests: a scalar 0, a container one more than its deepest entry.
int depth_of(const Value& v) {
  int deepest = 0;
  if (v.is_array())
    for (const Value& e : v.as_array()) deepest = std::max(deepest, depth_of(e) + 1);
  else if (v.is_object())
    for (const auto& [key, e] : v.as_object()) deepest = std::max(deepest, depth_of(e) + 1);
  return v.is_array() || v.is_object() ? std::max(deepest, 1) : 0;
}

// The text and the tree as the plain path gives them: every whole float
// made an integer, then the pretty writer; and the text's depth with the
// `level` containers around it.
void expect_same_as_plain(const Value& value, int level, unsigned threads) {
  Value plain = value;
  integerize_whole_floats(plain);
  std::string expected = "prefix";
  json::write_pretty(expected, plain, level);

  Value ours = value;
  std::string out = "prefix";
  const FileReady ready = detail::write_file_pretty(out, ours, level, threads);
  EXPECT_TRUE(ready.finite);
  EXPECT_EQ(ready.depth, level + depth_of(value));
  EXPECT_EQ(out, expected);
  // The bounds made without writing: never short of the text nor past it,
  // as deep.
  const detail::TextBound bound = detail::pretty_text_bound(value, level);
  EXPECT_GE(bound.most_bytes, expected.size() - 6);
  EXPECT_LE(bound.least_bytes, expected.size() - 6);
  EXPECT_EQ(bound.depth, ready.depth);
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
      Value(std::string("\x01\"\\\n\x1f", 5)),
      Value(-2.2250738585072014e-308),
      Value(-0.000012345678901234567),
      Value(-1.2345678901234567e16),
      Value(json::Array{Value(std::numeric_limits<std::int64_t>::min()),
                        Value(std::numeric_limits<std::uint64_t>::max()), Value(-1.0 / 3)}),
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
    EXPECT_FALSE(detail::write_file_pretty(out, v, 1, 4).finite);
  }
}

}  // namespace
}  // namespace cw::project
