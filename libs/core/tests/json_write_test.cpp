/*
 * Exercises the JSON writers of cw::json in two ways: exact expected text for chosen values, and
 * round trips through parse() for random ones. One fixed sample value feeds both layout tests and
 * the round-trip test, so a change to it means changing both golden strings as well. The low-level
 * writers append to a string the caller owns, while to_pretty and to_compact return a new one.
 * Random data comes from generators with fixed seeds.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "cw/core/json.hpp"

namespace cw::json {
namespace {

// Gathers the awkward cases in one value: empty and nested containers, a negative zero, UTF-8 in a
// key as well as in values, and control characters. The integers run from the int64 minimum to the
// uint64 maximum, a span that no single 64-bit type covers. Member order matters, because the
// golden texts list the members in this order.
Value sample() {
  return Object{
      {"name", "Caf\xC3\xA9 \"quoted\" back\\slash"},
      {"emptyObject", Object{}},
      {"emptyArray", Array{}},
      {"nested", Object{{"inner", Object{{"deeper", Array{Object{}, Array{}, Array{Array{}}}}}}}},
      {"floats", Array{5.0, 0.5, -2.25, 1e21, 1.5e-7, 100.0, 0.1, -0.0}},
      {"ints",
       Array{-3, 0, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
      {"controls", "\b\f\n\r\t\x01\x1f\x7f/"},
      {"flags", Array{true, false, nullptr}},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE2\x9C\x93"},
  };
}

TEST(JsonWrite, PrettyLayout) {
  // Empty containers stay on one line at any depth, while an array holding only an empty array is
  // still broken over lines. DEL (0x7f), the slash and the UTF-8 bytes are expected unescaped.
  const std::string golden =
      "{\n"
      "  \"name\": \"Caf\xC3\xA9 \\\"quoted\\\" back\\\\slash\",\n"
      "  \"emptyObject\": {},\n"
      "  \"emptyArray\": [],\n"
      "  \"nested\": {\n"
      "    \"inner\": {\n"
      "      \"deeper\": [\n"
      "        {},\n"
      "        [],\n"
      "        [\n"
      "          []\n"
      "        ]\n"
      "      ]\n"
      "    }\n"
      "  },\n"
      "  \"floats\": [\n"
      "    5.0,\n"
      "    0.5,\n"
      "    -2.25,\n"
      "    1e21,\n"
      "    1.5e-7,\n"
      "    100.0,\n"
      "    0.1,\n"
      "    -0.0\n"
      "  ],\n"
      "  \"ints\": [\n"
      "    -3,\n"
      "    0,\n"
      "    18446744073709551615,\n"
      "    -9223372036854775808\n"
      "  ],\n"
      "  \"controls\": \"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\",\n"
      "  \"flags\": [\n"
      "    true,\n"
      "    false,\n"
      "    null\n"
      "  ],\n"
      "  \"\xE6\x97\xA5\xE6\x9C\xAC\": \"\xE2\x9C\x93\"\n"
      "}";
  EXPECT_EQ(to_pretty(sample()), golden);
}

TEST(JsonWrite, CompactLayout) {
  const std::string golden =
      "{\"name\":\"Caf\xC3\xA9 \\\"quoted\\\" back\\\\slash\",\"emptyObject\":{},\"emptyArray\":[],"
      "\"nested\":{\"inner\":{\"deeper\":[{},[],[[]]]}},"
      "\"floats\":[5.0,0.5,-2.25,1e21,1.5e-7,100.0,0.1,-0.0],"
      "\"ints\":[-3,0,18446744073709551615,-9223372036854775808],"
      "\"controls\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\","
      "\"flags\":[true,false,null],\"\xE6\x97\xA5\xE6\x9C\xAC\":\"\xE2\x9C\x93\"}";
  EXPECT_EQ(to_compact(sample()), golden);
}

TEST(JsonWrite, PrettyAtDeeperLevel) {
  std::string out = "x: ";
  // The level indents the lines after the first, not the opening brace, which follows the text
  // already in the string. At level 1 the member sits at 4 spaces, its elements at 6, and the
  // closing brace at 2.
  write_pretty(out, Object{{"a", Array{1, Object{}}}}, 1);
  EXPECT_EQ(out, "x: {\n    \"a\": [\n      1,\n      {}\n    ]\n  }");
  std::string scalar;
  // A scalar has no inner lines, so level 3 adds no indentation.
  write_pretty(scalar, Value("s"), 3);
  EXPECT_EQ(scalar, "\"s\"");
}

// The rows pin both switches to exponent form: 1e15 is written out in full but 1e16 is not, and
// 0.00001 is plain but 0.000001 becomes 1e-6. Whole numbers in plain form keep a ".0", and NaN and
// the infinities become null, as JSON has no number for them.
TEST(JsonWrite, Floats) {
  struct Case {
    double v;
    const char* expected;
  } cases[] = {
      {5.0, "5.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e300, "1e300"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_float(out, c.v);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JsonWrite, FloatsReadBackExactlyAndStayFloats) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 100000; ++i) {
    // Random bits reach every exponent, including subnormals, but also NaN and infinity, which are
    // written as null and could not read back as floats.
    double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    // Also whole numbers of every size.
    if (i % 4 == 0)
      d = std::trunc(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 20));
    std::string text;
    write_float(text, d);
    auto r = parse(text);
    ASSERT_TRUE(r) << text;
    ASSERT_EQ(r->kind(), Kind::Float) << text;
    // Bits are compared because == would accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(r->as_float()), std::bit_cast<std::uint64_t>(d)) << text;
  }
}

TEST(JsonWrite, Strings) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"\"\\", "\"\\\"\\\\\""},
      {std::string("\0\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"\xC3\xA9\xF0\x9F\x8E\xA5", "\"\xC3\xA9\xF0\x9F\x8E\xA5\""},
      {"a/b", "\"a/b\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_string(out, c.text);
    EXPECT_EQ(out, c.expected);
  }
}

// A long text (a JSON text carried in a string) is written a piece at a
// time: escapes on and around the pieces' edges, and after other output.
TEST(JsonWrite, LongStringsWithEscapesAcrossTheirPieces) {
  std::string text;
  // The first matching test wins: index 77 is divisible by both 7 and 11 and gets a quote.
  for (int i = 0; i < 20000; ++i)
    text.push_back(i % 7 == 0    ? '"'
                   : i % 11 == 0 ? '\x01'
                   : i % 13 == 0 ? '\\'
                                 : static_cast<char>('a' + i % 26));
  // These indexes are the last and first positions on either side of 4096 and 8192, so an escape
  // falls on both sides of each.
  for (std::size_t at : {4095u, 4096u, 8191u, 8192u}) text[at] = '\n';
  std::string expected = "prefix\"";
  for (char c : text)
    expected += c == '"'      ? "\\\""
                : c == '\x01' ? "\\u0001"
                : c == '\\'   ? "\\\\"
                : c == '\n'   ? "\\n"
                              : std::string(1, c);
  expected += '"';
  std::string out = "prefix";
  write_string(out, text);
  EXPECT_EQ(out, expected);
  std::string all_escaped(9000, '"'), quoted;
  write_string(quoted, all_escaped);
  // Each quote doubles to two characters and the enclosing pair adds two, so 9000 become 18002.
  EXPECT_EQ(quoted.size(), 2 + 2 * all_escaped.size());
}

// Random values of every kind, nested a few levels.
Value random_value(std::mt19937_64& rng, int depth) {
  // Past depth 3 only picks 0 to 6 remain, none of them a container, which ends the recursion.
  int pick = static_cast<int>(rng() % (depth > 3 ? 7 : 9));
  switch (pick) {
    case 0:
      return nullptr;
    case 1:
      return rng() % 2 == 0;
    case 2:
      return static_cast<std::uint64_t>(rng());
    case 3:
      return Value::from_int(static_cast<std::int64_t>(rng()));
    case 4: {
      double d = std::bit_cast<double>(rng());
      // A non-finite double would be written as null and fail the comparison, so an eighth between
      // 0 and 124.875 replaces it.
      return std::isfinite(d) ? Value(d) : Value(static_cast<double>(rng() % 1000) / 8);
    }
    case 5:
    case 6: {
      std::string s;
      int n = static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) {
        std::uint32_t cp = 0;
        // The ranges give UTF-8 sequences of one to four bytes. The three-byte range starts at
        // 0xE000, above the surrogates, which valid UTF-8 cannot hold.
        switch (rng() % 4) {
          case 0:
            cp = static_cast<std::uint32_t>(rng() % 0x80);
            break;
          case 1:
            cp = 0x80 + static_cast<std::uint32_t>(rng() % 0x780);
            break;
          case 2:
            cp = 0xE000 + static_cast<std::uint32_t>(rng() % 0x2000);
            break;
          case 3:
            cp = 0x10000 + static_cast<std::uint32_t>(rng() % 0x100000);
            break;
        }
        if (cp < 0x80) {
          s += static_cast<char>(cp);
        } else if (cp < 0x800) {
          // For example, 0xE9 gives 0xC3 from its top bits and 0xA9 from its low six.
          s += static_cast<char>(0xC0 | (cp >> 6));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          s += static_cast<char>(0xE0 | (cp >> 12));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          s += static_cast<char>(0xF0 | (cp >> 18));
          s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        }
      }
      return s;
    }
    case 7: {
      Array a;
      int n = static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      Object o;
      int n = static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) o.insert("k" + std::to_string(rng() % 8), random_value(rng, depth + 1));
      return o;
    }
  }
}

TEST(JsonWrite, EverythingWrittenReadsBack) {
  std::mt19937_64 rng(4);
  auto check = [](const Value& v) {
    std::string pretty = to_pretty(v);
    std::string compact = to_compact(v);
    auto p = parse(pretty);
    auto c = parse(compact);
    // These must come before the dereferences below; a failure leaves only the lambda, so the
    // remaining values are still checked.
    ASSERT_TRUE(p) << pretty;
    ASSERT_TRUE(c) << compact;
    EXPECT_EQ(*p, v);
    EXPECT_EQ(*c, v);
    // Byte for byte too (this also tells -0.0 from 0.0).
    EXPECT_EQ(to_compact(*p), compact);
    EXPECT_EQ(to_pretty(*c), pretty);
  };
  check(sample());
  for (int i = 0; i < 2000; ++i) check(random_value(rng, 0));
}

}  // namespace
}  // namespace cw::json
