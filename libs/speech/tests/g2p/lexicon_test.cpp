/*
 * Checks how two JSON dictionaries become one map from written form to phonemes, and which errors
 * come out when they cannot. Most tests hand the JSON texts straight to build_lexicon; the others
 * write us_gold.json and us_silver.json into a temporary folder and go through load_lexicon, which
 * adds the failures of reading files. Gold takes precedence over silver, but only where gold holds
 * a usable reading.
 */
#include "cw/speech/g2p/lexicon.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/testing/files.hpp"

namespace cw::speech {
namespace {

using Expected = std::map<std::string, std::optional<std::string>>;

// One pair of dictionary texts with the lookups to try on the result. A usable value is a
// non-empty string, or an object whose DEFAULT is one; other values are passed over without an
// error.
struct BuildCase {
  std::string name;
  std::string gold;
  std::string silver;
  Expected entries;  // nullopt: the form is not in the lexicon
  std::size_t size;
};

// A gold entry without a usable reading does not hide silver's: with DEFAULT null in gold, "read"
// still gets "ɹˈɛd" from silver.
TEST(Lexicon, BuildsFromBothDictionaries) {
  const std::vector<BuildCase> cases = {
      {"gold wins over silver",
       R"({"word": "gˈOld"})",
       R"({"word": "sˈɪlvɚ", "only": "ˈOnli"})",
       {{"word", "gˈOld"}, {"only", "ˈOnli"}},
       2},
      {"a later member wins", R"({"w": "one", "x": "x", "w": "two"})", "{}", {{"w", "two"}, {"x", "x"}}, 2},
      {"the key keeps its case",
       R"({"US": "jˌuˈɛs", "us": "ʌs"})",
       "{}",
       {{"US", "jˌuˈɛs"}, {"us", "ʌs"}},
       2},
      {"DEFAULT null adds nothing",
       R"({"read": {"DEFAULT": null, "VERB": "ɹˈid"}})",
       "{}",
       {{"read", std::nullopt}},
       0},
      {"DEFAULT null leaves silver's reading",
       R"({"read": {"DEFAULT": null, "VERB": "ɹˈid"}})",
       R"({"read": "ɹˈɛd"})",
       {{"read", "ɹˈɛd"}},
       1},
      {"DEFAULT text whatever the others hold",
       R"({"lead": {"NOUN": "lˈɛd", "DEFAULT": "lˈid", "VERB": [1, {"a": null}]}})",
       "{}",
       {{"lead", "lˈid"}},
       1},
      {"unusable values",
       R"({"e": "", "n": 1, "f": 0.5, "a": ["x"], "t": true, "z": null, "o": {"VERB": "x"},
          "d": {"DEFAULT": ""}, "k": {"DEFAULT": 3}})",
       R"({"s": "sˈɪlvɚ"})",
       {{"e", std::nullopt}, {"n", std::nullopt}, {"a", std::nullopt}, {"o", std::nullopt}, {"s", "sˈɪlvɚ"}},
       1},
      // Downloaded input: keys and values are only text in the map.
      {"any key is only text",
       R"({"%s%n{}": "x", "../../etc/passwd": "y", "": "z", "a\"b\u00e9": "w"})",
       "{}",
       {{"%s%n{}", "x"}, {"../../etc/passwd", "y"}, {"", "z"}, {"a\"b\xC3\xA9", "w"}},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lexicon = build_lexicon(c.gold, c.silver);
    ASSERT_TRUE(lexicon) << lexicon.error().with_causes();
    // Catches entries that the lookups do not name. "unusable values" looks up five forms, but a
    // size of 1 also proves that f, t, z, d and k added nothing.
    EXPECT_EQ(lexicon->size(), c.size);
    for (const auto& [form, phonemes] : c.entries) {
      // Turned into an optional string so that a missing form and a wrong reading are compared in
      // the same way.
      const auto found = lexicon->find(form);
      EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, phonemes) << form;
    }
  }
}

// The column counts the bytes read when the error is found. An array is refused before its bracket
// is consumed, hence column 0, or 2 after two spaces, while null is read whole first and gives 4.
// In the trailing comma case the closing brace is the 11th byte.
TEST(Lexicon, TextThatIsNotAnObjectFailsWithTheReadersMessage) {
  struct Case {
    std::string gold;
    std::string silver;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"{}", R"(["a", "b"])", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"(  ["a"])", "{}", "invalid type: sequence, expected a map at line 1 column 2"},
      {"null", "{}", "invalid type: null, expected a map at line 1 column 4"},
      {"{}", "", "EOF while parsing a value at line 1 column 0"},
      {R"({"a": "x",})", "{}", "trailing comma at line 1 column 11"},
      {R"({"a": "x"} {})", "{}", "trailing characters at line 1 column 12"},
      {R"({"a": [1, 2})", "{}", "expected `,` or `]` at line 1 column 12"},
      {R"({"a": "\xFF"})", "{}", "invalid escape at line 1 column 9"},
      {"{\"a\": \"\xFF\"}", "{}", "invalid unicode code point at line 1 column 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gold + " | " + c.silver);
    auto lexicon = build_lexicon(c.gold, c.silver);
    ASSERT_FALSE(lexicon);
    EXPECT_EQ(lexicon.error().with_causes(), c.error);
    // The parser's message is the error's own text, with nothing nested below it.
    EXPECT_TRUE(lexicon.error().causes.empty());
  }
}

TEST(Lexicon, LoadsBothFilesOfTheFolder) {
  testing::TempFolder folder;
  ASSERT_TRUE(write_file_atomic(folder / "us_gold.json", R"({"word": "gˈOld"})"));
  ASSERT_TRUE(write_file_atomic(folder / "us_silver.json", R"({"word": "sˈɪlvɚ", "only": "ˈOnli"})"));
  auto lexicon = load_lexicon(folder.path());
  ASSERT_TRUE(lexicon) << lexicon.error().with_causes();
  // Gold's reading also shows that the two files were not swapped, since silver holds a different
  // one for "word".
  EXPECT_EQ(*lexicon->find("word"), "gˈOld");
  EXPECT_EQ(*lexicon->find("only"), "ˈOnli");
}

// Errors in reading a file name that file and keep the reason as a cause. Errors in its JSON pass
// through as build_lexicon reports them, without a file name. Bytes that are not UTF-8 count as a
// reading error here, whereas the same kind of fault given to build_lexicon directly is a parser
// message with a column.
TEST(Lexicon, UnreadableFilesNameTheFileOverTheCause) {
  struct Case {
    std::string name;
    std::optional<std::string> gold;  // nullopt: no file
    std::optional<std::string> silver;
    SpeechError error;
  };
  const std::vector<Case> cases = {
      {"no gold", std::nullopt, "{}", {"reading us_gold.json", {"No such file or directory (os error 2)"}}},
      {"no silver",
       "{}",
       std::nullopt,
       {"reading us_silver.json", {"No such file or directory (os error 2)"}}},
      {"gold not UTF-8",
       "{\"a\": \"\xC3\"}",
       "{}",
       {"reading us_gold.json", {"stream did not contain valid UTF-8"}}},
      {"silver not UTF-8", "{}", "\xFF", {"reading us_silver.json", {"stream did not contain valid UTF-8"}}},
      {"silver not an object", "{}", "[]", {"invalid type: sequence, expected a map at line 1 column 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    // A case without text leaves the file unwritten, which is how the missing file is produced.
    if (c.gold) {
      ASSERT_TRUE(write_file_atomic(folder / "us_gold.json", *c.gold));
    }
    if (c.silver) {
      ASSERT_TRUE(write_file_atomic(folder / "us_silver.json", *c.silver));
    }
    auto lexicon = load_lexicon(folder.path());
    ASSERT_FALSE(lexicon);
    // Text and causes are compared apart, so a reason that moved from one into the other would be
    // noticed.
    EXPECT_EQ(lexicon.error().text, c.error.text);
    EXPECT_EQ(lexicon.error().causes, c.error.causes);
  }
}

TEST(Lexicon, ReadsLongKeysAndLargeDictionaries) {
  const std::string long_key(100'000, 'k');
  std::string text = "{\"" + long_key + "\": \"lˈɔŋ\"";
  for (int i = 0; i < 200'000; ++i)
    text += ", \"w" + std::to_string(i) + "\": {\"DEFAULT\": \"p" + std::to_string(i) + "\"}";
  text += "}";
  auto lexicon = build_lexicon(text, "{}");
  ASSERT_TRUE(lexicon) << lexicon.error().with_causes();
  // 200,000 numbered words and the long key. The numbering starts at 0, so "w199999" is the last
  // member of the text.
  EXPECT_EQ(lexicon->size(), 200'001u);
  EXPECT_EQ(*lexicon->find(long_key), "lˈɔŋ");
  EXPECT_EQ(*lexicon->find("w199999"), "p199999");
}

}  // namespace
}  // namespace cw::speech
