// Chapters on a plain project: titles from the words said, adding,
// removing and renaming.
#include "cw/edits/chapters.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "cw/engine/cards.hpp"
#include "plain_project.hpp"

namespace cw::edits {
namespace {

using testing::chapter;

// Builds a caption line from word and start pairs, giving each word a length of 100 ms. The list
// must not be empty, because the line's start is read from its first word.
engine::CaptionLine line_of(std::initializer_list<std::pair<const char*, double>> words) {
  engine::CaptionLine line;
  for (auto [text, at] : words) line.words.push_back({text, at, at + 100});
  line.start_ms = line.words.front().start_ms;
  return line;
}

// The cases share the time 1000 ms and the number 3, so "Chapter 3" is the fallback title when no
// usable word is found. Words are gathered across caption lines: the first case takes three from
// one line and two from the next, and drops the sixth. In the second case "ok." keeps its inner
// stop and gains a capital, while " it... " loses its spaces and trailing stops.
TEST(ChapterTitle, TakesUpToFiveWordsSaidAroundTheTime) {
  struct Case {
    const char* what;
    std::vector<engine::CaptionLine> lines;
    const char* title;
  } cases[] = {
      {"five of six words, the inner comma kept",
       {line_of({{"So,", 1100}, {"today", 1200}, {"we'll", 1300}}),
        line_of({{"build", 1400}, {"a", 1500}, {"timeline.", 1600}})},
       "So, today we'll build a"},
      {"only the trailing stops go",
       {line_of({{"ok.", 1000}, {"that's", 1100}, {" it... ", 1200}})},
       "Ok. that's it"},
      {"200 ms before is taken, 8 s after is not", {line_of({{"early", 800}, {"late", 9000}})}, "Early"},
      {"an accented first letter stays", {line_of({{"école", 1000}})}, "école"},
      {"no word near", {line_of({{"far", 20000}})}, "Chapter 3"},
      {"punctuation alone", {line_of({{"?!", 1000}})}, "Chapter 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(default_chapter_title(c.lines, 1000, 3), c.title);
  }
}

// 0..10 s, then a cut to 20..30 s, with chapters at 1 s, in the cut, and at 25 s.
project::Project with_a_cut() {
  project::Project p = testing::plain_project();
  project::Scene& s = p.scenes.front();
  // On the timeline the two slices lie end to end, at 0..10 s and 10..20 s, so timeline and source
  // times differ by 10 s in the second one.
  s.slices = {testing::recording("s0", 0, 10000), testing::recording("s1", 20000, 30000)};
  // EXPECT rather than ASSERT, since a fatal gtest assertion can't be used in a function that
  // returns a value.
  EXPECT_TRUE(s.set_chapters({chapter("a", 1000), chapter("cut", 15000), chapter("b", 25000)}));
  return p;
}

// Timeline 12000 is 2000 ms into the second slice, so its source time is 20000 + 2000 = 22000,
// where "hello" is said. The timeline ends at 20000, so 1e9 is held to 19999, which is 29999 in
// the source. The other times have no words near them and take a number: three chapters are
// stored, the one in the cut included, so the next is 4.
TEST(Chapters, AChapterIsAnchoredAndTitledWhereItIsAdded) {
  const std::vector<engine::CaptionLine> said = {line_of({{"hello", 22000}, {"there.", 22100}})};
  struct Case {
    const char* what;
    double time_ms;
    double source_ms;
    const char* title;
  } cases[] = {
      {"in the first clip, numbered after the chapter in the cut", 4000, 4000, "Chapter 4"},
      {"in the second clip, titled from the words said there", 12000, 22000, "Hello there"},
      {"at or past the end: 1 ms before it", 1e9, 29999, "Chapter 4"},
      {"a time that is not a number: the start", std::numeric_limits<double>::quiet_NaN(), 0, "Chapter 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(with_a_cut());
    const project::Project before = doc.project();
    const auto segments = engine::build_timeline_segments(doc.project().scenes.front().slices);
    const Result r = add_chapter(doc, segments, said, c.time_ms);
    const auto chapters = doc.project().scenes.front().chapters();
    // Fatal, because back() on an empty list is undefined.
    ASSERT_EQ(chapters.size(), 4u);
    EXPECT_EQ(chapters.back().source_ms, c.source_ms);
    EXPECT_EQ(chapters.back().title, c.title);
    EXPECT_FALSE(chapters.back().card);
    EXPECT_EQ(chapters.back().id.size(), 10u);
    EXPECT_EQ(r.added, chapters.back().id);
    // The one step must hold the project from before the chapter was added, which is what makes
    // undo take it away.
    ASSERT_EQ(doc.history.undo.size(), 1u);
    EXPECT_EQ(doc.history.undo.back(), before);
  }
}

TEST(Chapters, AChapterOnATitleCardStoresTheCard) {
  Document doc(testing::plain_project());
  project::Scene& s = doc.project().scenes.front();
  // The card is put straight into the project, so it leaves no undo step. It covers 0..3000 ms of
  // the timeline, which puts the time 1500 used below on the card and not on the recording.
  ASSERT_TRUE(engine::insert_title_card(s, 0, "Intro", 3000));
  const auto segments = engine::build_timeline_segments(s.slices);
  ASSERT_TRUE(add_chapter(doc, segments, {}, 1500).added);
  const auto chapters = doc.project().scenes.front().chapters();
  ASSERT_EQ(chapters.size(), 1u);
  ASSERT_TRUE(chapters[0].card);
  // The chapter refers to the card by its slice id. The project is read again through the document
  // here instead of through the reference taken before the command.
  EXPECT_EQ(*chapters[0].card, doc.project().scenes.front().slices[0].id);
}

// Two chapters share the id "a" on purpose, one on either side of "b", so a removal that stopped
// at the first match would leave two chapters instead of one.
TEST(Chapters, RemovingAndRenaming) {
  Document doc(testing::plain_project());
  ASSERT_TRUE(
      doc.project().scenes.front().set_chapters({chapter("a", 0), chapter("b", 100), chapter("a", 200)}));
  EXPECT_TRUE(remove_chapter(doc, "a").stepped);
  auto chapters = doc.project().scenes.front().chapters();
  ASSERT_EQ(chapters.size(), 1u) << "every chapter with the id goes";
  EXPECT_EQ(chapters[0].id, "b");
  EXPECT_TRUE(remove_chapter(doc, "none").stepped) << "an id matching nothing still takes a step";
  EXPECT_EQ(doc.history.undo.size(), 2u);

  // Typing renames without a step; the gesture around it takes one.
  Gesture typing;
  // The second press_once below must not replace the state kept by this one. Otherwise the step
  // would go back to "In" and not to the title from before the typing.
  typing.press_once(doc);
  EXPECT_TRUE(retitle_chapter_live(doc, "b", "In"));
  typing.press_once(doc);
  EXPECT_TRUE(retitle_chapter_live(doc, "b", "Intro"));
  // An id that matches no chapter is reported by the return value, and the gesture goes on
  // undisturbed.
  EXPECT_FALSE(retitle_chapter_live(doc, "gone", "x"));
  EXPECT_EQ(doc.history.undo.size(), 2u);
  EXPECT_TRUE(typing.release(doc).stepped);
  EXPECT_EQ(doc.project().scenes.front().chapters()[0].title, "Intro");
  ASSERT_EQ(doc.history.undo.size(), 3u);
  // The step holds the title from before the first key, so one undo takes back both renames.
  EXPECT_EQ(doc.history.undo.back().scenes.front().chapters()[0].title, "b");
}

TEST(Chapters, AListThatDoesNotReadIsKeptAndTheCommandRefuses) {
  Document doc(testing::plain_project());
  // A string stands where a list of chapters is expected. Writing a new list over it would lose
  // what is stored, so the command has to leave the whole project equal to the copy taken next.
  doc.project().scenes.front().extras.insert("cwChapters", json::Value("not a list"));
  const project::Project before = doc.project();
  const Result r = remove_chapter(doc, "a");
  EXPECT_FALSE(r.changed());
  EXPECT_FALSE(r.status.empty());
  EXPECT_EQ(doc.project(), before);
  EXPECT_TRUE(doc.history.undo.empty());
  // The live rename has no Result to carry a reason, so it refuses by returning false.
  EXPECT_FALSE(retitle_chapter_live(doc, "a", "x"));
}

}  // namespace
}  // namespace cw::edits
