/*
 * Checks the pieces that turn a video's name, transcript and chapters into a title, a description
 * and tags, and the text file that shows them. Keywords feed the tags, and the description is cut
 * at sentence or word boundaries, with lengths counted in characters and not bytes. The last tests
 * cover tidying a quoted title and collecting the transcript words inside a timeline range.
 */
#include "cw/engine/details.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/core/unicode.hpp"
#include "scene_builders.hpp"

namespace cw::engine {
namespace {

using testing::recording;

// Drains the keyword reader, which hands out one word per next() call and an empty result at the
// end.
std::vector<std::string> all_keywords(std::string_view text) {
  std::vector<std::string> out;
  Keywords k = keywords(text);
  while (auto w = k.next()) out.push_back(*w);
  return out;
}

// A sentence of exactly `chars` characters ending in a full stop.
std::string sentence(std::size_t chars, char letter = 'a') {
  // A space at index 5 and every sixth place after it makes words of five letters, so a cut always
  // has a word boundary close by.
  std::string s;
  while (s.size() + 1 < chars) s += (s.size() % 6 == 5) ? ' ' : letter;
  return s + ".";
}

DetailsInput input(std::string title, std::string text, std::vector<std::string> chapters = {},
                   std::string chapters_text = "") {
  // The fields are filled by position, so this has to keep the order in which DetailsInput
  // declares them.
  return {std::move(title), std::move(text), std::move(chapters), std::move(chapters_text), 0};
}

TEST(Keywords, RunsTrimmedLowerCasedAndFiltered) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // Common words are dropped, and video is treated as one of them. Words under three characters go
  // too, counted in characters: the two-character word after the ideographic comma is dropped
  // although it takes six bytes. Lower-casing does not fold spellings together, so strasse and its
  // form with a sharp s stay two words.
  const std::vector<Case> cases = {
      {"The VIDEO shows C++ and #hashtags, don't it?", {"shows", "c++", "#hashtags"}},
      {"'quoted' -dashed- mp4 2024 12ab", {"quoted", "dashed", "mp4", "12ab"}},
      {"STRASSE Stra\xC3\x9F"
       "e \xC3\x89T\xC3\x89 caf\xC3\xA9",
       {"strasse",
        "stra\xC3\x9F"
        "e",
        "\xC3\xA9t\xC3\xA9", "caf\xC3\xA9"}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x81\xE4\xB8\xAD\xE6\x96\x87",  // 日本語、中文
       {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}},
      {"Ⅻ-th \xD9\xA3\xD9\xA3\xD9\xA3",
       {"ⅻ-th", "\xD9\xA3\xD9\xA3\xD9\xA3"}},  // only ASCII digit runs are numbers
      {"ab it's I'm we're   x", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_keywords(c.text), c.words) << c.text;
}

TEST(ComposeVideoDetails, Titles) {
  EXPECT_EQ(compose_video_details(input("", "")).title, "Untitled");
  // A name made of white space, including the wide ideographic space, counts as empty.
  const auto blank = compose_video_details(input(" \xE3\x80\x80 ", ""));
  EXPECT_EQ(blank.title, "Untitled");
  EXPECT_TRUE(blank.tags.empty());
  EXPECT_FALSE(blank.by_assistant);
  EXPECT_EQ(compose_video_details(input("  My Demo  ", "")).title, "My Demo");
}

TEST(ComposeVideoDetails, Descriptions) {
  const std::string short_text = "  Hello\n\tworld.  Second   line\xE2\x80\x83here.  ";
  EXPECT_EQ(compose_video_details(input("t", short_text)).description, "Hello world. Second line here.");

  // Short sentences: whole ones up to 280 characters.
  std::string many;
  for (int i = 0; i < 10; ++i) many += (many.empty() ? "" : " ") + sentence(50);
  // A sixth sentence would bring the text to 254 + 1 + 50 = 305 characters, over the limit of 280,
  // so it is left out whole.
  const std::string fit = many.substr(0, 50 * 5 + 4);  // five sentences and their spaces: 254
  EXPECT_EQ(compose_video_details(input("t", many)).description, fit);

  // One long first sentence: kept whole up to 320, else cut back to a word.
  const std::string s300 = sentence(300);
  // At 300 characters the first sentence is over 280 but within 320, so it is kept whole and
  // nothing is added after it.
  EXPECT_EQ(compose_video_details(input("t", s300 + " Tail.")).description, s300);
  const std::string s400 = sentence(400);
  const std::string d400 = compose_video_details(input("t", s400)).description;
  // The last space at or before index 279 is at 275, so 275 characters remain and the ellipsis
  // follows without a space.
  EXPECT_EQ(d400, s400.substr(0, s400.rfind(' ', 279)) + "\u2026");
  EXPECT_LE(unicode::scalar_count(d400), 281u);

  // A cut that lands after a comma drops it. Characters, not bytes.
  std::string comma;
  while (unicode::scalar_count(comma) < 270) comma += "\xC3\xA9t\xC3\xA9 ";
  // The loop stops at 272 characters, so this word and its comma end just before 280 and the long
  // run of x crosses the limit. The cut goes back to the space after the comma, and then the comma
  // goes too. Counted in bytes, the limit would fall much earlier, among the accented words.
  comma += "word, " + std::string(200, 'x') + ".";
  const std::string cut = compose_video_details(input("t", comma)).description;
  // The last seven bytes are the four of the word and the three that the ellipsis takes in UTF-8.
  EXPECT_EQ(cut.substr(cut.size() - 7), "word\u2026");
  EXPECT_EQ(cut.find(','), std::string::npos);
}

TEST(ComposeVideoDetails, ChapterListJoinsTheDescription) {
  EXPECT_EQ(compose_video_details(input("t", "Talk.")).description, "Talk.");
  // With no text, the heading comes first and no blank lines are left above it.
  EXPECT_EQ(compose_video_details(input("t", "  ", {}, "00:00 A\n00:30 B")).description,
            "Chapters\n00:00 A\n00:30 B");
  EXPECT_EQ(compose_video_details(input("t", "Talk.", {}, "00:00 A\n")).description,
            "Talk.\n\nChapters\n00:00 A");
  // A blank chapter list adds no heading; the description is still trimmed.
  EXPECT_EQ(append_chapters("  Desc \n", " \n"), "Desc");
}

TEST(ComposeVideoDetails, Tags) {
  // One tag for a word in any case; the name's and chapters' words first.
  const auto d =
      compose_video_details(input("Rust rust RUST tips", "", {"Caf\xC3\xA9 setup", "mp4 in 2024"}));
  EXPECT_EQ(d.tags, (std::vector<std::string>{"rust", "tips", "caf\xC3\xA9", "setup", "mp4"}));

  // Frequent words need three uses and four characters; most frequent first,
  // then first seen.
  const std::string talk =
      "compile the code. code code compile. Linker linker linker linker. fix fix fix. compile code";
  // Code and linker are both used four times, and code was seen first, so it leads. Compile is the
  // first word seen of the three but has only three uses. Fix also has three, but is too short to
  // count.
  EXPECT_EQ(compose_video_details(input("", talk)).tags,
            (std::vector<std::string>{"code", "linker", "compile"}));
  // A three-letter word comes from the name, never from the count.
  EXPECT_EQ(compose_video_details(input("fix", talk)).tags,
            (std::vector<std::string>{"fix", "code", "linker", "compile"}));

  // Twelve tags from the name and chapters leave no room.
  const auto full = compose_video_details(
      input("alpha bravo charlie delta echo foxtrot", talk, {"golf hotel india", "juliet kilo lima mike"}));
  // The name gives six words and the chapters seven. The twelfth is lima, so mike and the frequent
  // words of the talk are left out.
  EXPECT_EQ(full.tags.size(), 12u);
  EXPECT_EQ(full.tags.back(), "lima");
}

TEST(DetailsFile, SectionsAndTags) {
  VideoDetails d{" Title ", "Desc\n\nChapters\n00:00 A ", {"one", "two"}, false};
  // Title and description are trimmed at their ends, but the line breaks inside the description
  // stay.
  EXPECT_EQ(details_file_text(d),
            "Title\nTitle\n\nDescription\nDesc\n\nChapters\n00:00 A\n\nTags\none, two\n");
  // Without tags the whole section goes, heading included, and the file still ends in one line
  // break.
  d.tags.clear();
  EXPECT_EQ(details_file_text(d), "Title\nTitle\n\nDescription\nDesc\n\nChapters\n00:00 A\n");
}

TEST(StripQuotes, QuotesWhiteSpaceAndLength) {
  EXPECT_EQ(strip_quotes("\"My title\""), "My title");
  // Quotes at the two ends need not match in kind or number: one curly quote opens, and a curly
  // and a straight one close.
  EXPECT_EQ(strip_quotes("\u201c  Curly\n title \u201d\""), "Curly title");
  EXPECT_EQ(strip_quotes("Say \"hi\" now"), "Say \"hi\" now");
  // The limit is inclusive: exactly 100 characters pass unchanged.
  const std::string exactly_100 = std::string(50, 'a') + " " + std::string(49, 'b');
  EXPECT_EQ(strip_quotes(exactly_100), exactly_100);
  std::string long_title;
  while (unicode::scalar_count(long_title) < 150) long_title += "\xC3\xA9t\xC3\xA9, ";
  // The ellipsis counts towards the 100 characters, so at most 99 of the title are kept.
  const std::string short_title = strip_quotes(long_title);
  EXPECT_LE(unicode::scalar_count(short_title), 100u);
  EXPECT_EQ(short_title.substr(short_title.size() - 4), ",\u2026");  // punctuation stays here
  // With no space to go back to, the word itself is cut at 99 characters.
  EXPECT_EQ(strip_quotes(std::string(150, 'x')), std::string(99, 'x') + "\u2026");
}

TEST(TranscriptTextInRange, MapsFiltersAndOrdersByTimelineTime) {
  // Recording 5000-6000 first, then 0-1000 at double speed; 1000-5000 is cut.
  const std::vector<project::Slice> slices = {recording("a", 5000, 6000), recording("b", 0, 1000, 0.5)};
  const auto segments = build_timeline_segments(slices);
  // The words are in recording order, but the text must follow the timeline, where the later
  // recording plays first. For a word in b the time is 1000 plus half its start: 900 gives 1450.
  const std::vector<CaptionWord> words = {
      {"first", 100, 200},    // timeline 1050
      {"second", 900, 950},   // timeline 1450
      {"cut", 3000, 3100},    // no segment
      {"later", 5100, 5200},  // timeline 100
      {" ", 5300, 5400},      // blank
      {"end", 5990, 6000},    // timeline 990
  };
  EXPECT_EQ(transcript_text_in_range(words, segments, 0, 2000), "later end first second");
  // The range takes in its start and leaves out its end: the word at 990 is kept and the one at
  // 1450 is not.
  EXPECT_EQ(transcript_text_in_range(words, segments, 990, 1450), "end first");
  EXPECT_EQ(transcript_text_in_range(words, {}, 0, 2000), "");
}

}  // namespace
}  // namespace cw::engine
