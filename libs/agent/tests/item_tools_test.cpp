/*
 * Runs the tools that add and change masks and camera layouts, and checks the answer together with
 * what is stored in the scene. Inputs and summaries use timeline time, while the stored items use
 * recording time, so the edited scene shows the conversion and the plain one, where both are
 * equal, keeps the tables simple. Most tests are tables in which each row starts from a fresh
 * context. A row that expects an error also requires the project's bytes to be unchanged, so a
 * tool has to check its whole input before it writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/core/records.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/ids.hpp"
#include "item_scenes.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::parsed;
using fixture::run;
using fixture::SceneKind;

// Gives an empty string when the call failed, the content is not JSON, or the id is missing or not
// a string. A caller can then compare the result with a stored id without checking each step.
std::string id_of(const ToolResult& r) {
  if (!r) return {};
  auto v = json::parse(r->content);
  return v && v->get("id") && v->get("id")->is_string() ? v->get("id")->as_string() : std::string();
}

TEST(ItemTools, NamesAreExactAndOthersAreNotHandled) {
  auto c = fixture::plain();
  const auto before = fixture::bytes_of(c.project);
  // A wrong case, a trailing blank or a shortened name is not matched to the nearest tool. The
  // input is otherwise plausible, so the refusal comes from the name alone.
  for (const char* name : {"Add_mask", "add_mask ", "ADD_LAYOUT", "mask"}) {
    EXPECT_FALSE(run_item_tool(c, name, parsed(R"({"start_ms": 0, "end_ms": 3000, "areas": [{}]})"))) << name;
  }
  EXPECT_EQ(fixture::bytes_of(c.project), before);
  // A true result here means only that the name was recognised. The null input is no valid call
  // for a tool such as add_mask, and the answer inside is not looked at.
  for (const char* name : {"add_mask", "update_mask", "add_layout", "update_layout", "remove",
                           "set_audio_detached", "update_audio", "set_music", "add_music", "add_narration",
                           "update_narration"}) {
    EXPECT_TRUE(run_item_tool(c, name, json::Value())) << name;
  }
}

// One row per call: the scene, the masks already there, the input, and the
// summary ("ok: ...") or error the call answers.
TEST(ItemTools, AddMask) {
  struct Case {
    SceneKind scene;
    std::string input;
    std::string expected;
  };
  const std::string area = R"("areas": [{"x": 0.1, "y": 0.1, "width": 0.2, "height": 0.2}])";
  // The shortest length is measured in recording time: 300 ms fails on the plain scene, but passes
  // in the part at 2× speed, where it covers 600 ms. Ranges may touch, so ending at 5000 is fine
  // beside m1 and 5001 is not. Times are first limited to the video: -500 becomes 0, and
  // 30000-31000 shrinks to 20000-20000, which is empty.
  const std::vector<Case> cases = {
      {SceneKind::Plain, R"({"start_ms": 4000, "end_ms": 4300, )" + area + "}",
       "a mask must be at least 0.5 s long"},
      {SceneKind::Edited, R"({"start_ms": 10000, "end_ms": 10300, )" + area + "}",
       "ok: Blur 0:10.0 – 0:10.3"},
      {SceneKind::Plain, R"({"start_ms": 2000, "end_ms": 5000, )" + area + "}", "ok: Blur 0:02.0 – 0:05.0"},
      {SceneKind::Plain, R"({"start_ms": 2000, "end_ms": 5001, )" + area + "}",
       "this overlaps mask m1 (0:05.0 – 0:08.0); masks cannot overlap, so change or remove that one first"},
      {SceneKind::Plain, R"({"start_ms": "1000", "end_ms": 3000, )" + area + "}",
       "`start_ms` must be a number"},
      {SceneKind::Plain, R"({"start_ms": 1000, "end_ms": null, )" + area + "}", "`end_ms` must be a number"},
      {SceneKind::Plain, R"({"start_ms": -500, "end_ms": 3000, "kind": "highlight", )" + area + "}",
       "ok: Highlight 0:00.0 – 0:03.0"},
      {SceneKind::Plain, R"({"start_ms": 30000, "end_ms": 31000, )" + area + "}",
       "the range 0:20.0–0:20.0 is empty or outside the video (0:20.0 long)"},
      {SceneKind::Plain, R"({"start_ms": 0, "end_ms": 3000, "kind": "Blur", )" + area + "}",
       "unknown mask kind Blur (blur or highlight)"},
      {SceneKind::Plain, R"({"start_ms": 0, "end_ms": 3000, "areas": []})",
       "`areas` needs at least one area"},
      {SceneKind::Plain, R"({"start_ms": 0, "end_ms": 3000})", "`areas` needs at least one area"},
      {SceneKind::Plain, R"({"start_ms": 0, "end_ms": 3000, "areas": [{"x": 0.1, "y": 0.1, "width": 0.2}]})",
       "`height` must be a number"},
  };
  for (const auto& k : cases) {
    auto c = fixture::scene(k.scene);
    // The mask's times are recording times. The row on the edited scene starts at 10000 in the
    // recording and so stays clear of it.
    c.project.scenes.front().masks.push_back(testing::mask_at("m1", 5000, 8000));
    const auto before = fixture::bytes_of(c.project);
    const auto r = run(c, "add_mask", k.input);
    EXPECT_EQ(error_of(r), k.expected) << k.input;
    // Success must add exactly one mask at the end of the list, under the id given in the answer,
    // since later calls use that id to find it.
    if (r) {
      ASSERT_EQ(c.project.scenes.front().masks.size(), 2U);
      EXPECT_EQ(c.project.scenes.front().masks.back().id, id_of(r));
    } else {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
}

// Follows one mask through both conversions, from timeline to recording time and from fractions of
// the picture to pixels.
TEST(ItemTools, AddMaskStoresRecordingTimeAndPixels) {
  auto c = fixture::edited();
  const auto r = run(c, "add_mask",
                     R"({"start_ms": 5000, "end_ms": 12000, "areas": [
                          {"x": 0.5, "y": 0.25, "width": 0.75, "height": 0.001}]})");
  ASSERT_TRUE(r) << r.error();
  const auto& m = c.project.scenes.front().masks.back();
  EXPECT_EQ(m.type, "sensitive-data");
  // Timeline 4-8 s plays recording 6-10 s, so 5000 becomes 7000. From 10 s on the speed is 2×, so
  // 12000 becomes 10000 + 2 × 2000 = 14000. The end may be off by a fraction of a millisecond,
  // hence the tolerance.
  EXPECT_DOUBLE_EQ(m.source_start_ms, 7000);
  EXPECT_NEAR(m.source_end_ms, 14000, 1);
  // The left edge is 0.5 × 1920 = 960 and the top 0.25 × 1080 = 270. The width would be 1440 but
  // is cut to the 960 left before the right edge. The height would be about 1 pixel and is raised
  // to a minimum of 11.
  EXPECT_EQ(m.bounds, (std::vector<project::Rect>{{960, 270, 960, 11}}));
  // The call gave no kind, blur or dim, so these are the defaults of a new mask.
  EXPECT_DOUBLE_EQ(m.blur, 32);
  EXPECT_DOUBLE_EQ(m.highlight_mask_opacity, 0.5);
  EXPECT_FALSE(m.is_disabled);
}

TEST(ItemTools, UpdateMask) {
  struct Case {
    std::string input;
    std::string expected;
    double start, end;  // the mask's source range afterwards
    std::string type;
    double blur, dim;
  };
  // Fields left out keep their values. Strengths out of range are limited, not refused: blur 1
  // becomes 4 and 500 becomes 100, while dim -1 becomes 0 and 2 becomes 1. An empty `areas` keeps
  // the old areas here, although add_mask refuses it.
  const std::vector<Case> cases = {
      {R"({"id": "m1"})", "ok: Changed a mask", 2000, 4000, "sensitive-data", 32, 0.5},
      {R"({"id": "m1", "blur": 1, "dim": -1})", "ok: Changed a mask", 2000, 4000, "sensitive-data", 4, 0},
      {R"({"id": "m1", "blur": 500, "dim": 2})", "ok: Changed a mask", 2000, 4000, "sensitive-data", 100, 1},
      {R"({"id": "m1", "end_ms": 5000})", "ok: Changed a mask", 2000, 5000, "sensitive-data", 32, 0.5},
      // Onto its own range again: no overlap with itself.
      {R"({"id": "m1", "start_ms": 2000, "end_ms": 4000})", "ok: Changed a mask", 2000, 4000,
       "sensitive-data", 32, 0.5},
      {R"({"id": "m1", "kind": "highlight", "areas": []})", "ok: Changed a mask", 2000, 4000, "highlight", 32,
       0.5},
      {R"({"id": "m1", "end_ms": 6001})",
       "this overlaps mask m2 (0:06.0 – 0:08.0); masks cannot overlap, so change or remove that one first",
       2000, 4000, "sensitive-data", 32, 0.5},
      {R"({"id": 3})", "`id` is required", 2000, 4000, "sensitive-data", 32, 0.5},
      {R"({"id": "M1"})", "no mask M1", 2000, 4000, "sensitive-data", 32, 0.5},
      {R"({"id": "m1", "start_ms": "0"})", "`start_ms` must be a number", 2000, 4000, "sensitive-data", 32,
       0.5},
      // A bad strength leaves the range and the type as they were.
      {R"({"id": "m1", "kind": "highlight", "end_ms": 5000, "blur": "strong"})", "`blur` must be a number",
       2000, 4000, "sensitive-data", 32, 0.5},
      {R"({"id": "m1", "blur": 50, "dim": "half"})", "`dim` must be a number", 2000, 4000, "sensitive-data",
       32, 0.5},
  };
  for (const auto& k : cases) {
    auto c = fixture::plain();
    auto m1 = testing::mask_at("m1", 2000, 4000);
    // The type and the odd bounds are set by hand so that a change nobody asked for would show. No
    // row gives a new area, so the bounds must be the same after each of them.
    m1.type = "sensitive-data";
    m1.bounds = {{1, 2, 3, 4}};
    c.project.scenes.front().masks = {m1, testing::mask_at("m2", 6000, 8000)};
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(error_of(run(c, "update_mask", k.input)), k.expected) << k.input;
    const auto& m = c.project.scenes.front().masks.front();
    EXPECT_DOUBLE_EQ(m.source_start_ms, k.start) << k.input;
    EXPECT_NEAR(m.source_end_ms, k.end, 1) << k.input;
    EXPECT_EQ(m.type, k.type) << k.input;
    EXPECT_DOUBLE_EQ(m.blur, k.blur) << k.input;
    EXPECT_DOUBLE_EQ(m.highlight_mask_opacity, k.dim) << k.input;
    EXPECT_EQ(m.bounds, (std::vector<project::Rect>{{1, 2, 3, 4}})) << k.input;
    // rfind with position 0 tests for a prefix. Rows with an error compare the whole project,
    // which also covers m2 and fields not listed in the table.
    if (k.expected.rfind("ok: ", 0) != 0) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
}

TEST(ItemTools, UpdateMaskInACutStartsAgainFromZero) {
  auto c = fixture::edited();
  // Recording 4-6 s is not on the timeline, so this mask has no timeline start that could stand in
  // for the missing `start_ms`.
  c.project.scenes.front().masks = {testing::mask_at("m1", 4500, 5500)};  // wholly in the cut
  ASSERT_TRUE(run(c, "update_mask", R"({"id": "m1", "end_ms": 2000, "disabled": true})"));
  const auto& m = c.project.scenes.front().masks.front();
  // The missing start counts as 0 instead of the old 4500, which would lie after the new end.
  // Timeline 0-2 s equals the recording in this scene, so the end stays at 2000.
  EXPECT_DOUBLE_EQ(m.source_start_ms, 0);
  EXPECT_NEAR(m.source_end_ms, 2000, 1);
  EXPECT_TRUE(m.is_disabled);
}

TEST(ItemTools, AddLayoutEqualsAFreshLayout) {
  auto c = fixture::edited();
  const auto r = run(c, "add_layout", R"({"start_ms": 5000, "end_ms": 7000, "type": "split-screen"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->summary, "Layout split-screen 0:05.0 – 0:07.0");
  // Written out in full, so an extra, missing or changed default field shows up as well, and not
  // only the fields the call sets.
  auto written = json::Value(project::Layout::record().write(c.project.scenes.front().layouts.back()));
  const auto golden = parsed(R"({"id": ")" + id_of(r) + R"(", "sourceStartMs": 7000.0, "sourceEndMs": 9000.0,
      "version": 2, "type": "split-screen", "isDisabled": false,
      "cameraOverlay": {"overlayCameraPosition01": {"x": 1, "y": 1}}, "splitScreen": {},
      "fullscreenCamera": {}, "screenOnly": {}, "cutoutCamera": {"cutoutCameraPositionX01": 1}})");
  // The end is the recording time just past the last timeline ms.
  ASSERT_TRUE(written.get("sourceEndMs"));
  // The exact end is checked with a tolerance here and then overwritten with 9000.0, because the
  // text comparison below would fail on a tiny fraction.
  EXPECT_NEAR(written.get("sourceEndMs")->as_number(), 9000, 1);
  *written.get("sourceEndMs") = json::Value(9000.0);
  EXPECT_EQ(json::to_compact(written), json::to_compact(golden));
}

TEST(ItemTools, Layouts) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  // As with masks, ranges may touch: 8000-9000 fits after l1, and l1 can grow to 10000, where l2
  // begins, but not to 10001. An update fills in the missing end from the layout, so a start of
  // 9000 meets the old end of 8000 and the range is empty. A `disabled` that is not a boolean does
  // not make the call fail.
  const std::vector<Case> cases = {
      {"add_layout", R"({"start_ms": 1000, "end_ms": 1400, "type": "screen-only"})",
       "a camera layout must be at least 0.5 s long"},
      {"add_layout", R"({"start_ms": 1000, "end_ms": 3000, "type": "Split-Screen"})",
       "unknown layout Split-Screen"},
      {"add_layout", R"({"start_ms": 1000, "end_ms": 3000, "type": 3})", "`type` is required"},
      // The overlap is checked before the type.
      {"add_layout", R"({"start_ms": 5000, "end_ms": 7000})",
       "this overlaps camera layout l1 (0:06.0 – 0:08.0); camera layouts cannot overlap, so change or remove "
       "that one first"},
      {"add_layout", R"({"start_ms": 8000, "end_ms": 9000, "type": "cutout-camera"})",
       "ok: Layout cutout-camera 0:08.0 – 0:09.0"},
      {"add_layout", R"({"end_ms": 9000, "type": "cutout-camera"})", "`start_ms` must be a number"},
      {"update_layout", R"({"id": "l1", "type": "fullscreen-camera", "disabled": "yes"})",
       "ok: Changed a camera layout"},
      {"update_layout", R"({"id": "l1", "start_ms": 9000})",
       "the range 0:09.0–0:08.0 is empty or outside the video (0:20.0 long)"},
      {"update_layout", R"({"id": "l1", "end_ms": 10000})", "ok: Changed a camera layout"},
      {"update_layout", R"({"id": "l1", "end_ms": 10001})",
       "this overlaps camera layout l2 (0:10.0 – 0:12.0); camera layouts cannot overlap, so change or remove "
       "that one first"},
      {"update_layout", R"({"type": "screen-only"})", "`id` is required"},
      {"update_layout", R"({"id": "l3"})", "no camera layout l3"},
      {"update_layout", R"({"id": "l1", "type": "big"})", "unknown layout big"},
  };
  for (const auto& k : cases) {
    auto c = fixture::plain();
    auto l1 = project::new_layout(6000, 8000, "camera-overlay");
    // Fixed ids replace the ones from new_layout so that the inputs above can name these layouts.
    l1.id = "l1";
    auto l2 = project::new_layout(10000, 12000, "screen-only");
    l2.id = "l2";
    c.project.scenes.front().layouts = {l1, l2};
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(error_of(run(c, k.name, k.input)), k.expected) << k.input;
    if (k.expected.rfind("ok: ", 0) != 0) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
  // A new type keeps the options of the old one.
  auto c = fixture::plain();
  auto l1 = project::new_layout(6000, 8000, "camera-overlay");
  l1.id = "l1";
  l1.camera_overlay = json::Object{{"size", json::Value(0.3)}};
  // The scene gets a copy, so l1 still holds the old options for the comparison after the update.
  c.project.scenes.front().layouts = {l1};
  ASSERT_TRUE(run(c, "update_layout", R"({"id": "l1", "type": "fullscreen-camera", "disabled": true})"));
  const auto& l = c.project.scenes.front().layouts.front();
  EXPECT_EQ(l.type, "fullscreen-camera");
  // The overlay options stay although the fullscreen type is now in use, so switching back later
  // does not lose the size of 0.3.
  EXPECT_EQ(l.camera_overlay, l1.camera_overlay);
  EXPECT_TRUE(l.is_disabled);
}

}  // namespace
}  // namespace cw::agent
