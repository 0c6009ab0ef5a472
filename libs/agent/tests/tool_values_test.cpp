/*
 * Checks three helpers on plain values: one trims a setting path, one pulls the numbers out of a
 * JSON list, one rounds milliseconds to tenths. Each test walks a table of inputs and expected
 * results and prints the row's input or name when it fails. The helpers share no state, so the
 * rows are independent and can be reordered or extended freely.
 */
#include "cw/agent/tool_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace cw::agent {
namespace {

// The prefix counts only with its closing slash, so "/config" stays whole. "/config//config/x"
// first becomes "/config/x" and then "x".
TEST(StripConfigPrefix, RemovesEveryLeadingConfigPrefixAndNothingElse) {
  struct Case {
    std::string_view pointer;
    std::string_view setting;
  };
  const Case cases[] = {
      {"/config/audio/volume", "audio/volume"},
      {"/config//config/x", "x"},
      {"/config/config/x", "config/x"},  // what is left no longer starts with a slash
      {"/config", "/config"},
      {"/config/", ""},
      {"/scenes/0/zooms/1", "/scenes/0/zooms/1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string_view setting = strip_config_prefix(c.pointer);
    EXPECT_EQ(setting, c.setting) << c.pointer;
    // A view into the pointer's own text: its tail.
    EXPECT_EQ(setting.data() + setting.size(), c.pointer.data() + c.pointer.size()) << c.pointer;
  }
}

TEST(NumbersFromValues, KeepsOnlyJsonNumbersInOrder) {
  struct Case {
    const char* name;
    std::string_view values;
    std::vector<double> numbers;
  };
  const Case cases[] = {
      {"mixed", R"([1, "2", 3.5, null, -4, true])", {1.0, 3.5, -4.0}},
      {"empty", "[]", {}},
      {"no numbers", R"(["3", [1], {"a": 1}, false, null])", {}},
      // Above 2^53 integers come back as the nearest double (ties to even).
      {"2^53 + 1", "[9007199254740993]", {9007199254740992.0}},
      {"2^53 + 3", "[9007199254740995]", {9007199254740996.0}},
      {"-(2^53 + 1)", "[-9007199254740993]", {-9007199254740992.0}},
      {"largest unsigned", "[18446744073709551615]", {18446744073709551616.0}},
      {"floats unchanged", "[0.1, -0.0, 1e300]", {0.1, -0.0, 1e300}},
  };
  for (const Case& c : cases) {
    auto parsed = json::parse(c.values);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(numbers_from_values(parsed->as_array()), c.numbers) << c.name;
  }
}

// The summaries write these as they come: -0.0 would reach the model as "-0.0".
TEST(RoundTenths, HalvesAwayFromZeroAndNoNegativeZero) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double ms;
    std::string_view text;
  };
  const Case cases[] = {
      {1234.25, "1234.3"}, {-1234.25, "-1234.3"}, {0.04, "0.0"}, {-0.04, "0.0"},
      {-0.0, "0.0"},       {-0.05, "-0.1"},       {inf, "null"}, {std::nan(""), "null"},
  };
  for (const Case& c : cases) {
    std::string text;
    // Comparing the written text tells -0.0 from 0.0, which == treats as equal, and lets the NaN
    // row match, since NaN never equals itself. Infinity and NaN pass through the rounding and are
    // written as null.
    json::write_float(text, round_tenths(c.ms));
    EXPECT_EQ(text, c.text) << c.ms;
  }
}

}  // namespace
}  // namespace cw::agent
