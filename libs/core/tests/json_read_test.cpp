/*
 * Checks the JSON reader from several sides: the values it builds, the message and position of its
 * errors, and its behaviour on damaged input. Two ways of reading are compared. parse() turns a
 * whole text into a Value, while TextReader is driven step by step: the caller enters a container,
 * asks for the next key or element, reads or skips that value, and calls finish() at the end. Both
 * must give the same values and errors for the same text. The last part covers Value and Object
 * themselves, with their copies, edits and accessors.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "cw/core/json.hpp"

namespace cw::json {
namespace {

// Reduces a parse to one string, so that tables can compare success and failure alike.
std::string error_text(std::string_view text) {
  auto r = parse(text);
  return r ? std::string("ok") : r.error().to_string();
}

// ---- Values -------------------------------------------------------------------

TEST(JsonRead, NumbersTakeTheKindOfTheirForm) {
  // A number without point or exponent stays an integer while it fits 64 bits and becomes a float
  // beyond that. 18446744073709551615 is the largest unsigned value; one more is read as a float.
  // `-0` is the unsigned 0, but `-0.0` is a float that keeps its sign.
  struct Case {
    const char* text;
    Value expected;
  } cases[] = {
      {"0", Value(0u)},
      {"-0", Value(0u)},
      {"42", Value(42u)},
      {"-3", Value(-3)},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"3.0", Value(3.0)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"-2.5e-3", Value(-0.0025)},
      {"-0.0", Value(-0.0)},
      {"0.1", Value(0.1)},
      {"0.30000000000000004", Value(0.1 + 0.2)},
      {"9007199254740993.0", Value(9007199254740992.0)},
      {"1.7976931348623157e308", Value(DBL_MAX)},
      {"2.2250738585072014e-308", Value(DBL_MIN)},
      {"4.9406564584124654e-324", Value(std::numeric_limits<double>::denorm_min())},
      {"123456789012345678901234567890", Value(1.2345678901234568e29)},
      {"0.000000000000000000000000000000123", Value(1.23e-31)},
      {"1e-400", Value(0.0)},
      {"-1e-99999999999", Value(-0.0)},
      {"0e99999999999", Value(0.0)},
      {"-0.0e-25", Value(-0.0)},
      {"0e25", Value(0.0)},
      // Runs of digits that end at, before and beyond eight and nineteen.
      {"12345678", Value(12345678u)},
      {"123456789", Value(123456789u)},
      {"1234567890123456789", Value(1234567890123456789u)},
      {"12345678901234567890", Value(12345678901234567890u)},
      {"99999999999999999999", Value(1e20)},
      {"1234567.12345678", Value(1234567.12345678)},
      {"0.00000001234567891234567", Value(1.234567891234567e-8)},
  };
  for (const Case& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
    // Kinds are compared first, so that `3.0` read as an integer is reported as a wrong kind.
    EXPECT_EQ(r->kind(), c.expected.kind()) << c.text;
    EXPECT_EQ(*r, c.expected) << c.text;
    if (r->kind() == Kind::Float) {
      // 0.0 and -0.0 compare equal as doubles, so the sign is checked by itself. `-1e-99999999999`
      // is too small for a double and must come out as -0.0.
      EXPECT_EQ(std::signbit(r->as_float()), std::signbit(c.expected.as_float())) << c.text;
    }
  }
}

// Every float reads as the nearest double, as from_chars gives it: texts of
// up to nineteen digits at many magnitudes, cut short or carried beyond the
// shortest form, and exact halfway cases between two doubles.
TEST(JsonRead, FloatsReadAsTheNearestDouble) {
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937_64 rng(99);
  std::vector<std::string> texts = {"9007199254740993.0",
                                    "9007199254740995.0",
                                    "1.00000000000000011102230246251565",
                                    "4503599627370497.5",
                                    "0.1000000000000000055511151231257827",
                                    "18014398509481985.0",
                                    "123456789012345678.9e-5"};
  for (int i = 0; i < 20000; ++i) {
    // A fraction from 1 up to 2 is scaled by a power of two, which spreads the values evenly over
    // magnitudes instead of crowding them near the top.
    double d = std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng),
                          std::uniform_int_distribution<int>(-100, 160)(rng));
    char buf[64];
    int digits = std::uniform_int_distribution<int>(1, 19)(rng);
    // In scientific form the precision counts the digits after the point, so `digits - 1` gives
    // `digits` in all.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, digits - 1);
    texts.emplace_back(buf, r.ptr);
    // The buffer is large enough: values stay below 2^161, which has 49 digits, and the point and
    // at most five decimals make 55 characters.
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, digits % 6);
    texts.emplace_back(buf, r.ptr);
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    r = std::to_chars(buf, buf + sizeof buf, d);
    texts.emplace_back(buf, r.ptr);
  }
  // Halfway between two doubles above 2^53, and a unit to either side:
  // as a float text and with its trailing zeros moved into the exponent.
  for (int i = 0; i < 2000; ++i) {
    const int e = std::uniform_int_distribution<int>(53, 63)(rng);
    // Doubles from 2^e up to 2^(e+1) are 2^(e-52) apart, so half a step is 2^(e-53). For e = 53
    // the step is 2 and the half is 1, which makes 9007199254740993 a halfway case. With e at most
    // 63, the numbers still fit 64 bits.
    const auto low =
        static_cast<std::uint64_t>(std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), e));
    const std::uint64_t half = std::uint64_t{1} << (e - 53);
    for (std::uint64_t n : {low + half - 1, low + half, low + half + 1}) {
      std::string digits = std::to_string(n);
      texts.push_back(digits + ".0");
      int zeros = 0;
      // The zeros taken off are counted into the exponent: 1200 becomes `12e2`, the same value in
      // another form. One digit is kept in any case.
      while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++zeros;
      }
      texts.push_back(digits + "e" + std::to_string(zeros));
    }
  }
  for (const std::string& text : texts) {
    // from_chars is the reference here. It rounds correctly, so the two results must match exactly
    // and no tolerance is used.
    double want = 0;
    std::from_chars(text.data(), text.data() + text.size(), want);
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    ASSERT_TRUE(v->is_number()) << text;
    // as_number is used because a fixed text with no decimals has no point and may be read as an
    // integer.
    EXPECT_EQ(v->as_number(), want) << text;
  }
}

TEST(JsonRead, StringsDecodeEscapesAndKeepUtf8) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"("")", ""},
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5\"",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5"},
      {"\"a long text that is longer than eight bytes, with an \\n escape far in\"",
       "a long text that is longer than eight bytes, with an \n escape far in"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
    ASSERT_TRUE(r->is_string());
    EXPECT_EQ(r->as_string(), c.expected) << c.text;
  }
}

// Containers are sized by those read before them at the same place; the
// values must not depend on how far that guess is off, and no container may
// keep much more room than it holds.
void expect_tight(const Value& v) {
  if (v.is_array()) {
    // An array of 10 elements may have room for 24, and an empty one for 4. The check then goes
    // down into the elements, so nested arrays are held to the same bound.
    EXPECT_LE(v.as_array().capacity(), 2 * v.as_array().size() + 4) << to_compact(v);
    for (const Value& e : v.as_array()) expect_tight(e);
  } else if (v.is_object()) {
    for (const auto& [key, e] : v.as_object()) expect_tight(e);
  }
}

TEST(JsonRead, SiblingsOfEverySizeReadTheSame) {
  std::string many = "[";
  // The last number is followed by the closing bracket instead of a comma, which gives
  // `[0,1,...,299]`.
  for (int i = 0; i < 300; ++i) many += std::to_string(i) + (i + 1 < 300 ? "," : "]");
  // Sizes jump at the same place, for example 300, 1, 300 and 0 elements, so a guess taken from a
  // sibling is far off in both directions.
  const std::string texts[] = {
      "[[1,2,3],[4],[5,6,7,8,9,10],[],[11,12]]",
      "[" + many + ",[1]," + many + ",[]]",
      "{\"a\":" + many + ",\"b\":{\"a\":[1],\"c\":" + many + "},\"a2\":[[2]]}",
      "[{\"k\":[1,2]},{\"k\":[]},{\"k\":[1,2,3,4,5,6,7,8,9]},{\"k\":\"text\"},{\"k\":{\"k\":[1]}}]",
      "[{\"a\":1,\"b\":2,\"c\":3},{\"a\":1},{},{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5}]",
      "[{\"a\":1,\"a\":2,\"b\":[3]},{\"a\":[1,2,3,4],\"a\":[5]},{\"\":[1,2],\"\":[]}]",
      "[[[1,2],[3,4]],[[5]],[[6,7,8],[9],[]],[[[10]]]]",
  };
  // The output equals the input except in the row with repeated keys, where the later value stays
  // and the earlier one is dropped.
  const std::string expected[] = {
      texts[0], texts[1], texts[2], texts[3], texts[4], "[{\"a\":2,\"b\":[3]},{\"a\":[5]},{\"\":[]}]",
      texts[6],
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    auto v = parse(texts[i]);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(to_compact(*v), expected[i]);
    expect_tight(*v);
  }
}

TEST(JsonRead, RepeatedKeyKeepsLaterValueAtFirstPlace) {
  auto r = parse(R"({"a": 1, "b": 2, "a": {"x": null}, "c": [true, false]})");
  ASSERT_TRUE(r);
  const Object& o = r->as_object();
  // Four pairs were read, but the second `a` only gives its value to the first one's entry.
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.at_index(0).first, "a");
  EXPECT_EQ(o.at_index(0).second, Value(Object{{"x", nullptr}}));
  EXPECT_EQ(o.at_index(1).first, "b");
  EXPECT_EQ(o.at_index(2).first, "c");
  EXPECT_EQ(o.at_index(2).second, Value(Array{true, false}));
}

TEST(JsonRead, RepeatedKeysInLargeObject) {
  // Enough keys to go past the linear search, each given twice.
  std::string text = "{";
  // The second round repeats the keys with values 1000 higher: `k5` is first 5 and then 1005, and
  // 1005 must remain.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      // Only the opening brace is there before the first pair, so this puts a comma before each
      // later one.
      if (text.size() > 1) text += ',';
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i + round * 1000);
    }
  }
  text += '}';
  auto r = parse(text);
  ASSERT_TRUE(r);
  const Object& o = r->as_object();
  ASSERT_EQ(o.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(o.at_index(i).first, "k" + std::to_string(i));
    EXPECT_EQ(o.at_index(i).second, Value(i + 1000));
  }
}

// ---- Syntax errors ------------------------------------------------------------

TEST(JsonRead, SyntaxErrorsWithPositions) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e-", "EOF while parsing a value at line 1 column 3"},
      {"tr", "EOF while parsing a value at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul!", "expected ident at line 1 column 4"},
      {"[true, fals]", "expected ident at line 1 column 12"},
      {"x", "expected value at line 1 column 1"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e308000", "number out of range at line 1 column 11"},
      {"1e9999999999", "number out of range at line 1 column 12"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"line\nbreak\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"{\"a\": 1, 2: 3}", "key must be a string at line 1 column 10"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"[1, 2, ]", "trailing comma at line 1 column 8"},
      {"{\"a\": 1,\n}", "trailing comma at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"{\n  \"a\": [\n    1,\n    tru\n  ]\n}", "expected ident at line 5 column 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.text), c.expected) << "text: " << c.text;
}

TEST(JsonRead, NestingLimit) {
  // For example, 3 gives `[[[]]]`.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse(nested(127)));
  // Each level is one byte here, so the bracket that goes over the limit stands at column 128.
  EXPECT_EQ(error_text(nested(128)), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // One level is the five bytes `{"a":`. After 127 of them come 635 bytes, and the next brace is
  // byte 636.
  EXPECT_EQ(error_text(objects), "recursion limit exceeded at line 1 column 636");
  // Far deeper than the limit: an error, not a stack overflow.
  EXPECT_EQ(error_text(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  EXPECT_FALSE(parse(deep_objects));
}

// Invalid UTF-8 in a text is an error at its closing quote, whatever the kind
// of fault; the reader never reads past the end of the text.
TEST(JsonRead, InvalidUtf8) {
  const char* bad[] = {
      "\xC3",              // lead byte without continuation
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF8\x88\x80\x80",  // five-byte form
      "ok \xE2\x82",       // cut short
      "\xFE\xFF",
  };
  for (const char* b : bad) {
    std::string text = std::string("\"") + b + "\"";
    // The text ends with its closing quote, so its size is the column of that quote: one bad byte
    // between two quotes gives column 3.
    EXPECT_EQ(error_text(text), "invalid unicode code point at line 1 column " + std::to_string(text.size()))
        << text;
    // As a key, too.
    std::string key = "{" + text + ": 1}";
    // The brace before the key moves the quote one column on.
    EXPECT_EQ(error_text(key),
              "invalid unicode code point at line 1 column " + std::to_string(text.size() + 1));
  }
  // Cut short at the end of the text: the string is unterminated.
  EXPECT_EQ(error_text("\"\xE2\x82"), "EOF while parsing a string at line 1 column 3");
  // Invalid bytes outside strings are unexpected characters.
  EXPECT_EQ(error_text("\xFF"), "expected value at line 1 column 1");
  // `[1]` takes three bytes, so the first byte of the accented letter is at column 4.
  EXPECT_EQ(error_text("[1]\xC3\xA9"), "trailing characters at line 1 column 4");
}

// ---- Bad input never crashes ----------------------------------------------------

const char* sample_document = R"({
  "version": "4.0.0",
  "id": "7f1c2a",
  "name": "Caf\u00e9 d\u00e9mo \"one\"",
  "createdAt": "2024-03-01T10:00:00Z",
  "config": {"fps": 60, "scale": 1.5, "muted": false, "tags": [], "extra": {}},
  "scenes": [
    {"id": "s1", "zooms": [{"start": 0.25, "end": 3.75, "amount": 2.0, "center": [0.5, -0.125]}],
     "slices": [{"from": 0, "to": 18446744073709551615, "speed": -1e-3}], "note": null},
    {"id": "s2", "zooms": [], "text": "tab\there \ud83c\udfac"}
  ]
})";

TEST(JsonRead, EveryTruncationIsAnError) {
  // The document mixes nested containers, escapes, a surrogate pair, large and negative numbers
  // and literals, so the cuts fall into many different states of the reader.
  std::string doc = sample_document;
  ASSERT_TRUE(parse(doc));
  for (std::size_t n = 0; n < doc.size() - 1; ++n) {
    auto r = parse(std::string_view(doc).substr(0, n));
    // Only a prefix that ends inside white space after the root could parse; none does here.
    ASSERT_FALSE(r) << n;
    EXPECT_GE(r.error().line, 1u);
    EXPECT_NE(r.error().message, "");
  }
}

TEST(JsonRead, BinaryBytesNeverCrash) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    // The lengths run from 0 to 63 and then start again, so the empty text is tried too.
    std::string text(static_cast<std::size_t>(round % 64), '\0');
    for (char& c : text) c = static_cast<char>(byte(rng));
    // Random bytes on their own tend to fail at the first one. An open string in front of them in
    // odd rounds leads the reader into its checks for UTF-8, escapes and control characters.
    if (round % 2) text = "[\"" + text;
    auto r = parse(text);
    // Either outcome is allowed, since a short random text can happen to be valid. Only an error
    // has to carry a line.
    if (!r) {
      EXPECT_GE(r.error().line, 1u);
    }
  }
}

// Mutated documents: each gives a value or an error with a position; a value
// that comes out is written and read back unchanged, and the pull reader's
// parse_value agrees with parse().
TEST(JsonRead, RandomMutationsGiveValueOrPositionedError) {
  const std::string doc = sample_document;
  // These bytes suit the grammar: punctuation, white space, digits and the letters of the
  // literals, together with a control character and bytes that are valid UTF-8 only in the right
  // order.
  const char alphabet[] = "{}[]\",:\\ \n\t0123456789.-+eEtrufalsn\x01\x7F\xC3\xA9\xFF";
  std::mt19937 rng(20240301);
  int values = 0;
  int errors = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text = doc;
    int edits = 1 + static_cast<int>(rng() % 4);
    // A cut at position 0 can leave the text empty. The loop then stops, since the remainder by
    // its size below would divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = rng() % text.size();
      // The last byte of the array is the terminating zero, which is left out of the choice.
      char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          // erase stops at the end of the text, so a count that reaches past it does no harm.
          text.erase(at, 1 + rng() % 3);
          break;
        case 3:
          text.resize(at);
          break;
      }
    }
    auto r = parse(text);
    TextReader reader(text);
    auto pulled = reader.parse_value();
    // parse() also refuses what follows the root value, but parse_value stops after the value.
    // Only together with finish() do the two cover the same ground, and an earlier error is passed
    // on as it is.
    Result<void> finished = pulled ? reader.finish() : Result<void>(std::unexpected(pulled.error()));
    if (r) {
      ++values;
      ASSERT_TRUE(pulled && finished) << text;
      EXPECT_EQ(*pulled, *r);
      // Writing the value and reading it again must lose nothing, including the kinds of numbers
      // and the order of keys.
      auto back = parse(to_compact(*r));
      ASSERT_TRUE(back) << to_compact(*r);
      EXPECT_EQ(*back, *r);
    } else {
      ++errors;
      EXPECT_GE(r.error().line, 1u) << text;
      EXPECT_LE(r.error().column, text.size());
      EXPECT_FALSE(pulled && finished);
      // Whichever step of the pull reader failed, its message and position must be those of
      // parse().
      EXPECT_EQ(pulled ? finished.error() : pulled.error(), r.error());
    }
  }
  // The mutations reach both outcomes.
  EXPECT_GT(values, 100);
  EXPECT_GT(errors, 1000);
}

// ---- Pull reader ------------------------------------------------------------------

// Reads {"json": any, "meta": {...}} the way a record reader does.
TEST(TextReader, ReadsObjectsKeyByKey) {
  TextReader r(R"( {"json": [1, {"a": 2}], "skip": {"x": [1, 2, {"y": "z"}]}, "meta": null } )");
  // peek passes the leading space and shows the next byte without taking it, so enter_object still
  // finds the brace.
  ASSERT_EQ(r.peek(), '{');
  ASSERT_TRUE(r.enter_object());
  std::string key;
  std::vector<std::string> keys;
  Value json;
  for (;;) {
    // There are three outcomes: an error, false once the closing brace is read, or true with the
    // name in `key`. After true the value must be read or skipped before the next call.
    auto more = r.next_key(key);
    ASSERT_TRUE(more) << more.error().to_string();
    if (!*more) break;
    keys.push_back(key);
    if (key == "json") {
      auto v = r.parse_value();
      ASSERT_TRUE(v);
      json = *v;
    } else if (key == "meta") {
      // The first byte is enough to tell the kind of the value, here `n` for null, before deciding
      // how to read it.
      ASSERT_EQ(r.peek(), 'n');
      ASSERT_TRUE(r.skip_value());
    } else {
      ASSERT_TRUE(r.skip_value());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"json", "skip", "meta"}));
  EXPECT_EQ(json, Value(Array{1, Object{{"a", 2}}}));
  // Only white space may follow the root value; the text ends with a space, which is accepted.
  EXPECT_TRUE(r.finish());
}

TEST(TextReader, ReadsArraysElementByElement) {
  TextReader r("[1, \"two\", [3]]");
  ASSERT_EQ(r.peek(), '[');
  ASSERT_TRUE(r.enter_array());
  std::vector<Value> got;
  for (;;) {
    // Arrays follow the same protocol as objects: true means that a value is waiting and must be
    // taken, and false that the bracket has been read.
    auto more = r.next_element();
    ASSERT_TRUE(more);
    if (!*more) break;
    got.push_back(*r.parse_value());
  }
  EXPECT_EQ(got, (std::vector<Value>{1, "two", Array{3}}));
  EXPECT_TRUE(r.finish());
}

// Drives the reader over a text as a record of `fields` array elements (or
// an object) would, and gives the first error.
std::string pull_error(std::string_view text, int fields) {
  TextReader r(text);
  auto fail = [](const Error& e) { return e.to_string(); };
  int c = r.peek();
  if (c == '[') {
    if (auto e = r.enter_array(); !e) return fail(e.error());
    int taken = 0;
    // The loop stops after `fields` elements without asking for another, as a reader of a fixed
    // record would.
    for (; taken < fields; ++taken) {
      auto more = r.next_element();
      if (!more) return fail(more.error());
      // The array ended early. This helper accepts that, so `[1]` with two fields is ok.
      if (!*more) break;
      if (auto v = r.skip_value(); !v) return fail(v.error());
    }
    // With fewer elements, next_element has already read the closing bracket, so end_array is
    // called only after a full record.
    if (taken == fields) {
      // end_array accepts nothing but the bracket. In `[1, 2, 3]` with two fields it passes the
      // comma and reports the `3` at column 8 as trailing characters; with a bracket after the
      // comma the error is a trailing comma instead.
      if (auto e = r.end_array(); !e) return fail(e.error());
    }
  } else if (c == '{') {
    if (auto e = r.enter_object(); !e) return fail(e.error());
    std::string key;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return fail(more.error());
      if (!*more) break;
      if (auto v = r.parse_value(); !v) return fail(v.error());
    }
  } else {
    return "not a container";
  }
  if (auto e = r.finish(); !e) return fail(e.error());
  return "ok";
}

TEST(TextReader, ContainerErrors) {
  struct Case {
    const char* text;
    // The count matters only for arrays, so the rows with objects leave it at 0.
    int fields;
    const char* expected;
  } cases[] = {
      {"[1, 2]", 2, "ok"},
      {"[1]", 2, "ok"},
      {"[1, 2, 3]", 2, "trailing characters at line 1 column 8"},
      {"[1, 2,]", 2, "trailing comma at line 1 column 7"},
      {"[1, 2, ]", 2, "trailing comma at line 1 column 8"},
      {"[1, 2 3]", 2, "trailing characters at line 1 column 7"},
      {"[1, 2", 2, "EOF while parsing a list at line 1 column 5"},
      {"[1,]", 2, "trailing comma at line 1 column 4"},
      {"[1 2]", 3, "expected `,` or `]` at line 1 column 4"},
      {"[1,", 3, "EOF while parsing a value at line 1 column 3"},
      {"[", 3, "EOF while parsing a list at line 1 column 1"},
      {"[1] 2", 1, "trailing characters at line 1 column 5"},
      {"{\"a\": 1}", 0, "ok"},
      {"{\"a\": 1,}", 0, "trailing comma at line 1 column 9"},
      {"{\"a\": 1 \"b\": 2}", 0, "expected `,` or `}` at line 1 column 9"},
      {"{\"a\" 1}", 0, "expected `:` at line 1 column 6"},
      {"{\"a\"", 0, "EOF while parsing an object at line 1 column 4"},
      {"{\"a\": 1", 0, "EOF while parsing an object at line 1 column 7"},
      {"{\"a\": 1, 2}", 0, "key must be a string at line 1 column 10"},
      {"{2: 1}", 0, "key must be a string at line 1 column 2"},
      {"{\"a\": 1}\n}", 0, "trailing characters at line 2 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(pull_error(c.text, c.fields), c.expected) << c.text;
}

TEST(TextReader, SkippedValuesAreCheckedForSyntax) {
  // Skipping finds faults in the syntax too, but some are worded differently: a comma before the
  // closing bracket is `expected value` here, where parse() calls it a trailing comma.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{\"a\": {\"b\": [1, -2.5e3, \"x\\u0041\", true, null]}}", "ok"},
      {"{\"a\": [1,]}", "expected value at line 1 column 10"},
      {"{\"a\": {\"b\": 1,}}", "key must be a string at line 1 column 15"},
      {"{\"a\": [1 2]}", "expected `,` or `]` at line 1 column 10"},
      {"{\"a\": {\"b\" 1}}", "expected `:` at line 1 column 12"},
      {"{\"a\": [1", "EOF while parsing a list at line 1 column 8"},
      {"{\"a\": -}", "invalid number at line 1 column 8"},
      {"{\"a\": 1.}", "invalid number at line 1 column 9"},
      {"{\"a\": \"\\q\"}", "invalid escape at line 1 column 9"},
      {"{\"a\": nul}", "expected ident at line 1 column 10"},
      {"{\"a\": x}", "expected value at line 1 column 7"},
  };
  for (const Case& c : cases) {
    TextReader r(c.text);
    ASSERT_EQ(r.peek(), '{');
    ASSERT_TRUE(r.enter_object());
    std::string key;
    std::string got = "ok";
    for (;;) {
      auto more = r.next_key(key);
      if (!more) {
        got = more.error().to_string();
        break;
      }
      if (!*more) break;
      // The error of a skipped value comes from skip_value itself, while one between the pairs of
      // the outer object comes from next_key.
      if (auto s = r.skip_value(); !s) {
        got = s.error().to_string();
        break;
      }
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // Skipping is not limited by nesting and uses no recursion.
  const std::string brackets(100000, '[');
  TextReader deep(brackets);
  // All the brackets are read and the error is the end of the text. parse() would have stopped the
  // same text at column 128.
  EXPECT_EQ(deep.skip_value().error().to_string(), "EOF while parsing a list at line 1 column 100000");
}

TEST(TextReader, ErrorPlaces) {
  TextReader r("{\"json\" :\n 1,\"json\": 2}");
  ASSERT_EQ(r.peek(), '{');
  ASSERT_TRUE(r.enter_object());
  std::string key;
  ASSERT_TRUE(*r.next_key(key));
  // The place is just behind the key's closing quote: `{"json"` is seven bytes, and the space and
  // colon after it do not count.
  EXPECT_EQ(r.error_at_key("k").to_string(), "k at line 1 column 7");
  ASSERT_TRUE(r.parse_value());
  // error_here points at the last byte read, the `1` in column 2. error_at_next points one
  // further, at the comma that comes next.
  EXPECT_EQ(r.error_here("here").to_string(), "here at line 2 column 2");
  EXPECT_EQ(r.error_at_next("next").to_string(), "next at line 2 column 3");
  ASSERT_TRUE(*r.next_key(key));
  // A repeated field is reported at its key, before the colon.
  EXPECT_EQ(r.error_at_key("duplicate field `json`").to_string(),
            "duplicate field `json` at line 2 column 9");
  ASSERT_TRUE(r.parse_value());
  ASSERT_FALSE(*r.next_key(key));
  // A field found missing at the end is reported at the closing brace.
  EXPECT_EQ(r.error_here("missing field `meta`").to_string(), "missing field `meta` at line 2 column 13");
  // After the closing brace there is no next byte, so both give the same column.
  EXPECT_EQ(r.error_at_next("x").to_string(), "x at line 2 column 13");
}

TEST(TextReader, NestingCountsContainersEnteredByTheReader) {
  // The text is 128 levels deep: 126 outer arrays, then one that holds an empty one.
  std::string text = std::string(126, '[') + "[[]]" + std::string(126, ']');
  TextReader r(text);
  for (int i = 0; i < 126; ++i) {
    ASSERT_TRUE(r.enter_array());
    ASSERT_TRUE(*r.next_element());
  }
  // One more level fits, the second does not.
  auto v = r.parse_value();
  // Levels entered by hand count towards the limit. parse_value starts at level 127, which is
  // allowed, and fails at the array inside it.
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().to_string(), "recursion limit exceeded at line 1 column 128");

  TextReader r2(text);
  for (int i = 0; i < 127; ++i) {
    ASSERT_EQ(r2.peek(), '[');
    ASSERT_TRUE(r2.enter_array()) << i;
    ASSERT_TRUE(*r2.next_element());
  }
  // Without parse_value the limit is the same: 127 levels were entered, and the next is refused
  // with the same text.
  EXPECT_EQ(r2.enter_array().error().to_string(), "recursion limit exceeded at line 1 column 128");
}

// ---- Value model ----------------------------------------------------------------------

TEST(JsonValue, ObjectEditsKeepOrder) {
  Object o{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  // A known key keeps its place and gets the new value, while a new key such as `e` goes to the
  // end.
  o.insert("b", "two");
  o.insert("e", 5);
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o.at_index(1).first, "b");
  EXPECT_EQ(*o.find("b"), Value("two"));
  // erase closes the gap and keeps the order, leaving b, c, d, e. The second call finds nothing
  // and returns false.
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(o.at_index(0).first, "b");
  EXPECT_TRUE(o.swap_remove("b"));  // the last entry, "e", takes its place
  EXPECT_EQ(o.at_index(0).first, "e");
  EXPECT_EQ(o.at_index(1).first, "c");
  // No other entry has to move here, and e, c remain.
  EXPECT_TRUE(o.swap_remove("d"));  // the last one itself
  EXPECT_EQ(o.size(), 2u);
  EXPECT_FALSE(o.contains("d"));
  Value v(o);
  EXPECT_EQ(*v.get("c"), Value(3));
  // get returns a null pointer for a missing key, and also when the value is not an object, so
  // callers need not check the kind first.
  EXPECT_EQ(v.get("zz"), nullptr);
  EXPECT_EQ(Value(1).get("c"), nullptr);
  // Order is part of an object's identity: its text depends on it.
  EXPECT_NE((Object{{"a", 1}, {"b", 2}}), (Object{{"b", 2}, {"a", 1}}));
  // Integers and floats are different kinds even when equal in value.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(-5).as_number(), -5.0);
  // A signed source that is not negative still gives the unsigned kind. Equality compares kinds,
  // so 7 needs to have one form only.
  EXPECT_EQ(Value::from_int(7).kind(), Kind::UInt);
}

// Every kind, texts on both sides of the length held inside the string.
std::vector<Value> values_of_every_kind() {
  // No two entries are equal, which the comparison of all pairs in the next test relies on. The
  // integer 0 and the float -0.0 count as different because their kinds differ.
  return {nullptr,
          true,
          false,
          0,
          7,
          -7,
          std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::uint64_t>::max(),
          0.5,
          -0.0,
          1e300,
          "",
          "fifteen chars..",
          "sixteen chars...",
          std::string(200, 'x'),
          Array{},
          Array{1, "two", Array{3.0}},
          Object{},
          Object{{"a", 1}, {"b", Object{{"c", std::string(40, 'c')}}}}};
}

TEST(JsonValue, CopiesMovesAndAssignmentsKeepEveryKind) {
  const std::vector<Value> values = values_of_every_kind();
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(to_compact(values[i]));
    const Value& v = values[i];
    Value copy(v);
    EXPECT_EQ(copy, v);
    EXPECT_EQ(copy.kind(), v.kind());
    Value moved(std::move(copy));
    EXPECT_EQ(moved, v);
    Value& same = moved;
    // Assigning a value to itself must keep it whole; code that let go of the old content first
    // would have nothing left to copy.
    moved = same;
    EXPECT_EQ(moved, v);
    // Each kind is assigned over each other kind, once by copy and once by move, so old content is
    // replaced by content of another shape.
    for (std::size_t j = 0; j < values.size(); ++j) {
      Value a = values[j];
      a = v;
      EXPECT_EQ(a, v);
      Value b = values[j];
      b = Value(v);
      EXPECT_EQ(b, v);
      EXPECT_EQ(values[i] == values[j], i == j) << to_compact(values[j]);
    }
  }
  Value text = "a text long enough to live outside the value";
  // as_string gives access to the stored text itself, so the change is seen through the value.
  text.as_string() += ", and longer";
  EXPECT_EQ(text.as_string(), "a text long enough to live outside the value, and longer");
  // NaN is unequal to itself here as well, as it is for plain doubles.
  EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
}

TEST(JsonValue, AValueTakesOneOfItsOwnElements) {
  Value v = Array{Object{{"inner", "a text long enough to live outside the value"}}, 2};
  // The right side lives inside the array that the assignment replaces, so it must be taken out
  // before the array is released.
  v = v.as_array()[0];
  EXPECT_EQ(v, (Object{{"inner", "a text long enough to live outside the value"}}));
  // The same holds for a move: the source belongs to the object that is about to go away.
  v = std::move(v.as_object().at_index(0).second);
  EXPECT_EQ(v, Value("a text long enough to live outside the value"));
  Value w = Object{{"list", Array{1, 2, 3}}};
  w = std::move(*w.get("list"));
  EXPECT_EQ(w, (Array{1, 2, 3}));
}

TEST(JsonValue, AccessorsOfAnotherKindThrow) {
  // This is of the unsigned kind, so even as_int throws. An accessor asks for the exact kind and
  // converts nothing; as_number is the one that takes integers and floats alike.
  const Value number = 1;
  EXPECT_THROW((void)number.as_string(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_int(), std::bad_variant_access);
  EXPECT_THROW((void)Value("1").as_array(), std::bad_variant_access);
  EXPECT_THROW((void)Value(Array{}).as_object(), std::bad_variant_access);
  EXPECT_THROW((void)Value(1.0).as_uint(), std::bad_variant_access);
}

TEST(JsonValue, Describe) {
  struct Case {
    Value v;
    const char* expected;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {-3, "integer `-3`"},
      {std::numeric_limits<std::uint64_t>::max(), "integer `18446744073709551615`"},
      {0.5, "floating point `0.5`"},
      {5.0, "floating point `5.0`"},
      {-0.0, "floating point `-0.0`"},
      {1e21, "floating point `1e21`"},
      {1.5e-7, "floating point `1.5e-7`"},
      {"a", "string \"a\""},
      {"say \"hi\"\\\n\t\x01", "string \"say \\\"hi\\\"\\\\\\n\\t\\u{1}\""},
      {"caf\xC3\xA9", "string \"caf\xC3\xA9\""},
      {Array{1}, "sequence"},
      {Object{}, "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.v), c.expected);
}

TEST(JsonValue, ErrorText) {
  EXPECT_EQ((Error{"missing field `json`", 0, 0}).to_string(), "missing field `json`");
  EXPECT_EQ((Error{"trailing characters", 3, 14}).to_string(), "trailing characters at line 3 column 14");
}

}  // namespace
}  // namespace cw::json
