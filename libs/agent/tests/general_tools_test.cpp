/*
 * Calls the agent's editing tools by name with JSON text and checks the answer, the summary and
 * the project they leave. Most tests build a ToolContext from a fixture, run a tool on it and then
 * read the first scene, the playhead or the snapshots in that same context. error_of puts both
 * outcomes in one string, "ok: " with the summary or else the error text, so one table can hold
 * both. The last tests go across tools: failing calls must leave the context as it was, and
 * arguments named in errors must exist in the tool's schema.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/agent/tool_catalogue.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/files.hpp"
#include "cw/project/ids.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::parsed;
using fixture::run;

// Returns a reference into the context's own project, so each call sees the latest edit. The
// project must have at least one scene.
const std::vector<project::Slice>& slices(const ToolContext& c) {
  return c.project.scenes.front().slices;
}

// Measures the edited timeline and not the source, so cuts and speeds count: a 10 s clip with 2 s
// of it at double speed is 9000 ms long.
double length(const ToolContext& c) {
  return engine::timeline_length_ms(engine::build_timeline_segments(slices(c)));
}

TEST(GeneralTools, GetConfig) {
  auto c = fixture::one_clip();
  const auto whole = project::Project::serialize(c.project);
  ASSERT_TRUE(whole);
  // A missing path, a number and null all fall back to /config and are not errors.
  for (const char* input : {"", R"({"path": 5})", R"({"path": null})", R"({"path": "/config"})"}) {
    auto read = run(c, "get_config", input);
    ASSERT_TRUE(read) << input;
    EXPECT_EQ(read->summary, "Read settings /config");
    EXPECT_EQ(read->content, json::to_compact(*whole->find("config")));
  }
  // The empty path is different from a missing one: it means the whole project.
  auto all = run(c, "get_config", R"({"path": ""})");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->content, json::to_compact(json::Value(*whole)));
  // The content is JSON, so a string value keeps its quotes.
  auto first = run(c, "get_config", R"({"path": "/scenes/0/slices/0/id"})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->content, R"("a")");
  // Paths are strict: the leading slash is required, and a list index may not be past the end,
  // have a leading zero or be negative.
  for (const char* path : {"config", "/config/nothing", "/scenes/1", "/scenes/00", "/scenes/-1"}) {
    EXPECT_EQ(error_of(run(c, "get_config", R"({"path": ")" + std::string(path) + "\"}")),
              "nothing at " + std::string(path));
  }
}

TEST(GeneralTools, Seek) {
  auto c = fixture::one_clip();
  EXPECT_EQ(error_of(run(c, "seek", R"({"at_ms": "5"})")), "`at_ms` must be a number");
  EXPECT_EQ(error_of(run(c, "seek", "")), "`at_ms` must be a number");
  // The failed calls above must not have set a playhead position, not even 0.
  EXPECT_EQ(c.seek, std::nullopt);
  // A position outside the video is moved to the nearest end and not refused: -500 becomes 0, and
  // 99000 becomes 10000 on the 10 s clip.
  EXPECT_EQ(error_of(run(c, "seek", R"({"at_ms": -500})")), "ok: Moved the playhead to 0:00.0");
  EXPECT_EQ(c.seek, 0.0);
  ASSERT_TRUE(run(c, "seek", R"({"at_ms": 99000})"));
  EXPECT_EQ(c.seek, 10'000.0);
  ASSERT_TRUE(run(c, "seek", R"({"at_ms": 2500})"));
  EXPECT_EQ(c.seek, 2500.0);  // the second of two seeks
}

TEST(GeneralTools, Split) {
  auto c = fixture::sixty_seconds();
  auto split = run(c, "split", R"({"at_ms": 5000})");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->summary, "Split at 0:05.0");
  EXPECT_EQ(split->content, R"({"ok":true})");
  // The fixture has four slices, so one split gives five. The left part keeps the id "a" and ends
  // at the split point.
  ASSERT_EQ(slices(c).size(), 5u);
  EXPECT_EQ(slices(c)[0].id, "a");
  EXPECT_EQ(slices(c)[0].source_end_ms, 5000);
  // A numeric id is no audio item: the clip is split.
  ASSERT_TRUE(run(c, "split", R"({"at_ms": 10000, "id": 7})"));
  EXPECT_EQ(slices(c).size(), 6u);
  // No split is possible at either end of the video, past it, or at 31000, which lies in the title
  // card. 5000.5 depends on the split made above at 5000: half a millisecond away still counts as
  // on that cut.
  for (const char* at : {"0", "60000", "90000", "31000", "5000.5"}) {
    EXPECT_EQ(error_of(run(c, "split", R"({"at_ms": )" + std::string(at) + "}")),
              "nothing to split at " + format_time_ms(std::stod(at)) +
                  " (outside the video, or on an existing cut)")
        << at;
  }
  // Times in messages are capped, so a huge number gives a short text. The cap of 16666:40.0 is
  // 1,000,000 s.
  EXPECT_EQ(error_of(run(c, "split", R"({"at_ms": 1e308})")),
            "nothing to split at more than 16666:40.0 (outside the video, or on an existing cut)");
  EXPECT_EQ(error_of(run(c, "split", R"({"at_ms": null})")), "`at_ms` must be a number");
}

TEST(GeneralTools, AddZoom) {
  struct Row {
    const char* input;
    const char* want;
  };
  // The level is kept between 1 and 4 and is 1.5 when absent. Exactly 0.5 s is long enough. A zoom
  // may start at 3000, where z1 ends, but one from 2000 shares a second with z1 and is refused.
  for (const Row& row : std::vector<Row>{
           {R"({"start_ms": 5000, "end_ms": 7000, "level": 10})", "ok: Zoom 4× 0:05.0 – 0:07.0"},
           {R"({"start_ms": 5000, "end_ms": 7000, "level": 0.5})", "ok: Zoom 1× 0:05.0 – 0:07.0"},
           {R"({"start_ms": 5000, "end_ms": 7000})", "ok: Zoom 1.5× 0:05.0 – 0:07.0"},
           {R"({"start_ms": 5000, "end_ms": 5500})", "ok: Zoom 1.5× 0:05.0 – 0:05.5"},
           {R"({"start_ms": 5000, "end_ms": 5400})", "a zoom must be at least 0.5 s long"},
           {R"({"start_ms": 3000, "end_ms": 5000})", "ok: Zoom 1.5× 0:03.0 – 0:05.0"},
           {R"({"start_ms": 2000, "end_ms": 5000})",
            "this overlaps zoom z1 (0:01.0 – 0:03.0); zooms cannot overlap, so change or remove that one "
            "first"},
           {R"({"end_ms": 5000})", "`start_ms` must be a number"},
           {R"({"start_ms": 5000})", "`end_ms` must be a number"},
           {R"({"start_ms": 5000, "end_ms": 7000, "level": "2"})", "`level` must be a number"},
           {R"({"start_ms": 5000, "end_ms": 7000, "target": {"x": 0.5}})", "`y` must be a number"},
       }) {
    // Each row needs its own project, because several rows add a zoom over the same range and
    // would otherwise collide.
    auto c = fixture::sixty_seconds();
    EXPECT_EQ(error_of(run(c, "add_zoom", row.input)), row.want) << row.input;
  }
  auto c = fixture::sixty_seconds();
  auto added = run(c, "add_zoom",
                   R"({"start_ms": 5000, "end_ms": 7000, "level": 10, "target": {"x": 1.4, "y": -0.2}})");
  ASSERT_TRUE(added);
  // A new zoom goes to the end of the list. This reference points into that list and is not used
  // after the next add_zoom, which may move its elements.
  const auto& zoom = c.project.scenes.front().zooms.back();
  EXPECT_EQ(added->content, R"({"id":")" + zoom.id + "\"}");
  EXPECT_EQ(zoom.zoom, 4);
  EXPECT_EQ(zoom.type, "manual");
  // The target is kept inside the frame, from 0 to 1 on both axes: 1.4 becomes 1 and -0.2 becomes
  // 0. Giving a target is also what makes the zoom manual.
  EXPECT_EQ(zoom.manual_target_point, (project::Point{1, 0}));
  EXPECT_EQ(zoom.source_start_ms, 5000);
  EXPECT_EQ(zoom.source_end_ms, 7000);
  // A null target counts as no target, so the zoom follows the clicks.
  ASSERT_TRUE(run(c, "add_zoom", R"({"start_ms": 8000, "end_ms": 9000, "target": null})"));
  EXPECT_EQ(c.project.scenes.front().zooms.back().type, "follow-click-groups");
}

TEST(GeneralTools, UpdateZoom) {
  auto c = fixture::sixty_seconds();
  // The rows below share one project on purpose. A single comparison after the loop then shows
  // that none of the failed calls left a trace.
  const auto before = fixture::bytes_of(c.project);
  struct Row {
    const char* input;
    const char* error;
  };
  // Every argument is checked before the zoom changes: a bad level or target
  // after a good range keeps the zoom as it was.
  for (const Row& row : std::vector<Row>{
           {R"({"level": 2})", "`id` is required"},
           {R"({"id": "zz"})", "no zoom zz"},
           {R"({"id": "zz", "end_ms": 9000})", "no zoom zz"},
           {R"({"id": "z1", "end_ms": "9"})", "`end_ms` must be a number"},
           {R"({"id": "z1", "end_ms": 26000})",
            "this overlaps zoom z2 (0:25.0 – 0:27.0); zooms cannot overlap, so change or remove that one "
            "first"},
           {R"({"id": "z1", "end_ms": 9000, "level": "x"})", "`level` must be a number"},
           {R"({"id": "z1", "end_ms": 9000, "level": 2, "target": {"x": 1}})", "`y` must be a number"},
       }) {
    EXPECT_EQ(error_of(run(c, "update_zoom", row.input)), row.error) << row.input;
  }
  EXPECT_EQ(fixture::bytes_of(c.project), before);

  // The new range, 1000 to 9000, covers the zoom's old one, so a zoom must not be counted as
  // overlapping itself.
  ASSERT_TRUE(
      run(c, "update_zoom", R"({"id": "z1", "end_ms": 9000, "level": 3, "target": {"x": 0.2, "y": 0.3}})"));
  // This is a copy, so it has to be read again after the next call.
  auto z = c.project.scenes.front().zooms.front();
  EXPECT_EQ(z.source_start_ms, 1000);  // keeps its start
  EXPECT_EQ(z.source_end_ms, 9000);
  EXPECT_EQ(z.zoom, 3);
  EXPECT_EQ(z.type, "manual");
  EXPECT_EQ(z.manual_target_point, (project::Point{0.2, 0.3}));
  // Null removes the target and returns the zoom to following clicks. "yes" is not a boolean, so
  // it is ignored without an error, while the real true beside it takes effect.
  auto changed = run(c, "update_zoom", R"({"id": "z1", "target": null, "disabled": "yes", "instant": true})");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->summary, "Changed a zoom");
  z = c.project.scenes.front().zooms.front();
  EXPECT_EQ(z.type, "follow-click-groups");
  EXPECT_FALSE(z.is_disabled);
  EXPECT_TRUE(z.has_instant_animation);

  // A zoom wholly in a cut part counts as 0 to 0.
  c.project.scenes.front().zooms.push_back(testing::zoom_with_id("lost", 21'000, 23'000));
  // With no end in the timeline to start from, the zoom keeps a start of 0 and gets the new end.
  // That gives 0 to 500, just long enough and clear of z1, which now starts at 1000.
  ASSERT_TRUE(run(c, "update_zoom", R"({"id": "lost", "end_ms": 500})"));
  EXPECT_EQ(c.project.scenes.front().zooms.back().source_start_ms, 0);
  EXPECT_EQ(c.project.scenes.front().zooms.back().source_end_ms, 500);
}

TEST(GeneralTools, AddAutoZooms) {
  auto c = fixture::sixty_seconds();
  EXPECT_EQ(error_of(run(c, "add_auto_zooms", "")), "the recording has no clicks to zoom to");
  auto suggestion = [](double a, double b) {
    auto z = project::new_zoom(a, b, 2);
    // An extra field the tool does not know, used below to check that an added zoom keeps what its
    // suggestion carried.
    z.extras.insert("kept", true);
    return z;
  };
  // Only the third one can be added beside the existing zooms: the first overlaps z1, which covers
  // 1000 to 3000, and the second lasts 200 ms, less than the 0.5 s a zoom needs.
  c.auto_zooms = {suggestion(2000, 4000), suggestion(5000, 5200), suggestion(6000, 8000)};
  auto kept = run(c, "add_auto_zooms", R"({"keep_existing": true, "level": 1.3})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->content, R"({"added":1})");
  EXPECT_EQ(kept->summary, "Added 1 automatic zooms");
  // Refers to the project's own list, so the checks after the second call see the new content
  // without reading it again.
  const auto& zooms = c.project.scenes.front().zooms;
  ASSERT_EQ(zooms.size(), 3u);
  // The level asked for replaces the 2 that the suggestion came with.
  EXPECT_EQ(zooms.back().zoom, 1.3);
  EXPECT_EQ(zooms.back().extras, c.auto_zooms[2].extras);
  // "yes" is not true, so the existing zooms are removed. The first suggestion then has room and
  // only the short one is left out, which gives two zooms, at the default level of 1.5.
  ASSERT_TRUE(run(c, "add_auto_zooms", R"({"keep_existing": "yes"})"));
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_EQ(zooms[0].zoom, 1.5);
}

TEST(CutTool, Cuts) {
  auto c = fixture::one_clip();
  auto cut = run(c, "cut", R"({"ranges": [{"start_ms": 2000, "end_ms": 3000}]})");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->content, R"({"removedMs":1000.0,"durationMs":9000.0})");
  EXPECT_EQ(cut->summary, "Cut 0:02.0 – 0:03.0");
  // Cutting the middle out of a clip leaves two clips. The first keeps its id and the second gets
  // a new one, so ids stay unique.
  ASSERT_EQ(slices(c).size(), 2u);
  EXPECT_EQ(slices(c)[0].id, "a");
  EXPECT_EQ(slices(c)[0].source_end_ms, 2000);
  EXPECT_NE(slices(c)[1].id, "a");
  EXPECT_EQ(slices(c)[1].source_start_ms, 3000);

  struct Row {
    const char* ranges;
    const char* want;
    double removed;
  };
  // Overlapping ranges are removed once: 1000 to 3000 and 2000 to 4000 take out 3000 ms and not
  // 4000, though the summary still counts two parts. A range past the end removes only what
  // exists, 1000 ms for 9000 to 12000, while the summary repeats the range as asked. One bad range
  // fails the whole call, even after a good one.
  for (const Row& row : std::vector<Row>{
           {R"([{"start_ms": 1000, "end_ms": 2000}, {"start_ms": 5000, "end_ms": 6000}])",
            "ok: Cut 2 parts (2.0 s)", 2000},
           {R"([{"start_ms": 1000, "end_ms": 3000}, {"start_ms": 2000, "end_ms": 4000}])",
            "ok: Cut 2 parts (3.0 s)", 3000},
           {R"([{"start_ms": 9000, "end_ms": 12000}])", "ok: Cut 0:09.0 – 0:12.0", 1000},
           {R"([{"start_ms": 1000, "end_ms": 9990}])", "ok: Cut 0:01.0 – 0:10.0", 9000},  // 10 ms left go too
           {R"([{"start_ms": 0, "end_ms": 10000}])", "that would remove the whole video", 0},
           {R"([{"start_ms": 12000, "end_ms": 13000}])",
            "nothing to cut: the ranges are outside the video (0:00.0 – 0:10.0)", 0},
           {R"([])", "nothing to cut: the ranges are outside the video (0:00.0 – 0:10.0)", 0},
           {R"([{"start_ms": 1000, "end_ms": 2000}, {"start_ms": 5000}])", "`end_ms` must be a number", 0},
           {R"({})", "`ranges` must be a list", 0},
       }) {
    auto one = fixture::one_clip();
    const auto before = fixture::bytes_of(one.project);
    const std::string input = R"({"ranges": )" + std::string(row.ranges) + "}";
    EXPECT_EQ(error_of(run(one, "cut", input)), row.want) << row.ranges;
    // A removed length of 0 marks the rows that fail, and those must leave the project byte for
    // byte the same.
    if (row.removed == 0) {
      EXPECT_EQ(fixture::bytes_of(one.project), before) << row.ranges;
    } else {
      EXPECT_EQ(length(one), 10'000 - row.removed) << row.ranges;
    }
  }

  // At speed 2, timeline 21-22 s is source 32-34 s of b; a card that a
  // range touches goes whole, and the clip after keeps its transition.
  auto sixty = fixture::sixty_seconds();
  ASSERT_TRUE(
      run(sixty, "cut",
          R"({"ranges": [{"start_ms": 21000, "end_ms": 22000}, {"start_ms": 31000, "end_ms": 31500}]})"));
  const auto& s = slices(sixty);
  // Clip b is now in two parts and the card is gone, which leaves a, the two parts of b, and c.
  // Both parts of b run at speed 2, stored as 0.5.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[1].source_end_ms, 32'000);
  EXPECT_EQ(s[2].source_start_ms, 34'000);
  EXPECT_EQ(s[2].time_scale, 0.5);
  EXPECT_EQ(s[3].id, "c");
  EXPECT_TRUE(s[3].cw_transition);
}

TEST(SpeedTool, SetsTheSpeedOfARange) {
  struct Row {
    const char* input;
    const char* want;
  };
  // The speed is kept between 0.25 and 16. A range of half a millisecond counts as empty, and so
  // does one that ends before it starts. Arguments are checked in the order start, end, speed, so
  // the first one missing is the one named.
  for (const Row& row : std::vector<Row>{
           {R"({"start_ms": 0, "end_ms": 10000, "speed": 40})", "ok: Speed 16× for 0:00.0 – 0:10.0"},
           {R"({"start_ms": 0, "end_ms": 10000, "speed": 0})", "ok: Speed 0.25× for 0:00.0 – 0:10.0"},
           {R"({"start_ms": 5000, "end_ms": 5000.5, "speed": 2})",
            "the range is empty or outside the video (0:10.0 long)"},
           {R"({"start_ms": 9000, "end_ms": 2000, "speed": 2})",
            "the range is empty or outside the video (0:10.0 long)"},
           {R"({})", "`start_ms` must be a number"},
           {R"({"start_ms": 0, "end_ms": 1000})", "`speed` must be a number"},
           {R"({"start_ms": 0, "speed": 2})", "`end_ms` must be a number"},
       }) {
    auto c = fixture::one_clip();
    EXPECT_EQ(error_of(run(c, "set_speed", row.input)), row.want) << row.input;
  }
  auto whole = fixture::one_clip();
  auto r = run(whole, "set_speed", R"({"start_ms": 0, "end_ms": 10000, "speed": 2})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->content, R"({"durationMs":5000.0})");
  // The range covers the clip exactly, so no cut is made. The stored scale is the inverse of the
  // speed: speed 2 gives 0.5, and 10 s play in 5 s.
  ASSERT_EQ(slices(whole).size(), 1u);
  EXPECT_EQ(slices(whole)[0].time_scale, 0.5);

  auto middle = fixture::one_clip();
  ASSERT_TRUE(run(middle, "set_speed", R"({"start_ms": 2000, "end_ms": 4000, "speed": 2})"));
  // The clip is cut at 2000 and 4000 and only the middle part changes. Its 2 s now take 1 s, so
  // 10000 ms become 9000.
  ASSERT_EQ(slices(middle).size(), 3u);
  EXPECT_EQ(slices(middle)[0].time_scale, 1);
  EXPECT_EQ(slices(middle)[1].time_scale, 0.5);
  EXPECT_EQ(slices(middle)[2].time_scale, 1);
  EXPECT_EQ(length(middle), 9000);

  // Inside the title card no whole clip lies: no change is reported.
  auto sixty = fixture::sixty_seconds();
  const auto before = fixture::bytes_of(sixty.project);
  EXPECT_EQ(error_of(run(sixty, "set_speed", R"({"start_ms": 30500, "end_ms": 31500, "speed": 2})")),
            "nothing to speed up in 0:30.5 – 0:31.5 (no whole clip lies inside it)");
  EXPECT_EQ(fixture::bytes_of(sixty.project), before);
}

TEST(UndoAnswers, RestoresWholeAnswers) {
  // Snapshots of 10, 20 and 30 s, oldest first; the working copy is 40 s.
  auto with_snapshots = [] {
    ToolContext c;
    for (double end : {10'000.0, 20'000.0, 30'000.0}) {
      project::Project p;
      p.scenes.push_back(testing::scene_of({testing::recording("a", 0, end)}));
      c.answer_snapshots.push_back(p);
    }
    c.project.scenes.push_back(testing::scene_of({testing::recording("a", 0, 40'000)}));
    return c;
  };
  struct Row {
    const char* input;
    const char* want;
    double length;
    std::size_t left;
  };
  // Undoing n answers restores the nth snapshot from the end and drops it with all newer ones: a
  // count of 2 gives the 20 s project and leaves one snapshot. The count loses its fraction and is
  // kept between 1 and the number of snapshots, so 2.9 means 2, and 0 or -4 means 1. With "all"
  // true the count is not even read, so "x" does no harm, but "yes" is not true and the count then
  // decides.
  for (const Row& row : std::vector<Row>{
           {"", R"({"undone":1,"durationMs":30000.0,"answersToUndo":2})", 30'000, 2},
           {R"({"count": 2})", R"({"undone":2,"durationMs":20000.0,"answersToUndo":1})", 20'000, 1},
           {R"({"count": 10})", R"({"undone":3,"durationMs":10000.0,"answersToUndo":0})", 10'000, 0},
           {R"({"count": 0})", R"({"undone":1,"durationMs":30000.0,"answersToUndo":2})", 30'000, 2},
           {R"({"count": -4})", R"({"undone":1,"durationMs":30000.0,"answersToUndo":2})", 30'000, 2},
           {R"({"count": 2.9})", R"({"undone":2,"durationMs":20000.0,"answersToUndo":1})", 20'000, 1},
           {R"({"count": 1e300})", R"({"undone":3,"durationMs":10000.0,"answersToUndo":0})", 10'000, 0},
           {R"({"all": true, "count": "x"})", R"({"undone":3,"durationMs":10000.0,"answersToUndo":0})",
            10'000, 0},
           {R"({"all": "yes", "count": 2})", R"({"undone":2,"durationMs":20000.0,"answersToUndo":1})", 20'000,
            1},
           {R"({"count": "2"})", "`count` must be a number", 40'000, 3},
       }) {
    auto c = with_snapshots();
    auto r = run(c, "undo_answers", row.input);
    EXPECT_EQ(r ? r->content : r.error(), row.want) << row.input;
    EXPECT_EQ(length(c), row.length) << row.input;
    EXPECT_EQ(c.answer_snapshots.size(), row.left) << row.input;
  }
  auto c = with_snapshots();
  auto all = run(c, "undo_answers", R"({"all": true})");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->summary, "Undid your last 3 answers");
  // The previous call used up the snapshots of this same context, so there is nothing left to
  // restore.
  EXPECT_EQ(error_of(run(c, "undo_answers", "")), "there is nothing of yours to undo in this chat");
  auto one = with_snapshots();
  EXPECT_EQ(error_of(run(one, "undo_answers", "")), "ok: Undid your last answer");
}

TEST(FailingCalls, ChangeNothing) {
  // One call per error text of these tools, on the 60 s project.
  const std::vector<std::pair<const char*, const char*>> calls{
      {"nope", "{}"},
      {"add_chapter", R"({"start_ms": 99000, "title": "x"})"},
      {"set_chapters", R"({"chapters": 1})"},
      {"update_chapter", R"({"id": "nope"})"},
      {"remove_chapter", "{}"},
      {"get_config", R"({"path": "/x"})"},
      {"seek", "{}"},
      {"split", R"({"at_ms": 0})"},
      {"split", R"({"at_ms": 1, "id": "voice"})"},
      {"add_zoom", R"({"start_ms": 1000, "end_ms": 1200})"},
      {"add_zoom", R"({"start_ms": 70000, "end_ms": 80000})"},
      {"update_zoom", R"({"id": "z1", "end_ms": 9000, "target": {}})"},
      {"add_auto_zooms", "{}"},
      {"cut", R"({"ranges": [{"start_ms": 0, "end_ms": 60000}]})"},
      {"cut", R"({"ranges": [{"end_ms": 1}]})"},
      {"set_speed", R"({"start_ms": 1, "end_ms": 1, "speed": 2})"},
      {"undo_answers", "{}"},
      {"patch_project", R"({"ops": [{"op": "remove", "path": "/name"}]})"},
      {"add_chapter", R"({"start_ms": 100})"},
      {"update_chapter", R"({"id": 3})"},
      {"add_zoom", R"({"start_ms": 500, "end_ms": 2500})"},
      {"add_zoom", R"({"start_ms": 5000, "end_ms": 7000, "level": []})"},
      {"add_zoom", R"({"start_ms": 5000, "end_ms": 7000, "target": {"y": 1}})"},
      {"update_zoom", R"({"id": "zz"})"},
      {"cut", R"({"ranges": "all"})"},
      {"cut", R"({"ranges": [{"start_ms": 70000, "end_ms": 80000}]})"},
      {"set_speed", R"({"start_ms": 1, "end_ms": 5000})"},
      {"set_speed", R"({"start_ms": 30500, "end_ms": 31500, "speed": 2})"},
  };
  for (auto [name, input] : calls) {
    auto c = fixture::sixty_seconds();
    // The playhead and the request list start with values, so a failing call that clears or
    // replaces them is noticed, as well as one that adds to them.
    c.seek = 1234;
    c.editor_requests.emplace_back(OpenExport{});
    const auto before = fixture::bytes_of(c.project);
    auto r = run(c, name, input);
    EXPECT_FALSE(r) << name << " " << input;
    EXPECT_EQ(fixture::bytes_of(c.project), before) << name << " " << input;
    EXPECT_EQ(c.seek, 1234.0);
    EXPECT_EQ(c.editor_requests.size(), 1u);
    // A failed call must not leave a snapshot either, or there would be an answer to undo that
    // changed nothing.
    EXPECT_TRUE(c.answer_snapshots.empty());
  }
}

// Whether `key` is a property anywhere in the schema (nested ones included).
bool names_property(const json::Value& schema, std::string_view key) {
  // Lists are searched too, because a schema can hold further schemas inside a list.
  if (schema.is_array()) {
    for (const auto& v : schema.as_array()) {
      if (names_property(v, key)) return true;
    }
    return false;
  }
  if (!schema.is_object()) return false;
  // Only a key directly under "properties" counts. The same word in a description or in the list
  // of required names does not make it an argument.
  if (const json::Value* props = schema.get("properties"); props != nullptr && props->get(key) != nullptr) {
    return true;
  }
  // Goes down into every member, which is how an argument inside a list item is found, such as
  // `end_ms` in the ranges of cut.
  for (const auto& [k, v] : schema.as_object()) {
    if (names_property(v, key)) return true;
  }
  return false;
}

// The catalogue's example calls for these tools all reach their executor,
// and every argument an error names is one the tool takes.
TEST(CatalogueExamples, RunThroughTheDispatcher) {
  const auto text = cw::read_file(std::filesystem::path(CW_TEST_DATA) / "tool_calls.json");
  ASSERT_TRUE(text);
  const auto calls = parsed(*text);
  const auto catalogue = tool_definitions();
  // Gives false for a tool that is not in the catalogue, so an example for an undeclared tool
  // fails the check when its error names an argument.
  auto tool_takes = [&](std::string_view name, std::string_view key) {
    for (const auto& tool : catalogue.as_array()) {
      if (tool.get("name")->as_string() == name) return names_property(*tool.get("input_schema"), key);
    }
    return false;
  };
  // The examples of other tools in the data file are skipped.
  const std::vector<std::string_view> ours{"add_chapter",
                                           "update_chapter",
                                           "remove_chapter",
                                           "get_chapters",
                                           "set_chapters",
                                           "get_config",
                                           "cut",
                                           "set_speed",
                                           "split",
                                           "add_zoom",
                                           "update_zoom",
                                           "add_auto_zooms",
                                           "undo_answers",
                                           "seek"};
  std::size_t ran = 0;
  for (const auto& call : calls.as_array()) {
    const std::string& name = call.get("tool")->as_string();
    if (std::find(ours.begin(), ours.end(), name) == ours.end()) continue;
    auto c = fixture::sixty_seconds();
    // Gives undo_answers something to undo. The snapshot is added to a new context for each call,
    // so the order of the examples does not matter.
    c.answer_snapshots.push_back(c.project);
    auto r = run_tool(c, name, *call.get("input"));
    ++ran;
    // An example may fail on this project, for instance because an id does not exist in it. What
    // counts is that the tool was found and that its error names a real argument.
    if (r) continue;
    EXPECT_EQ(r.error().find("unknown tool"), std::string::npos) << name;
    const auto tick = r.error().find('`');
    if (tick == std::string::npos) continue;
    // Takes the text between the first two backquotes. For "`at_ms` must be a number" they stand
    // at 0 and 6, which gives the five characters of at_ms.
    const std::string key = r.error().substr(tick + 1, r.error().find('`', tick + 1) - tick - 1);
    EXPECT_TRUE(tool_takes(name, key)) << name << ": " << r.error();
  }
  // Without this the test would pass if the file held no matching calls. There are 14 names in the
  // list, so at least one more call than that must have run.
  EXPECT_GT(ran, 14u);
}

}  // namespace
}  // namespace cw::agent
