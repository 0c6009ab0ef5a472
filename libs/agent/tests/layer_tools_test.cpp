/*
 * Drives the agent's tools for titles, overlays, title cards, output format and transitions, then
 * the chapter tools that share the same timeline. A test builds a small project in memory, calls a
 * tool by name with JSON text, and compares both the reply and the stored scene with fixed values.
 * Refused calls are mostly checked by comparing the project's bytes before and after, so an error
 * must leave nothing half written. Tracks are read as copies, so a test that prepares them edits
 * the copy and stores it again with set_tracks before it calls the tool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/testing/records.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::parsed;
using fixture::run;
using testing::card;
using testing::recording;
using testing::text_track;
using testing::title_clip;

// The helpers below read the front scene, so a context built here holds exactly one.
ToolContext context_of(project::Scene scene) {
  ToolContext c;
  c.project.scenes.push_back(std::move(scene));
  return c;
}

// One plain clip of `ms`.
ToolContext plain(double ms = 4000) {
  // The clip shows its source from 0, so source time and output time are the same number and `ms`
  // is also the length of the video. Tests that need the two to differ use busy() or move the
  // slice's source start.
  return context_of(testing::scene_of({recording("a", 0, ms)}));
}

// The link holds a source moment while `start` is an output time. Using one number for both fits
// "pin", because clip a plays its source from 0: source 1000 shows at output 1000.
project::Clip pinned_title(std::string id, double start, double length) {
  project::Clip c = title_clip(std::move(id), start, length);
  c.link = project::Link{start};
  return c;
}

// a 0-4 s, a 2 s title card at 4 s, b 6-10 s showing source 8-12 s (2 s cut
// out before it). Titles: "pin" pinned at 1 s; over the card its own "own",
// a pinned "stuck" and "long" reaching 0.6 ms past it.
ToolContext busy() {
  // Recordings take a source start and end, while the card takes an output start and a length. The
  // card fills 4000-6000, so b's 4000 ms of source play at output 6000-10000.
  auto scene =
      testing::scene_of({recording("a", 0, 4000), card("card", 4000, 2000), recording("b", 8000, 12000)});
  // The title ends at 6000.6 while the card ends at 6000. That small overhang decides whether it
  // counts as the card's own title when the card is removed.
  project::Clip long_title = title_clip("long", 4000, 2000.6);
  // "own", "stuck" and "long" overlap in time, so they sit on three separate tracks. The check is
  // an EXPECT because an ASSERT returns without a value and cannot be used in a function that
  // returns one.
  EXPECT_TRUE(scene.set_tracks(
      {text_track("t1", {pinned_title("pin", 1000, 1000), title_clip("own", 4000, 2000)}),
       text_track("t2", {pinned_title("stuck", 4000, 1000)}), text_track("t3", {long_title})}));
  return context_of(std::move(scene));
}

// Returns a copy: changing it does nothing to the project until it goes back through set_tracks.
std::vector<project::Track> tracks_of(const ToolContext& c) {
  return c.project.scenes.front().tracks();
}

// The pointer leads into the static copy and holds only until the next call, which replaces that
// copy. Finish with one clip before looking up another, and look a clip up again after a tool has
// run.
const project::Clip* clip_of(const ToolContext& c, std::string_view id) {
  static std::vector<project::Track> kept;
  kept = tracks_of(c);
  return project::find_track_clip(kept, id);
}

// A failed result, or a reply without a string id, gives an empty string instead of stopping the
// test here.
std::string result_id(const ToolResult& r) {
  if (!r) return {};
  auto v = parsed(r->content);
  const json::Value* id = v.get("id");
  return id != nullptr && id->is_string() ? id->as_string() : std::string();
}

// The optional tells whether the name belongs to this group, not whether the call worked. A null
// input still gives a value for a known name, while an empty optional lets the caller try the next
// group of tools.
TEST(LayerTools, DispatchesOnlyItsOwnNames) {
  auto c = plain();
  for (const char* name : {"add_title", "add_overlay", "update_clip", "remove_clip", "add_title_card",
                           "remove_title_card", "set_format", "set_transition"}) {
    EXPECT_TRUE(run_layer_tool(c, name, json::Value()).has_value()) << name;
  }
  // Names match exactly: a capital, an added letter, the empty name and a real tool of another
  // group are all passed on.
  for (const char* name : {"Add_title", "add_titles", "add_mask", "get_chapters", ""}) {
    EXPECT_FALSE(run_layer_tool(c, name, json::Value()).has_value()) << name;
  }
  // Chapter names are tried after the layer tools and still answer.
  EXPECT_EQ(error_of(run(c, "get_chapters", "")), "ok: Read 0 chapters");
  EXPECT_EQ(error_of(run(c, "Add_title", R"({"content": "x", "start_ms": 0})")), "unknown tool Add_title");
}

TEST(LayerTools, AddTitle) {
  struct Case {
    double video_ms;
    const char* input;
    const char* expected;  // the summary after "ok: ", or the error
  };
  // With no duration given a title lasts 3 s, cut at the end of the video: from 1000 it would
  // reach 4000, but a 2500 ms video ends it at 2500. A start at 3900 of 4000 leaves 100 ms, under
  // the 200 ms minimum, and a start equal to the length is already outside. The summary shows the
  // first line without its stars.
  const Case cases[] = {
      {2500, R"({"content": "Hi", "start_ms": 1000})", "ok: Title \"Hi\" 0:01.0 – 0:02.5"},
      {4000, R"({"content": "Hi", "start_ms": 3900})",
       "a title or overlay must be at least 0.2 s long (and inside the video)"},
      {4000, R"({"content": "Hi", "start_ms": 4000})", "start 0:04.0 is outside the video (0:04.0 long)"},
      {4000, R"({"content": "Hi", "start_ms": -5})", "start 0:00.0 is outside the video (0:04.0 long)"},
      {60000, R"({"content": "Hi", "start_ms": 0, "duration_ms": 150})",
       "a title or overlay must be at least 0.2 s long (and inside the video)"},
      {4000, R"({"content": "   ", "start_ms": 0})", "`content` is required"},
      {4000, R"([1])", "`content` is required"},
      {4000, R"({"content": "Hi", "duration_ms": 1000})", "`start_ms` must be a number"},
      {4000, R"({"content": "Hi", "start_ms": null})", "`start_ms` must be a number"},
      {4000, R"({"content": "Hi", "start_ms": 0, "duration_ms": "1"})", "`duration_ms` must be a number"},
      {4000, R"({"content": "Hi", "start_ms": 0, "font": "comic"})",
       "unknown font comic (sans-serif, heavy, serif, mono)"},
      {4000, "{\"content\": \"Hello *world*\\r\\nsecond\", \"start_ms\": 0}",
       "ok: Title \"Hello world\" 0:00.0 – 0:03.0"},
  };
  // One loop covers successes and refusals. The byte comparison runs only for a refusal, since a
  // success is meant to change the project.
  for (const auto& k : cases) {
    auto c = plain(k.video_ms);
    const auto before = fixture::bytes_of(c.project);
    auto r = run(c, "add_title", k.input);
    EXPECT_EQ(error_of(r), k.expected) << k.input;
    if (!r) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }

  auto c = plain(2500);
  // The stored text keeps the stars and the line break that the summary leaves out. The length is
  // 2500 - 1000 = 1500, and a group made of blanks counts as no group.
  auto r = run(c, "add_title",
               "{\"content\": \"Hello *world*\\r\\nsecond\", \"start_ms\": 1000, \"group\": \"  \"}");
  const project::Clip* t = clip_of(c, result_id(r));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text->content, "Hello *world*\r\nsecond");
  EXPECT_DOUBLE_EQ(project::track_clip_length(*t), 1500);
  ASSERT_TRUE(t->link);
  // The title is pinned although the input does not ask for it. The link holds source time 1000,
  // equal to the output start because the clip plays from source 0.
  EXPECT_DOUBLE_EQ(t->link->source_ms, 1000);
  EXPECT_EQ(t->group(), std::nullopt);
  EXPECT_EQ(t->anim_in->kind, "words");

  // Only an explicit false leaves the link out. The group name is stored without its outer blanks.
  auto unpinned = run(c, "add_title", R"({"content": "x", "start_ms": 0, "pinned": false, "group": " g "})");
  EXPECT_FALSE(clip_of(c, result_id(unpinned))->link);
  EXPECT_EQ(clip_of(c, result_id(unpinned))->group(), "g");

  // A title on a title card has no recording moment to follow.
  auto b = busy();
  // Output 4500 falls on the card at 4000-6000, so even an explicit `pinned` true gives no link,
  // and the call still succeeds.
  auto on_card = run(b, "add_title", R"({"content": "x", "start_ms": 4500, "pinned": true})");
  ASSERT_TRUE(on_card) << error_of(on_card);
  EXPECT_FALSE(clip_of(b, result_id(on_card))->link);
}

TEST(LayerTools, AddTitleKeepsInsideThePlatformSafeArea) {
  // The text is long, large and placed near the lower right corner, so it breaks the size and the
  // position limits at once. The same input runs with and without a platform, which ties the
  // difference to the format alone.
  const char* input = R"({"content": "A very long line of title text that is wide", "start_ms": 0,
                          "size_ratio": 0.2, "position": {"x": 0.9, "y": 0.95}})";
  auto free = plain();
  auto r = run(free, "add_title", input);
  EXPECT_DOUBLE_EQ(clip_of(free, result_id(r))->text->size_ratio, 0.2);

  auto c = plain();
  // The format has to be set before the title is added, because add_title reads it from the
  // project.
  ASSERT_TRUE(run(c, "set_format", R"({"platform": "tiktok"})"));
  r = run(c, "add_title", input);
  const auto& style = *clip_of(c, result_id(r))->text;
  // The size shrinks to make the text fit but not below 0.02. The position limits that follow are
  // the edges 0.056, 0.87, 0.115 and 0.75 that set_format reports as safeArea01 for this platform.
  EXPECT_LT(style.size_ratio, 0.2);
  EXPECT_GE(style.size_ratio, 0.02);
  EXPECT_GE(style.position01.x, 0.056);
  EXPECT_LE(style.position01.x, 0.87);
  EXPECT_GE(style.position01.y, 0.115);
  EXPECT_LE(style.position01.y, 0.75);
}

TEST(LayerTools, UpdateClip) {
  // Hidden track: showing it again keeps a clip past the video's end as it is.
  auto c = plain();
  auto tracks = tracks_of(c);
  // The clip starts at 5000 in a 4000 ms video, a place the timing check would refuse. The track
  // is stored directly, without going through a tool.
  tracks.push_back(text_track("t", {title_clip("late", 5000, 1000)}));
  tracks.back().hidden = true;
  ASSERT_TRUE(c.project.scenes.front().set_tracks(tracks));
  // `hidden` belongs to the track, not to the clip, so the call changes the track that holds
  // "late". No timing key is given, so the timing check does not run.
  EXPECT_EQ(error_of(run(c, "update_clip", R"({"id": "late", "hidden": false})")),
            "ok: Changed a title or overlay");
  EXPECT_FALSE(tracks_of(c).front().hidden);
  EXPECT_DOUBLE_EQ(clip_of(c, "late")->output_start_ms, 5000);
  // `start_ms` null still checks the timing, with the current start.
  EXPECT_EQ(error_of(run(c, "update_clip", R"({"id": "late", "start_ms": null})")),
            "start 0:05.0 is outside the video (0:04.0 long)");

  struct Case {
    const char* input;
    const char* expected;
  };
  // Ids are compared with their case, so "Pin" does not find "pin". An id that is not a string, or
  // an input that is not an object, is reported as a missing id.
  const Case errors[] = {
      {R"({"id": 5})", "`id` is required"},
      {R"([])", "`id` is required"},
      {R"({"id": "nope"})", "no title or overlay nope"},
      {R"({"id": "Pin"})", "no title or overlay Pin"},
      {R"({"id": "pin", "start_ms": "1"})", "`start_ms` must be a number"},
      {R"({"id": "pin", "duration_ms": 100})",
       "a title or overlay must be at least 0.2 s long (and inside the video)"},
      {R"({"id": "pin", "font": "comic"})", "unknown font comic (sans-serif, heavy, serif, mono)"},
  };
  for (const auto& k : errors) {
    auto b = busy();
    const auto before = fixture::bytes_of(b.project);
    EXPECT_EQ(error_of(run(b, "update_clip", k.input)), k.expected) << k.input;
    EXPECT_EQ(fixture::bytes_of(b.project), before) << k.input;
  }

  // Onto another title of its track: to another text track; empty ones go.
  auto b = busy();
  auto with_empty = tracks_of(b);
  with_empty.push_back(text_track("empty", {}));
  ASSERT_TRUE(b.project.scenes.front().set_tracks(with_empty));
  // The new range 1200-1700 overlaps "pin" at 1000-2000 on t1, so "own" moves to t2, where only
  // 4000-5000 is taken. It comes before "stuck" there because it starts earlier. Four tracks
  // become three as the empty one is dropped.
  ASSERT_TRUE(run(b, "update_clip", R"({"id": "own", "start_ms": 1200, "duration_ms": 500})"));
  auto after = tracks_of(b);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].clips.size(), 1u);
  EXPECT_EQ(after[1].id, "t2");
  ASSERT_EQ(after[1].clips.size(), 2u);
  EXPECT_EQ(after[1].clips[0].id, "own");
  // Not overlapping: it stays on its track.
  ASSERT_TRUE(run(b, "update_clip", R"({"id": "stuck", "start_ms": 2500})"));
  EXPECT_EQ(tracks_of(b)[1].clips.size(), 2u);

  // Unpinning keeps the place shown; group null remembers the old group.
  b = busy();
  auto cut = b.project.scenes.front().slices;
  // A pinned title follows its source moment: source 1000 minus the new slice start 500 shows at
  // output 500, while the stored output start still says 1000.
  cut[0].source_start_ms = 500;  // the recording now starts 0.5 s later: "pin" shows at 0.5 s
  b.project.scenes.front().slices = cut;
  auto grouped = tracks_of(b);
  project::find_track_clip(grouped, "pin")->set_group("g");
  ASSERT_TRUE(b.project.scenes.front().set_tracks(grouped));
  // Without the link only the output start places the clip, so the tool has to write the shown 500
  // there. Keeping the old 1000 would make the title jump by half a second.
  ASSERT_TRUE(run(b, "update_clip", R"({"id": "pin", "pinned": false, "group": null})"));
  const project::Clip* pin = clip_of(b, "pin");
  EXPECT_FALSE(pin->link);
  EXPECT_DOUBLE_EQ(pin->output_start_ms, 500);
  EXPECT_EQ(pin->group(), std::nullopt);
  EXPECT_EQ(pin->extras.find("cwWasGroup")->as_string(), "g");
}

// A rectangle whose corner leaves too little room is moved in: it lies inside
// the frame with sides of at least 0.02.
TEST(LayerTools, UpdateClipKeepsARectInsideTheFrame) {
  struct Case {
    const char* rect;
    project::Rect want;
  };
  // The corner is limited first, to 0.98, so that a side of 0.02 still fits before the edge at 1.
  // Then the sides are cut to the room left: from x 0.9 a width of 0.5 becomes 0.1, and from y 0 a
  // height of 2 becomes 1. A rectangle that already fits stays as given.
  const Case cases[] = {
      {R"({"x": 0.99, "y": 0.995, "width": 0.5, "height": 0.5})", {0.98, 0.98, 0.02, 0.02}},
      {R"({"x": 1.5, "y": 0.2, "width": 0.01, "height": 0.3})", {0.98, 0.2, 0.02, 0.3}},
      {R"({"x": 0.9, "y": 0, "width": 0.5, "height": 2})", {0.9, 0, 0.1, 1}},
      {R"({"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2})", {0.1, 0.1, 0.2, 0.2}},
  };
  for (const auto& k : cases) {
    auto c = plain();
    ASSERT_TRUE(c.project.scenes.front().set_tracks(
        {testing::video_track("v", {testing::overlay_clip("o", "m", 0, 1000)})}));
    ASSERT_TRUE(run(c, "update_clip", std::string(R"({"id": "o", "rect": )") + k.rect + "}")) << k.rect;
    const project::Clip* o = clip_of(c, "o");
    // Giving a rectangle also switches the placement to custom.
    EXPECT_EQ(o->placement, "custom");
    ASSERT_TRUE(o->rect01);
    // The tolerance is needed because a side may come from a subtraction such as 1 - 0.9, which is
    // not exactly 0.1 in floating point.
    EXPECT_NEAR(o->rect01->x, k.want.x, 1e-9) << k.rect;
    EXPECT_NEAR(o->rect01->y, k.want.y, 1e-9) << k.rect;
    EXPECT_NEAR(o->rect01->width, k.want.width, 1e-9) << k.rect;
    EXPECT_NEAR(o->rect01->height, k.want.height, 1e-9) << k.rect;
  }
}

// The two refused calls come first, so one byte comparison covers both before the real removal
// changes the project. "long" was alone on t3, so its track goes with it and two of the three
// remain.
TEST(LayerTools, RemoveClip) {
  auto b = busy();
  const auto before = fixture::bytes_of(b.project);
  EXPECT_EQ(error_of(run(b, "remove_clip", R"({"id": "nope"})")), "no title or overlay nope");
  EXPECT_EQ(error_of(run(b, "remove_clip", R"({"id": null})")), "`id` is required");
  EXPECT_EQ(fixture::bytes_of(b.project), before);
  EXPECT_EQ(error_of(run(b, "remove_clip", R"({"id": "long"})")), "ok: Removed a title or overlay");
  EXPECT_EQ(clip_of(b, "long"), nullptr);
  EXPECT_EQ(tracks_of(b).size(), 2u);
}

TEST(LayerTools, AddTitleCard) {
  const std::string index_text =
      "index must be a clip index from 0 to 3 (the card goes before that clip; 3 = at the end)";
  struct Case {
    const char* input;
    std::string expected;
  };
  // busy() has three clips, so 3 is the place after the last one and 4 is refused, as is a
  // fraction. Both duration limits are included: 500 and 10000 pass, 499 and 10001 do not. Leaving
  // `index` out is allowed.
  const Case cases[] = {
      {R"({"content": "Card", "index": 0})", "ok: Added a title card"},
      {R"({"content": "Card", "index": 3})", "ok: Added a title card"},
      {R"({"content": "Card", "index": 4})", index_text},
      {R"({"content": "Card", "index": -1})", index_text},
      {R"({"content": "Card", "index": 1.5})", index_text},
      {R"({"content": "Card", "duration_ms": 499})", "a title card lasts 0.5–10 s"},
      {R"({"content": "Card", "duration_ms": 10001})", "a title card lasts 0.5–10 s"},
      {R"({"content": "Card", "duration_ms": 500})", "ok: Added a title card"},
      {R"({"content": "Card", "duration_ms": 10000})", "ok: Added a title card"},
      {R"({"content": "Card", "background": "red"})", "`background` must be #rrggbb, not red"},
      {R"({"content": " ", "index": 0})", "`content` is required"},
      {R"({"content": "Card", "index": "1"})", "`index` must be a number"},
  };
  for (const auto& k : cases) {
    auto b = busy();
    const auto before = fixture::bytes_of(b.project);
    auto r = run(b, "add_title_card", k.input);
    EXPECT_EQ(error_of(r), k.expected) << k.input;
    if (!r) {
      EXPECT_EQ(fixture::bytes_of(b.project), before) << k.input;
    }
  }

  auto b = busy();
  // Index 3 appends, so the new card is slice 3 of four. The colour is accepted in capitals and
  // stored in lower case.
  auto r = run(b, "add_title_card",
               R"({"content": "End", "index": 3, "background": "#AABBCC", "subtitle": "sub"})");
  ASSERT_TRUE(r) << r.error();
  const auto& slices = b.project.scenes.front().slices;
  ASSERT_EQ(slices.size(), 4u);
  EXPECT_EQ(slices[3].cw_card->background, "#aabbcc");
  auto v = parsed(r->content);
  ASSERT_TRUE(v.is_object());
  // The reply has exactly two members, `index` first and as an integer, then the id of the title
  // that was made along with the card. That title carries the content and the subtitle.
  ASSERT_EQ(v.as_object().size(), 2u);
  EXPECT_EQ(v.as_object().at_index(0).first, "index");
  EXPECT_EQ(v.get("index")->as_number(), 3);
  EXPECT_TRUE(v.get("index")->is_integer());
  const project::Clip* title = clip_of(b, v.get("title_id")->as_string());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text->content, "End");
  EXPECT_EQ(title->text->subtitle, "sub");
  // The default background, and the card the editor's own command can take out again.
  auto d = busy();
  // Without an index the card goes to the front, where slice 0 is looked up and removed again.
  ASSERT_TRUE(run(d, "add_title_card", R"({"content": "Start"})"));
  EXPECT_EQ(d.project.scenes.front().slices[0].cw_card->background, "#0f1220");
  EXPECT_EQ(error_of(run(d, "remove_title_card", R"({"index": 0})")), "ok: Removed a title card");
}

TEST(LayerTools, RemoveTitleCard) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Clips 0 and 2 are recordings. An index past the end gives the same message with its own
  // number, while a negative one is raised first, so -3 is reported as clip 0.
  const Case errors[] = {
      {R"({"index": 2})", "clip 2 is not a title card"},
      {R"({"index": 0})", "clip 0 is not a title card"},
      {R"({"index": 9})", "clip 9 is not a title card"},
      {R"({"index": -3})", "clip 0 is not a title card"},
      {R"({})", "`index` must be a number"},
      {R"({"index": "1"})", "`index` must be a number"},
  };
  for (const auto& k : errors) {
    auto b = busy();
    const auto before = fixture::bytes_of(b.project);
    EXPECT_EQ(error_of(run(b, "remove_title_card", k.input)), k.expected) << k.input;
    EXPECT_EQ(fixture::bytes_of(b.project), before) << k.input;
  }
  auto b = busy();
  // A fraction is cut down here, so 1.7 means clip 1, the card; add_title_card refuses fractions
  // instead.
  auto r = run(b, "remove_title_card", R"({"index": 1.7})");
  ASSERT_TRUE(r) << r.error();
  // Only an unpinned title that lies within the card goes with it. "own" fills 4000-6000 exactly
  // and is removed, "stuck" is pinned, and "long" runs 0.6 ms past the end, so both stay.
  EXPECT_EQ(r->content, R"({"ok":true,"removed_titles":["own"]})");
  EXPECT_EQ(b.project.scenes.front().slices.size(), 2u);
  EXPECT_EQ(clip_of(b, "own"), nullptr);
  EXPECT_NE(clip_of(b, "stuck"), nullptr);
  EXPECT_NE(clip_of(b, "long"), nullptr);
}

TEST(LayerTools, SetFormat) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // The platform is matched without regard to case or outer blanks, but a blank inside the name
  // makes it unknown. Whatever the spelling, the stored value is the lower case name.
  const Case cases[] = {
      {R"({"platform": "TIKTOK"})", "ok: Format: TikTok (1080×1920, safe area kept)"},
      {R"({"platform": " tiktok "})", "ok: Format: TikTok (1080×1920, safe area kept)"},
      {R"({"platform": "tik tok"})", "unknown platform tik tok: tiktok, reels, shorts or none"},
      {R"({"platform": 3})", "`platform` is required: tiktok, reels, shorts or none"},
      {R"(null)", "`platform` is required: tiktok, reels, shorts or none"},
  };
  for (const auto& k : cases) {
    auto c = plain();
    const auto before = fixture::bytes_of(c.project);
    auto r = run(c, "set_format", k.input);
    EXPECT_EQ(error_of(r), k.expected) << k.input;
    if (r) {
      EXPECT_EQ(c.project.config.output.extras.find("cwFormat")->as_string(), "tiktok");
    } else {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }

  auto c = plain();
  c.project.config.captions.size_ratio = 0.04;
  auto r = run(c, "set_format", R"({"platform": "tiktok"})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->project_changed);
  // The whole text is compared, so the order of the keys and forms such as 1080.0 are fixed too.
  // The safe area follows from the covered pixels: top 220 / 1920 = 0.115, bottom 1 - 480 / 1920 =
  // 0.75, left 60 / 1080 = 0.056, right 1 - 140 / 1080 = 0.87. titleY lies 0.04 inside the top and
  // the bottom.
  EXPECT_EQ(
      r->content,
      R"({"format":"tiktok","label":"TikTok","width":1080.0,"height":1920.0,"aspectRatio":0.5625,)"
      R"("coveredPx":{"top":220.0,"bottom":480.0,"left":60.0,"right":140.0},)"
      R"("safeArea01":{"left":0.056,"top":0.115,"right":0.87,"bottom":0.75},)"
      R"("captionsY":0.745,"titlesMoved":0,"titleY":[0.155,0.71],)"
      R"("note":"The video is 1080×1920 now. Export it with height 1920 for full quality. Titles are kept )"
      R"(inside safeArea01 from here on (a position outside it is moved in); the recording itself may run )"
      R"(under the covered parts, so keep what must be read near the middle and use a zoom for small text."})");
  EXPECT_EQ(c.project.config.captions.position01, (project::Point{0.5, 0.745}));
  // The serialized project is read back to show that the aspect ratio is written as a plain
  // number, 1080 / 1920 = 0.5625.
  auto whole = project::Project::serialize(c.project);
  ASSERT_TRUE(whole);
  const json::Value doc(*whole);
  const json::Value* aspect = doc.get("config")->get("output")->get("aspectRatio");
  ASSERT_TRUE(aspect != nullptr && aspect->is_number());
  EXPECT_EQ(aspect->as_number(), 0.5625);

  // Titles outside the safe area (three, at y 0.8 or 0.95) are moved in and
  // counted; "own", inside it, is not.
  auto b = busy();
  auto tracks = tracks_of(b);
  project::find_track_clip(tracks, "own")->text->position01 = {0.3, 0.5};
  project::find_track_clip(tracks, "pin")->text->position01 = {0.01, 0.95};
  ASSERT_TRUE(b.project.scenes.front().set_tracks(tracks));
  r = run(b, "set_format", R"({"platform": "reels"})");
  ASSERT_TRUE(r);
  EXPECT_NE(r->content.find(R"("titlesMoved":3,)"), std::string::npos) << r->content;

  // none: changed, aspect and captions as they were.
  const auto aspect_before = c.project.config.output.aspect_ratio;
  // `c` still has the first platform set, so there is a format to clear. The word is matched in
  // any case, as platform names are.
  r = run(c, "set_format", R"({"platform": "None"})");
  EXPECT_EQ(error_of(r), "ok: No platform format");
  EXPECT_TRUE(r->project_changed);
  EXPECT_EQ(
      r->content,
      R"({"ok":true,"note":"Titles and captions are no longer kept in a safe area. The aspect ratio is )"
      R"(unchanged: /config/output/aspectRatio."})");
  EXPECT_FALSE(c.project.config.output.extras.contains("cwFormat"));
  EXPECT_EQ(c.project.config.output.aspect_ratio, aspect_before);
  EXPECT_EQ(c.project.config.captions.position01, (project::Point{0.5, 0.745}));
  // Clearing the format also succeeds on a project that never had one.
  auto fresh = plain();
  EXPECT_EQ(error_of(run(fresh, "set_format", R"({"platform": "none"})")), "ok: No platform format");
}

TEST(LayerTools, SetTransition) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // An index counts only as a non-negative integer, so 2.0 alone is like no index, and with
  // `at_ms` the time decides. Times snap to a near cut: 4030 is 30 ms from the cut at 4000 and is
  // taken, 4051 is 51 ms away and is refused. A bad `at_ms` is an error even beside a good index.
  // The first clip takes only fade-black or none.
  const Case cases[] = {
      {R"({"kind": "blur", "index": 2.0})", "give the clip `index` or the cut's `at_ms`"},
      {R"({"kind": "blur", "index": -1})", "give the clip `index` or the cut's `at_ms`"},
      {R"({"kind": "blur", "index": 2.0, "at_ms": 6000})", "ok: blur at 0:06.0"},
      {R"({"kind": "blur", "at_ms": 4030})", "ok: blur at 0:04.0"},
      {R"({"kind": "blur", "at_ms": 4051})",
       "there is no cut at 0:04.1; use a clip's startMs from get_project"},
      {R"({"kind": "blur", "index": 1, "at_ms": "x"})", "`at_ms` must be a number"},
      {R"({"kind": "crossfade", "index": 0})",
       "the first clip has nothing before it: only fade-black (fade in from black) works there"},
      {R"({"kind": "fade-black", "index": 0})", "ok: fade black at 0:00.0"},
      {R"({"kind": "none", "index": 0})", "ok: Hard cut into clip 0"},
      {R"({"kind": "blur", "index": 3})", "there is no clip 3 (the video has 3)"},
      {R"({"kind": "wipe", "index": 1})", "unknown kind wipe (crossfade, fade-black, blur, none)"},
      {R"({"index": 1})", "`kind` is required"},
      {R"({"kind": "blur", "index": 1, "duration_ms": "5"})", "`duration_ms` must be a number"},
  };
  for (const auto& k : cases) {
    auto b = busy();
    const auto before = fixture::bytes_of(b.project);
    auto r = run(b, "set_transition", k.input);
    EXPECT_EQ(error_of(r), k.expected) << k.input;
    if (!r) {
      EXPECT_EQ(fixture::bytes_of(b.project), before) << k.input;
    }
  }

  // The length is limited rather than refused: 50 is raised to 100 and 5000 lowered to 2000. Null
  // stands for the default of 500.
  const std::pair<const char*, double> durations[] = {
      {R"({"kind": "crossfade", "index": 2, "duration_ms": 50})", 100},
      {R"({"kind": "crossfade", "index": 2, "duration_ms": 5000})", 2000},
      {R"({"kind": "crossfade", "index": 2, "duration_ms": null})", 500},
  };
  for (const auto& [input, ms] : durations) {
    auto b = busy();
    ASSERT_TRUE(run(b, "set_transition", input));
    EXPECT_EQ(b.project.scenes.front().slices[2].cw_transition, (project::Transition{"crossfade", ms}))
        << input;
  }
  auto b = busy();
  // A transition is set first, so that none has something to take away.
  ASSERT_TRUE(run(b, "set_transition", R"({"kind": "blur", "index": 2})"));
  EXPECT_EQ(error_of(run(b, "set_transition", R"({"kind": "none", "index": 2})")),
            "ok: Hard cut into clip 2");
  EXPECT_FALSE(b.project.scenes.front().slices[2].cw_transition);
}

// A layer tool never stores over a track list that does not read.
TEST(LayerTools, KeepsAnUnreadableTrackList) {
  // set_format and add_title_card are here because they also touch tracks, to move titles and to
  // store the card's title. No clip "x" exists, so the message must name cwTracks to show that the
  // list itself stopped the call.
  for (const auto& [name, input] : std::vector<std::pair<const char*, const char*>>{
           {"add_title", R"({"content": "x", "start_ms": 0})"},
           {"update_clip", R"({"id": "x"})"},
           {"remove_clip", R"({"id": "x"})"},
           {"add_title_card", R"({"content": "x", "subtitle": "s"})"},
           {"set_format", R"({"platform": "shorts"})"}}) {
    auto c = plain();
    c.project.scenes.front().extras.insert("cwTracks", json::Value("not a list"));
    const auto before = fixture::bytes_of(c.project);
    auto r = run(c, name, input);
    ASSERT_FALSE(r) << name;
    EXPECT_NE(r.error().find("cwTracks"), std::string::npos) << name << ": " << r.error();
    EXPECT_EQ(fixture::bytes_of(c.project), before) << name;
  }
}

// The chapter tools, tried after the layer tools, on timelines the layer tools change.
TEST(LayerChapters, FollowTheTitleCardsAndTheTimelineLength) {
  // 0-20 s, a 2 s card at 20 s, then the recording from 20 s on.
  auto c = context_of(
      testing::scene_of({recording("a", 0, 20000), card("card", 20000, 2000), recording("b", 20000, 30000)}));
  // The time 20500 falls on the card at 20000-22000, so the chapter snaps to the card's start and
  // remembers the card's id.
  auto added = run(c, "add_chapter", R"({"start_ms": 20500, "title": "On the card"})");
  ASSERT_TRUE(added) << added.error();
  EXPECT_NE(added->content.find(R"("start_ms":20000.0)"), std::string::npos) << added->content;
  EXPECT_EQ(c.project.scenes.front().chapters().front().card, std::optional<std::string>("card"));
  ASSERT_TRUE(run(c, "set_transition", R"({"kind": "blur", "at_ms": 22000})"));
  // With the card gone the chapter falls back to its source moment. Clip b plays source 20000 and
  // now starts at output 20000, so the chapter keeps its time.
  ASSERT_TRUE(run(c, "remove_title_card", R"({"index": 1})"));
  auto read = run(c, "get_chapters", "");
  ASSERT_TRUE(read);
  const auto placed = parsed(read->content).get("chapters")->as_array();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(*placed[0].get("start_ms"), json::Value(20000.0));  // by its sourceMs now

  struct Case {
    double timeline_ms;
    std::vector<project::Chapter> chapters;
    const char* text;     // the youtube text holds it
    const char* warning;  // one warning holds it
  };
  // A first chapter at 65000 is listed at 00:00, with a warning that names 01:05. Past an hour
  // even the first time is written with hours, and two chapters are fewer than the 3 wanted. The
  // last one runs from 55000 to 60000, only 5 s, and its empty title reads Untitled in the text
  // but stays empty in the warning.
  const Case cases[] = {
      {600'000, {testing::chapter("i", 65'000, "Intro")}, "00:00 Intro", "instead of 01:05."},
      {3'700'000,
       {testing::chapter("i", 0, "Intro"), testing::chapter("o", 3'723'000 - 100'000, "Outro")},
       "0:00:00 Intro",
       "at least 3"},
      {60'000,
       {testing::chapter("i", 0, "Intro"), testing::chapter("e", 55'000, "")},
       "00:55 Untitled",
       "“” is shorter than 10 s"},
  };
  for (const auto& k : cases) {
    auto t = plain(k.timeline_ms);
    ASSERT_TRUE(t.project.scenes.front().set_chapters(k.chapters));
    auto r = run(t, "get_chapters", "");
    ASSERT_TRUE(r);
    const auto v = parsed(r->content);
    EXPECT_NE(v.get("youtube")->as_string().find(k.text), std::string::npos) << v.get("youtube")->as_string();
    const auto& warnings = v.get("warnings")->as_array();
    // A case can raise several warnings, as the last one also has just two chapters, so any one
    // that holds the text is enough.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const json::Value& w) {
      return w.as_string().find(k.warning) != std::string::npos;
    })) << r->content;
  }

  auto t = plain(60'000);
  ASSERT_TRUE(t.project.scenes.front().set_chapters({testing::chapter("i", 0, "Intro")}));
  const auto stored = t.project.scenes.front().chapters();
  // An update with nothing but the id succeeds and reports a change, although the stored chapters
  // stay equal.
  auto only_id = run(t, "update_chapter", R"({"id": "i"})");
  ASSERT_TRUE(only_id);
  EXPECT_EQ(only_id->summary, "Updated chapter “Intro”");
  EXPECT_TRUE(only_id->project_changed);
  EXPECT_EQ(t.project.scenes.front().chapters(), stored);
}

}  // namespace
}  // namespace cw::agent
