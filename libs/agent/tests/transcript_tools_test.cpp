/*
 * Checks the tools that tell the model what happens when: spoken words and pauses, typing and
 * clicks, and motion. Source data is put straight into a context, or passed to the builder
 * functions, and the JSON reply is compared as text. Words and input events carry recording times
 * while replies use timeline times, so several cases replace the scene's slices to show how a cut
 * shifts, drops or joins entries.
 */
#include "cw/agent/transcript_tools.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cw/agent/activity.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::run;

// Stands for a window without an end.
constexpr double inf = std::numeric_limits<double>::infinity();

// A single 10 s clip with the given words as its transcript. Clip and recording times agree until
// a test replaces the slices.
ToolContext spoken(std::vector<CaptionWord> words) {
  auto c = fixture::one_clip();
  c.transcript = std::move(words);
  return c;
}

// Turns a failed call into text, so a comparison shows the error instead of reading a result that
// is not there.
std::string content(const ToolResult& r) {
  return r ? r->content : "error: " + r.error();
}

TEST(Transcript, ListsWordsAndPausesOnTheTimeline) {
  struct Case {
    const char* name;
    std::vector<CaptionWord> words;
    const char* input;
    const char* want;
  };
  // A gap counts from exactly 700 ms: 1400 to 2100 does, 1400 to 2099 does not. The silence before
  // the first word is not a pause. With a range, a word that reaches into it is given with its
  // full times, and the gap from "across" to the unlisted "late" is not reported.
  const std::vector<Case> cases{
      {"a pause of 700 ms",
       {{"one", 1000, 1400}, {"two", 2100, 2500}},
       "{}",
       R"({"words":[[1000.0,1400.0,"one"],[2100.0,2500.0,"two"]],"pauses":[[1400.0,2100.0]]})"},
      {"699 ms is no pause",
       {{"one", 1000, 1400}, {"two", 2099, 2500}},
       "{}",
       R"({"words":[[1000.0,1400.0,"one"],[2099.0,2500.0,"two"]],"pauses":[]})"},
      {"a word overlapping the range is listed",
       {{"early", 1000, 1400}, {"across", 4800, 5300}, {"late", 7000, 7200}},
       R"({"start_ms": 5000, "end_ms": 6000})",
       R"({"words":[[4800.0,5300.0,"across"]],"pauses":[]})"},
      {"a word ending on the clip's end stays in it",
       {{"last", 9600, 10000}},
       "{}",
       R"({"words":[[9600.0,10000.0,"last"]],"pauses":[]})"},
  };
  for (const auto& c : cases) {
    auto ctx = spoken(c.words);
    auto r = run(ctx, "get_transcript", c.input);
    EXPECT_EQ(content(r), c.want) << c.name;
  }
  auto ctx = spoken({{"one", 1000, 1400}, {"two", 2100, 2500}});
  EXPECT_EQ(run(ctx, "get_transcript", "")->summary, "Read the transcript (2 words)");
  EXPECT_FALSE(run(ctx, "get_transcript", "")->project_changed);
}

TEST(Transcript, LeavesOutWhatWasCut) {
  // The first 3 s of the recording were cut: the clip plays 3-10 s from 0.
  auto c = spoken({{"gone", 1000, 1500}, {"here", 3200, 3600}, {"next", 5000, 5400}});
  c.project.scenes.front().slices = {testing::recording("a", 3000, 10000)};
  // Times drop by the 3000 ms cut away: 3200 becomes 200 and 5000 becomes 2000. The pause is
  // measured between the shifted words, 600 to 2000.
  EXPECT_EQ(content(run(c, "get_transcript", "{}")),
            R"({"words":[[200.0,600.0,"here"],[2000.0,2400.0,"next"]],"pauses":[[600.0,2000.0]]})");
}

TEST(Transcript, NoTranscriptAndBadBounds) {
  auto c = fixture::one_clip();
  auto r = run(c, "get_transcript", R"({"start_ms": 100})");
  // Having no transcript is a normal answer with a note, not an error. Bounds are still checked
  // first, so a wrong type is reported even when there is nothing to read.
  ASSERT_TRUE(r);
  EXPECT_EQ(
      r->content,
      R"({"words":[],"note":"No transcript. The user can transcribe the recording in the Captions panel."})");
  EXPECT_EQ(r->summary, "No transcript yet");
  EXPECT_EQ(error_of(run(c, "get_transcript", R"({"start_ms": "5"})")), "`start_ms` must be a number");
  EXPECT_EQ(error_of(run(c, "get_activity", R"({"end_ms": "5"})")), "`end_ms` must be a number");
}

TEST(Activity, BuildsBurstsAndQuietSpansFromTheLog) {
  // The keys are out of order on purpose. Sorted, 0, 1000 and 2000 form one burst of three that
  // ends 400 ms after its last key; the lone key at 5000 forms none. Quiet spans keep 500 ms away
  // from input, giving 2500 to 4500 and then 5500 to the end.
  const std::vector<double> keys{5000, 1000, 0, 2000};
  const auto a = build_activity(keys, {}, {}, 20000);
  EXPECT_EQ(a.typing, (std::vector<TypingBurst>{{0, 2400, 3}}));
  EXPECT_EQ(a.quiet, (std::vector<QuietSpan>{{2500, 4500}, {5500, 20000}}));
  // Gaps of 1501 ms are too long to join keys into a burst.
  const std::vector<double> apart{1000, 2501, 4002, 5503};
  EXPECT_TRUE(build_activity(apart, {}, {}, 20000).typing.empty());
}

TEST(Activity, PlacesTheLogOnTheTimeline) {
  auto c = fixture::one_clip();
  const std::vector<double> keys{0, 1000, 2000, 5000};
  std::vector<double> clicks;
  // 301 clicks, from 10 to 6010 ms, one more than the reply lists. The idle span still starts 500
  // ms after the last of them, at 6510.
  for (int i = 0; i < 301; ++i) clicks.push_back(10 + i * 20);
  c.activity = build_activity(keys, clicks, {}, 10000);
  auto r = run(c, "get_activity", "{}");
  ASSERT_TRUE(r);
  const auto v = fixture::parsed(r->content);
  EXPECT_EQ(json::to_compact(*v.get("typing")), "[[0.0,2400.0,3]]");
  EXPECT_EQ(v.get("clicks")->as_array().size(), 300u);
  EXPECT_EQ(json::to_compact(v.get("clicks")->as_array()[0]), "10.0");
  EXPECT_EQ(json::to_compact(*v.get("idle")), "[[6510.0,10000.0]]");
  EXPECT_EQ(r->summary, "Read the activity (1 typing, 1 idle)");

  // A burst split by a cut is one entry, from its first to its last part.
  c.project.scenes.front().slices = {testing::recording("a", 0, 1000), testing::recording("b", 1500, 10000)};
  // The cut removes 1000 to 1500 ms. The burst plays as 200-1000 and 1000-1900 and is joined
  // again; the click at 1200 is gone and the one at 1600 moves to 1100.
  c.activity = ActivitySummary{{{200, 2400, 3}}, {1200, 1600}, {}};
  r = run(c, "get_activity", R"({"start_ms": 0})");
  EXPECT_EQ(content(r), R"({"typing":[[200.0,1900.0,3]],"clicks":[1100.0],"idle":[]})");
}

TEST(Activity, NoLogGivesTheNote) {
  const char* note =
      R"({"note":"No mouse or keyboard log for this recording (an imported video or an iPhone recording). Use get_motion and view_frames to find what happens when."})";
  // A log that is absent and one that is present but empty get the same answer.
  for (bool empty_log : {false, true}) {
    auto c = fixture::one_clip();
    if (empty_log) c.activity = ActivitySummary{};
    auto r = run(c, "get_activity", "{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->content, note);
    EXPECT_EQ(r->summary, "No input log");
  }
}

TEST(Motion, PlacesSectionsInsideTheWindow) {
  const std::vector<engine::ClipSegment> segments{{0, 0, 30000, 0, 30000, 1, false}};
  // The still section only touches the window's start at 10000 and is left out. The level 255 has
  // no name and is skipped, although it lies in the window. The last section reaches past 20000
  // and keeps its full length.
  const std::vector<MotionSegment> sections{{0, 10000, MotionLevel::Still},
                                            {10000, 15000, MotionLevel::Large},
                                            {15000, 20000, static_cast<MotionLevel>(255)},
                                            {19000, 25000, MotionLevel::Small}};
  EXPECT_EQ(json::to_compact(collect_motion_sections(segments, sections, 10000, 20000)),
            R"([[10000.0,15000.0,"large"],[19000.0,25000.0,"small"]])");
  // Without an end, the three sections with a known level are listed.
  EXPECT_EQ(collect_motion_sections(segments, sections, 0, inf).size(), 3u);
}

}  // namespace
}  // namespace cw::agent
