/*
 * Checks how chapters, stored against recording time or a card, are placed on the edited timeline,
 * written out as a text list with warnings, cut down to a range and anchored from a timeline
 * position. Placement and anchoring work on segments built from the scene's slices, so the
 * segments have to be built again after the slices change. The text and range tests start from
 * chapters that already have timeline times.
 */
#include "cw/engine/chapters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_builders.hpp"

namespace cw::engine {
namespace {

using testing::card;
using testing::recording;

// With on_card set, the chapter belongs to the card of that id, and source_ms is the fallback for
// when no slice has it.
project::Chapter chapter(std::string id, std::string title, double source_ms,
                         std::optional<std::string> on_card = std::nullopt) {
  project::Chapter c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.source_ms = source_ms;
  c.card = std::move(on_card);
  return c;
}

project::Scene scene_with(std::vector<project::Slice> slices, std::vector<project::Chapter> chapters) {
  project::Scene scene;
  scene.slices = std::move(slices);
  EXPECT_TRUE(scene.set_chapters(std::move(chapters)));
  return scene;
}

// Reduces chapters to id and time, in the order received, so a comparison also checks the sorting.
std::vector<std::pair<std::string, double>> placed(const std::vector<TimelineChapter>& chapters) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& c : chapters) out.emplace_back(c.id, c.time_ms);
  return out;
}

// Uses the title as the id too, so expected values stay short.
TimelineChapter at(std::string title, double ms) {
  return {title, title, ms};
}

TEST(ChaptersOnTimeline, FollowCutsCardsAndReordering) {
  // Given out of time order on purpose, since the result must be sorted by timeline time. One
  // chapter lies in the cut part, and one names a card that is not in the scene.
  const std::vector<project::Chapter> chapters = {
      chapter("late", "Late", 9000),
      chapter("cut", "Cut", 3000),
      chapter("early", "Early", 500),
      chapter("on-card", "Card", 4000, "c1"),
      chapter("lost-card", "Lost", 1500, "gone"),
  };
  // Recording 0-2000 then a card, then 8000-10000 at double speed; 2000-8000 is cut.
  auto scene = scene_with(
      {recording("a", 0, 2000), card("c1", 2000, 1000), recording("b", 8000, 10'000, 0.5)}, chapters);
  // The last argument of recording scales its length: b plays 2000 ms in 1000, from 3000 to 4000.
  // The late chapter is 1000 ms into it, so it lands at 3000 + 1000 * 0.5 = 3500. The chapter on
  // the card takes the card's start, 2000, and its own 4000 is ignored.
  auto segments = build_timeline_segments(scene.slices);
  EXPECT_EQ(placed(chapters_on_timeline(scene, segments)),
            (std::vector<std::pair<std::string, double>>{
                {"early", 500}, {"lost-card", 1500}, {"on-card", 2000}, {"late", 3500}}));

  // Move the card to the front: its chapter follows it.
  std::swap(scene.slices[0], scene.slices[1]);
  // Segments are a snapshot of the slices and do not follow the swap. Now the card covers 0-1000,
  // so chapters in a move 1000 later, while b still starts at 3000.
  segments = build_timeline_segments(scene.slices);
  EXPECT_EQ(placed(chapters_on_timeline(scene, segments)),
            (std::vector<std::pair<std::string, double>>{
                {"on-card", 0}, {"early", 1500}, {"lost-card", 2500}, {"late", 3500}}));

  // Remove the card: the chapter falls back to its recording time (cut here);
  // undo the cut and the cut chapter comes back.
  scene.slices = {recording("a", 0, 10'000)};
  segments = build_timeline_segments(scene.slices);
  EXPECT_EQ(placed(chapters_on_timeline(scene, segments)),
            (std::vector<std::pair<std::string, double>>{
                {"early", 500}, {"lost-card", 1500}, {"cut", 3000}, {"on-card", 4000}, {"late", 9000}}));
  // Without segments there is no timeline to place a chapter on, so the list is empty even though
  // the scene has chapters.
  EXPECT_TRUE(chapters_on_timeline(scene, {}).empty());
}

TEST(ChaptersText, LinesAndWarnings) {
  struct Case {
    const char* name;
    std::vector<TimelineChapter> chapters;
    double duration_ms;
    std::string text;
    std::vector<std::string> warnings;
  };
  // A chapter lasts until the next one starts, and the last until duration_ms. The first is
  // measured from 0: A at 5000 with B at 12,000 counts as 12 s and gets no warning, where 7 s
  // would. B runs 3 s and does. The switch to hours depends on the video's duration, reached at
  // exactly 3,600,000 ms. A chapter that starts after the end, as at 3,723,000, has no length left
  // and is reported as short.
  const std::vector<Case> cases = {
      {"no chapters", {}, 60'000, "", {"There are no chapters yet."}},
      {"three good chapters",
       {at("Intro", 0), at("Setup", 15'000), at("Demo", 40'000)},
       60'000,
       "00:00 Intro\n00:15 Setup\n00:40 Demo",
       {}},
      {"a late first chapter and too few",
       {at("Begin", 2000), at("End", 30'000)},
       60'000,
       "00:00 Begin\n00:30 End",
       {"YouTube starts the first chapter at 0:00, so \u201cBegin\u201d is listed there instead of 00:02.",
        "YouTube shows chapters only when there are at least 3."}},
      {"the first chapter's length counts from 0",
       {at("A", 5000), at("B", 12'000), at("C", 15'000), at("D", 40'000)},
       60'000,
       "00:00 A\n00:12 B\n00:15 C\n00:40 D",
       {"YouTube starts the first chapter at 0:00, so \u201c"
        "A\u201d is listed there instead of 00:05.",
        "\u201c"
        "B\u201d is shorter than 10 s; YouTube needs every chapter to be at least that long."}},
      {"an hour long video writes hours",
       {at("Caf\xC3\xA9", 0), at("End", 3'000'000),
        at("Stra\xC3\x9F"
           "e",
           3'723'000)},
       3'600'000,
       "0:00:00 Caf\xC3\xA9\n0:50:00 End\n1:02:03 Stra\xC3\x9F"
       "e",
       {"\u201cStra\xC3\x9F"
        "e\u201d is shorter than 10 s; YouTube needs every chapter to be at least that long."}},
      {"one millisecond shorter writes minutes, unwrapped",
       {at("A", 0), at("B", 1'800'000), at("C", 3'599'000)},
       3'599'999,
       "00:00 A\n30:00 B\n59:59 C",
       {"\u201c"
        "C\u201d is shorter than 10 s; YouTube needs every chapter to be at least that long."}},
      {"blank titles are listed as Untitled but quoted unchanged",
       {at(" \t", 2000), at("Two", 20'000), at("\xE6\x97\xA5\xE6\x9C\xAC", 40'000)},
       45'000,
       "00:00 Untitled\n00:20 Two\n00:40 \xE6\x97\xA5\xE6\x9C\xAC",
       {"YouTube starts the first chapter at 0:00, so \u201c \t\u201d is listed there instead of 00:02.",
        "\u201c\xE6\x97\xA5\xE6\x9C\xAC\u201d is shorter than 10 s; YouTube needs every chapter to be at "
        "least that "
        "long."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = chapters_text(c.chapters, c.duration_ms);
    EXPECT_EQ(result.text, c.text);
    // The whole list is compared, so order matters: the note on the moved first chapter comes
    // ahead of the others.
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

TEST(ChaptersFrom, RebasesToTheRange) {
  // The chapter already running when the range starts is kept and moved to 0: b began at 10,000
  // and still applies at 12,000. Chapters before it are dropped, and later ones lose the range's
  // start: 20,000 - 12,000 = 8000.
  const std::vector<TimelineChapter> three = {at("a", 0), at("b", 10'000), at("c", 20'000)};
  EXPECT_EQ(chapters_from(three, 12'000, 30'000),
            (std::vector<TimelineChapter>{at("b", 0), {"c", "c", 8000}}));
  const std::vector<TimelineChapter> two = {at("a", 5000), at("b", 20'000)};
  // The first chapter kept is pulled to 0 even when it starts later in the range, here at 5000.
  EXPECT_EQ(chapters_from(two, 0, 15'000), (std::vector<TimelineChapter>{at("a", 0)}));
  EXPECT_EQ(chapters_from(two, 6000, 30'000), (std::vector<TimelineChapter>{at("a", 0), {"b", "b", 14'000}}));
  // The range excludes its end, so a chapter that starts exactly at 5000 is outside.
  EXPECT_TRUE(chapters_from(two, 0, 5000).empty());
  EXPECT_TRUE(chapters_from({}, 0, 5000).empty());
}

TEST(ChapterAnchor, CardRecordingOrNothing) {
  // On the timeline a covers 0-2000, the card 2000-3000 and b, at double length, 3000-5000.
  const auto scene =
      scene_with({recording("a", 1000, 3000), card("c1", 3000, 1000), recording("b", 5000, 6000, 2)}, {});
  const auto segments = build_timeline_segments(scene.slices);
  EXPECT_EQ(chapter_anchor_at(scene, segments, 2500), (ChapterAnchor{3000, "c1"}));
  EXPECT_EQ(chapter_anchor_at(scene, segments, 2000),
            (ChapterAnchor{3000, "c1"}));  // the end of "a" is the card
  EXPECT_EQ(chapter_anchor_at(scene, segments, 500), (ChapterAnchor{1500, std::nullopt}));
  // The way back divides by the scale: 1000 ms into b on the timeline is 500 ms of recording, so
  // 5000 + 500 = 5500.
  EXPECT_EQ(chapter_anchor_at(scene, segments, 4000), (ChapterAnchor{5500, std::nullopt}));
  // A time before the start is held at the start of the first segment, which is source time 1000
  // and not 0.
  EXPECT_EQ(chapter_anchor_at(scene, segments, -10), (ChapterAnchor{1000, std::nullopt}));
  // With nothing to map through, the anchor falls back to 0 and no card.
  EXPECT_EQ(chapter_anchor_at(scene, {}, 500), (ChapterAnchor{0, std::nullopt}));
  // Segments that outlive their scene's slices give no card id.
  EXPECT_EQ(chapter_anchor_at(project::Scene{}, segments, 2500), (ChapterAnchor{3000, std::nullopt}));
}

}  // namespace
}  // namespace cw::engine
