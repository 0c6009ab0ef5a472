// The zoom, mask and chapters lanes and the free space below them, as
// harness frames over the widget: boxes and labels, selection, drags with
// the scene checked after each, the menus, and adding zooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cw/engine/cards.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "lanes_fixture.hpp"
#include "timeline/drags.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using testing::clip;
using testing::LaneHost;
using testing::Lanes;
using testing::mask;
using testing::shape_texts;
using testing::TestHost;
using testing::zoom;
using ui::ShapeKind;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;
using ui::testing::Triangle;

// The item boxes of a lane whose top is `top` (their fill at 26 % or 42 %).
std::vector<ui::Rect> item_boxes(const FrameRecord& f, float top) {
  std::vector<ui::Rect> out;
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 8 && s->points[0].y == top + 4) out.push_back({s->points[0], s->points[1]});
  return out;
}
// The lane boxes drawn (their tops).
std::vector<float> lane_boxes(const FrameRecord& f) {
  std::vector<float> tops;
  const ui::Color fill = ui::active_palette()[ui::Role::lane_bg];
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 10 && s->color == fill) tops.push_back(s->points[0].y);
  return tops;
}

TEST(EffectLanes, AZoomAcrossACutIsTwoBoxesWithOneLabelAndOneArea) {
  // 0..5 s, then the recording from 8 s: a zoom over 4..9 s spans the cut.
  Lanes v({clip(0, 5000), clip(8000, 15000)});
  v.scene().zooms = {zoom("across", 4000, 9000), zoom("cut", 6000, 7000)};
  v.host.sel.audio_clip = "a";
  v.changed();
  const FrameRecord f = v.frame();
  // No masks: the zoom lane is the first below the clips.
  EXPECT_EQ(lane_boxes(f), std::vector<float>{128});
  const std::vector<ui::Rect> boxes = item_boxes(f, 128);
  ASSERT_EQ(boxes.size(), 2u) << "the zoom in the cut part is not drawn";
  EXPECT_FLOAT_EQ(boxes[0].min.x, v.x_of(4000) + 1.5f);
  EXPECT_FLOAT_EQ(boxes[0].max.x, v.x_of(5000) - 1.5f);
  EXPECT_FLOAT_EQ(boxes[1].min.x, v.x_of(5000) + 1.5f);
  EXPECT_FLOAT_EQ(boxes[1].max.x, v.x_of(6000) - 1.5f);
  int labels = 0;
  for (const ui::Shape* t : f.texts()) labels += t->text == "Zoom 2×";
  EXPECT_EQ(labels, 1);
  const ui::Shape* label = f.text("Zoom 2×");
  ASSERT_NE(label, nullptr);
  // Centred over both boxes, with the icon before it.
  const float block = v.h.ctx().layout("Zoom 2×", 13).size.x + 16;
  EXPECT_NEAR(label->points[0].x, (v.x_of(4000) + v.x_of(6000)) / 2 - block / 2 + 16, 0.5);

  // Either box selects the same zoom; a zoom keeps the selected audio clip.
  v.h.click({v.x_of(5800), 150}, v.draw());
  EXPECT_EQ(v.host.sel.zoom, "across");
  EXPECT_EQ(v.host.sel.audio_clip, "a");
  EXPECT_NEAR(v.host.playhead, 5800, 10);
  v.host.sel.zoom.reset();
  v.h.click({v.x_of(4200), 150}, v.draw());
  EXPECT_EQ(v.host.sel.zoom, "across");
}

// A zoom over 50,000 clips each narrower than a pixel: its boxes are as many
// as the pixels it covers, not as the clips, and it is still selected.
TEST(EffectLanes, AZoomOverClipsNarrowerThanAPixelCostsWhatTheWidthShows) {
  std::vector<project::Slice> slices;
  for (int i = 0; i < 100'000; ++i)
    slices.push_back(clip(0.1 * i, 0.1 * (i + 1), 1, "c" + std::to_string(i)));
  Lanes v(std::move(slices), 50);  // 10 s over 500 points
  v.scene().zooms = {zoom("wide", 2500, 7500)};
  v.changed();
  const FrameRecord f = v.frame();
  const std::vector<ui::Rect> boxes = item_boxes(f, 128);
  EXPECT_GT(boxes.size(), 0u);
  EXPECT_LE(boxes.size(), 260u);
  v.h.click({v.x_of(5000), 150}, v.draw());
  EXPECT_EQ(v.host.sel.zoom, "wide");
}

TEST(EffectLanes, LabelsAndTheirFallbacks) {
  Lanes v({clip(0, 60000)}, 400);
  // Widths are measured once the frames have drawn "×" (its glyph comes with its first use).
  v.scene().zooms = {zoom("x", 100, 1100)};
  v.changed();
  v.frame();
  auto& ctx = v.h.ctx();
  const float short_w = ctx.layout("2×", 13).size.x;
  const float long_w = ctx.layout("Zoom 2×", 13).size.x;
  // The label area is the item's width less 15 points; 0.4 points per ms.
  auto item_ms = [](float label_area) { return (label_area + 15) / 0.4; };
  project::Zoom manual = zoom("m", 100, 1100);
  manual.type = "manual";
  project::Zoom off = zoom("o", 100, 1100);
  off.is_disabled = true;
  struct Case {
    project::Zoom z;
    const char* text;
    bool icon;
  } cases[] = {
      {zoom("a", 100, 1100, 1.25), "Zoom 1.25×", true},
      {manual, "Manual 2×", true},
      {off, "2× off", true},
      {zoom("b", 100, 100 + item_ms(long_w + 16 + 1)), "Zoom 2×", true},
      {zoom("c", 100, 100 + item_ms(long_w + 16 - 1)), "2×", true},
      {zoom("d", 100, 100 + item_ms(short_w + 16 - 1)), "2×", false},
      {zoom("e", 100, 100 + item_ms(short_w - 1)), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z.id);
    v.scene().zooms = {c.z};
    v.changed();
    const FrameRecord f = v.frame();
    const float left = v.x_of(c.z.source_start_ms) + 1.5f + 6;
    const float right = v.x_of(c.z.source_end_ms) - 1.5f - 6;
    std::vector<const ui::Shape*> inside;
    for (const ui::Shape* t : f.texts())
      if (t->points[0].y > 128 && t->points[0].y < 176) inside.push_back(t);
    if (c.text == nullptr) {
      EXPECT_TRUE(inside.empty());
      continue;
    }
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0]->text, c.text);
    const float w = ctx.layout(c.text, 13).size.x + (c.icon ? 16 : 0);
    EXPECT_NEAR(inside[0]->points[0].x, (left + right) / 2 - w / 2 + (c.icon ? 16 : 0), 0.5);
    // A disabled zoom is drawn at 45 % of its colour.
    const ui::Color colour = ui::active_palette()[ui::Role::zoom];
    const ui::Color expected = scale_color(c.z.is_disabled ? scale_color(colour, 0.45f) : colour, 0.26f);
    const auto boxes = item_boxes(f, 128);
    ASSERT_EQ(boxes.size(), 1u);
    bool found = false;
    for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
      found = found || (s->radius == 8 && s->points[0].y == 132 && s->color == expected);
    EXPECT_TRUE(found);
  }
}

// Zooms across cuts, masks (one selected, one off), chapters and two rows of
// titles: once the lanes are idle for a few frames they come from their
// memos, and what they add then is what painting them afresh adds, triangle
// for triangle. A click on an item still selects it and seeks, and the
// lanes follow the new selection.
TEST(EffectLanes, LanesKeptFromAnIdleFrameDrawWhatPaintingThemDraws) {
  std::vector<project::Slice> slices;
  for (int i = 0; i < 12; ++i) slices.push_back(testing::clip(2000.0 * i, 2000.0 * i + 2000));
  Lanes v(std::move(slices), 40, 500);
  v.h.leave();
  v.scene().zooms = {zoom("z1", 1500, 4500), zoom("z2", 9000, 12000, 1.5)};
  v.scene().masks = {mask("m1", 5000, 7000), mask("m2", 14000, 17000, "highlight")};
  v.scene().masks[1].is_disabled = true;
  project::Chapter a;
  a.id = "ca";
  a.title = "Intro";
  a.source_ms = 300;
  project::Chapter b = a;
  b.id = "cb";
  b.title = "Second part";
  b.source_ms = 8000;
  ASSERT_TRUE(v.scene().set_chapters({a, b}));
  std::vector<project::Track> rows(2);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].id = "row" + std::to_string(r);
    rows[r].kind = project::TrackKind::Text;
    for (int k = 0; k < 3; ++k) {
      project::Clip c;
      c.id = "t" + std::to_string(r) + std::to_string(k);
      c.output_start_ms = 6000.0 * k + 500.0 * static_cast<double>(r);
      c.source_end_ms = 2500;
      c.text = project::TextStyle{};
      c.text->content = "Title *" + std::to_string(k) + "*";
      rows[r].clips.push_back(std::move(c));
    }
  }
  ASSERT_TRUE(v.scene().set_tracks(std::move(rows)));
  v.host.sel.mask = "m1";
  v.changed();
  auto all_kept = [&] {
    return v.st.effects.memos[0].replayed() && v.st.effects.memos[1].replayed() &&
           v.st.layers.memo.replayed() && v.st.chapters.memo.replayed();
  };
  // Idle frames a quarter second apart: the rounded boxes' sprites are
  // baked between them, and text rows and icons reach their sheets.
  auto until_kept = [&] {
    for (int i = 0; i < 12 && !all_kept(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      v.h.advance(0.3);
      v.frame();
    }
    return all_kept();
  };
  auto compare_with_fresh = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(until_kept());
    const FrameRecord kept = v.frame();
    ASSERT_TRUE(all_kept());
    for (ui::PaintMemo* m :
         {&v.st.effects.memos[0], &v.st.effects.memos[1], &v.st.layers.memo, &v.st.chapters.memo})
      m->clear();
    const FrameRecord fresh = v.frame();
    EXPECT_FALSE(v.st.effects.memos[0].replayed());
    const std::vector<Triangle> painted = fresh.triangles();
    EXPECT_GT(painted.size(), 200u);
    EXPECT_TRUE(kept.triangles() == painted);
    EXPECT_EQ(shape_texts(kept), shape_texts(fresh));
    EXPECT_NE(kept.text("Second part"), nullptr);
    EXPECT_NE(kept.text("Zoom 1.5\u00d7"), nullptr);
  };
  compare_with_fresh("idle");

  // A click on a mask, as without the memos.
  const int seeks = v.host.seeks;
  v.h.click({v.x_of(15500), 220 + 24}, v.draw());  // below the two title rows
  EXPECT_EQ(v.host.sel.mask, "m2");
  EXPECT_EQ(v.host.seeks, seeks + 1);
  // The toolkit keeps its focus on the clicked mask, whose lane is then
  // painted every frame; a click on the free background takes the focus.
  for (int i = 0; i < 3; ++i) {
    v.frame();
    EXPECT_FALSE(v.st.effects.memos[1].replayed());
  }
  v.h.click({testing::kWidth - 20, 480}, v.draw());
  EXPECT_EQ(v.host.sel.mask, "m2");
  compare_with_fresh("another mask selected");
}

TEST(EffectLanes, MasksReadTheirKindAndSelectingOneClearsTheAudioClip) {
  Lanes v({clip(0, 20000)});
  v.scene().masks = {mask("blur", 1000, 3000), mask("hl", 5000, 8000, "highlight")};
  project::Mask off = mask("off", 10000, 12000);
  off.is_disabled = true;
  v.scene().masks.push_back(off);
  v.changed();
  const FrameRecord f = v.frame();
  EXPECT_EQ(lane_boxes(f), std::vector<float>{128}) << "masks and no zooms: no zoom lane box";
  for (const char* word : {"Blur", "Highlight", "Blur off"}) EXPECT_NE(f.text(word), nullptr) << word;
  v.host.sel.audio_clip = "a";
  v.host.sel.zoom = "z";
  v.h.click({v.x_of(6000), 150}, v.draw());
  EXPECT_EQ(v.host.sel.mask, "hl");
  EXPECT_FALSE(v.host.sel.audio_clip);
  EXPECT_FALSE(v.host.sel.zoom);
}

// A mask narrower than its word shows the word's start and "…", from the
// label area's left edge.
TEST(EffectLanes, ANarrowMasksLabelKeepsItsFirstLetter) {
  Lanes v({clip(0, 20000)});
  v.scene().masks = {mask("blur", 1000, 1350), mask("hl", 5000, 5500, "highlight")};
  v.changed();
  const FrameRecord f = v.frame();
  const std::vector<ui::Rect> boxes = item_boxes(f, 128);
  ASSERT_EQ(boxes.size(), 2u);
  for (const ui::Rect& box : boxes) {
    const ui::Shape* label = nullptr;
    for (const ui::Shape* t : f.texts())
      if (t->points[0].x >= box.min.x && t->points[0].x < box.max.x && t->points[0].y > 128) label = t;
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->points[0].x, box.min.x + 6) << label->text;
    EXPECT_TRUE(label->text.ends_with("…")) << label->text;
    EXPECT_LE(label->points[1].x, box.max.x - 6 + 0.01f) << label->text;
  }
}

TEST(EffectDrag, AMovedZoomSnapsToEdgesClipStartsAndThePlayheadButNotWithShift) {
  // 0.1 points per ms: the 6-point snap reaches 60 ms.
  struct Case {
    const char* what;
    double drag_ms;
    bool shift;
    double start;
  } cases[] = {
      {"to the other zoom's end", -1460, false, 500},  // start 540 → 500
      {"not with Shift", -1460, true, 540},
      {"to a clip start", 6960, false, 9000},    // end 9960 → 10000
      {"to the playhead", 12530, false, 14500},  // start 14530 → 14500
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lanes v({clip(0, 10000), clip(10000, 20000)});
    v.scene().zooms = {zoom("a", 2000, 3000), zoom("b", 0, 500)};
    v.host.playhead = 14500;
    v.changed();
    v.h.set_shift(c.shift);
    const float from = v.x_of(2500);
    v.h.drag({from, 150}, {from + static_cast<float>(c.drag_ms / 10), 150}, 4, v.draw());
    v.h.set_shift(false);
    v.frame();
    EXPECT_DOUBLE_EQ(v.scene().zooms[0].source_start_ms, c.start);
    EXPECT_DOUBLE_EQ(v.scene().zooms[0].source_end_ms, c.start + 1000);
    EXPECT_EQ(v.host.undo.size(), 1u) << "one undo step for the whole drag";
    EXPECT_EQ(v.host.sel.zoom, "a");
  }
}

TEST(EffectDrag, TheFreeGapHasAOneMillisecondToleranceAndCutEdgesGiveNoMarks) {
  // 0..10 s and 20..40 s: 10..20 s is cut away.
  LaneHost host({clip(0, 10000), clip(20000, 40000)});
  host.recording_ms = 40000;
  auto& zooms = host.proj.scenes.front().zooms;
  struct Case {
    const char* what;
    std::vector<project::Zoom> others;
    double lower, upper;
    std::vector<double> marks;  // beyond the given one
  } cases[] = {
      {"neighbours touching within 1 ms",
       {zoom("l", 1000, 5000.5), zoom("r", 7999.5, 9000)},
       5000.5,
       7999.5,
       {1000, 5000.5, 7999.5, 9000}},
      {"an overlap of more than 1 ms limits nothing", {zoom("o", 4000, 6000)}, 0, 40000, {4000, 6000}},
      {"edges in the cut give no marks",
       {zoom("c", 12000, 15000), zoom("d", 15000, 22000)},
       0,
       12000,
       {12000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zooms = c.others;
    zooms.push_back(zoom("me", 5000, 8000));
    host.refresh();
    const auto d = move_effect_item(host, EffectKind::Zoom, "me", DragMode::Move, 0, {-1});
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->lower_ms, c.lower);
    EXPECT_DOUBLE_EQ(d->upper_ms, c.upper);
    std::vector<double> marks{-1};
    marks.insert(marks.end(), c.marks.begin(), c.marks.end());
    EXPECT_EQ(d->marks, marks);
  }
  EXPECT_FALSE(move_effect_item(host, EffectKind::Mask, "me", DragMode::Move, 0, {}));
  // A recording length that is not a number leaves the item's own end as the limit.
  host.recording_ms = std::numeric_limits<double>::quiet_NaN();
  zooms = {zoom("me", 5000, 8000)};
  const auto d = move_effect_item(host, EffectKind::Zoom, "me", DragMode::Move, 0, {});
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->upper_ms, 8000);
}

TEST(EffectDrag, AnItemPastTheRecordingsEndMovesWithoutBeingShortened) {
  Lanes v({clip(0, 62000)}, 20);
  v.host.recording_ms = 60000;
  v.scene().zooms = {zoom("long", 58000, 61000)};
  v.changed();
  const float from = v.x_of(59000);
  v.h.drag({from, 150}, {from - 40, 150}, 3, v.draw());  // 2 s to the left
  v.frame();
  EXPECT_DOUBLE_EQ(v.scene().zooms[0].source_start_ms, 56000);
  EXPECT_DOUBLE_EQ(v.scene().zooms[0].source_end_ms, 59000);
}

TEST(AddZoom, TakesUpToThreeSecondsOfTheRoomThere) {
  struct Case {
    const char* what;
    double at, recording;
    std::vector<project::Zoom> others;
    std::optional<std::pair<double, double>> added;
    const char* status;
  } cases[] = {
      {"up to the next zoom",
       10000,
       60000,
       {zoom("n", 11500, 12000)},
       std::pair{10000.0, 11500.0},
       "Added zoom"},
      {"up to the end", 10000, 12000, {}, std::pair{10000.0, 12000.0}, "Added zoom"},
      {"three seconds", 10000, 60000, {}, std::pair{10000.0, 13000.0}, "Added zoom"},
      {"99 ms before the next",
       10000,
       60000,
       {zoom("n", 10099, 12000)},
       std::nullopt,
       "Not enough room for a zoom here"},
      {"100 ms before the next",
       10000,
       60000,
       {zoom("n", 10100, 12000)},
       std::pair{10000.0, 10100.0},
       "Added zoom"},
      {"99 ms before the end", 11901, 12000, {}, std::nullopt, "Not enough room for a zoom here"},
      {"at a zoom's end", 12000, 60000, {zoom("n", 11000, 12000)}, std::pair{12000.0, 15000.0}, "Added zoom"},
      {"at a zoom's start",
       11000,
       60000,
       {zoom("n", 11000, 12000)},
       std::nullopt,
       "There is already a zoom here"},
      {"whole milliseconds", 1234.7, 60000, {}, std::pair{1234.0, 4234.0}, "Added zoom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaneHost host({clip(0, 60000)});
    host.recording_ms = c.recording;
    host.proj.scenes.front().zooms = c.others;
    host.sel.zoom = "n";
    const project::Project before = host.proj;
    add_zoom_at_playhead(host, c.at);
    EXPECT_EQ(host.status, c.status);
    EXPECT_EQ(host.sel.zoom, "n") << "the new zoom is not selected";
    if (!c.added) {
      EXPECT_EQ(host.proj, before);
      EXPECT_TRUE(host.undo.empty());
      continue;
    }
    ASSERT_EQ(host.undo.size(), 1u);
    const project::Zoom& z = host.scene().zooms.back();
    EXPECT_EQ(z.source_start_ms, c.added->first);
    EXPECT_EQ(z.source_end_ms, c.added->second);
    EXPECT_EQ(z.zoom, 2);
    EXPECT_EQ(z.type, "follow-click-groups");
  }
}

TEST(FreeSpace, ADoubleClickBelowTheLanesAddsAZoomAndTheMaskLaneOnlySeeks) {
  Lanes v({clip(0, 20000)});
  FrameRecord f = v.frame();
  EXPECT_TRUE(lane_boxes(f).empty()) << "no masks, no zooms: no boxes";
  EXPECT_TRUE(item_boxes(f, 128).empty());
  v.double_click({v.x_of(4000), 300});
  ASSERT_EQ(v.scene().zooms.size(), 1u);
  EXPECT_NEAR(v.scene().zooms[0].source_start_ms, 4000, 10);
  EXPECT_EQ(v.host.seeks, 1) << "only the first click of the two seeks";
  EXPECT_EQ(lane_boxes(v.frame()), std::vector<float>{128}) << "the zoom lane box appears";

  v.scene().masks = {mask("m", 15000, 16000)};
  v.changed();
  EXPECT_EQ(lane_boxes(v.frame()), (std::vector<float>{128, 184}));
  v.host.seeks = 0;
  v.double_click({v.x_of(8000), 150});
  EXPECT_EQ(v.scene().zooms.size(), 1u);
  EXPECT_EQ(v.host.seeks, 2);
  EXPECT_NEAR(v.host.playhead, 8000, 10);
}

TEST(FreeSpace, ASecondaryClickNeverSeeksAndOpensTheMenuOfWhereItWas) {
  Lanes v({clip(0, 20000)});
  v.scene().zooms = {zoom("z", 1000, 3000)};
  v.scene().masks = {mask("m", 1000, 3000)};
  v.changed();
  struct Case {
    float x_ms, y;
    const char* row;
  } cases[] = {
      {8000, 150, "Add mask here"},          {8000, 210, "Add zoom here"},   {2000, 150, "Highlight"},
      {2000, 210, "Split zoom at playhead"}, {8000, 40, "Add chapter here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    v.h.click({v.x_of(c.x_ms), c.y}, v.draw(), 1);
    v.frame();  // the menu takes its size
    const FrameRecord f = v.frame();
    EXPECT_EQ(v.host.seeks, 0);
    EXPECT_NEAR(v.st.context_time_ms, c.x_ms, 10);
    const ui::Shape* row = f.text(c.row);
    ASSERT_NE(row, nullptr);
    // The menu is at least 160 points wide: its draw list's clip.
    bool wide = false;
    for (const auto& list : f.draw_lists)
      for (const auto& cmd : list.commands)
        wide =
            wide || (cmd.clip.contains(row->points[0]) && cmd.clip.width() >= 160 && cmd.clip.width() < 600);
    EXPECT_TRUE(wide);
    v.h.click({5, 395}, v.draw());  // away: the menu closes
    v.host.seeks = 0;
  }
}

// An item's menu opened by a secondary click, and the submenu its row
// opens under the resting pointer: Escape closes the submenu alone (the
// pointer still on its row does not open it again), the next one the menu.
TEST(ItemMenus, EscapeClosesTheSubmenuAloneThenTheMenu) {
  struct Case {
    const char* what;
    float x_ms, y;
    const char* row;
    const char* value;  // a row of the submenu
  } cases[] = {
      {"a zoom", 2000, 210, "Zoom level (2.00×)", "1.25×"},
      {"a clip", 8000, 90, "Speed (1×)", "1.4×"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lanes v({clip(0, 20000)});
    v.scene().zooms = {zoom("z", 1000, 3000)};
    v.scene().masks = {mask("m", 1000, 3000)};
    v.changed();
    v.h.click({v.x_of(c.x_ms), c.y}, v.draw(), 1);
    v.frame();  // the menu takes its size
    const FrameRecord open = v.frame();
    const ui::Shape* row = open.text(c.row);
    ASSERT_NE(row, nullptr);
    v.h.move_to({row->points[0].x + 2, row->points[0].y + 6});
    v.frame();
    ASSERT_NE(v.frame().text(c.value), nullptr) << "no submenu under the resting pointer";
    v.h.tap(ui::Key::Escape, v.draw());
    for (int i = 0; i < 3; ++i) v.frame();
    const FrameRecord escaped = v.frame();
    EXPECT_EQ(escaped.text(c.value), nullptr) << "the submenu stayed or opened again";
    EXPECT_NE(escaped.text(c.row), nullptr) << "the menu closed with its submenu";
    v.h.tap(ui::Key::Escape, v.draw());
    v.frame();
    EXPECT_EQ(v.frame().text(c.row), nullptr) << "the second Escape left the menu open";
  }
}

TEST(BackgroundMenu, RowsAddAtTheMenuTimeAndAutoZoomsIsOneUndoStep) {
  Harness h{Vec2{800, 600}};
  // 10 s at 1×, then source 20 s on at 2×.
  LaneHost host({clip(0, 10000), clip(20000, 40000, 2)});
  double menu_time = 12000;
  auto body = applied_menu(
      host, [&](ui::Ui& ui, LaneCommands& out) { timeline_background_menu(ui, host, menu_time, out); });
  auto choose = [&](std::string_view label) {
    const FrameRecord f = h.frame(body);
    const ui::Shape* t = f.text(label);
    ASSERT_NE(t, nullptr) << label;
    h.click({t->points[0].x + 2, t->points[0].y + 6}, body);
  };
  auto enabled = [&](std::string_view label) {
    const FrameRecord f = h.frame(body);
    const ui::Shape* t = f.text(label);
    return t != nullptr && t->color != ui::active_palette()[ui::Role::text_faint];
  };
  EXPECT_FALSE(enabled("Remove all zooms")) << "dimmed without zooms";
  choose("Add zoom here");
  ASSERT_EQ(host.scene().zooms.size(), 1u);
  EXPECT_EQ(host.scene().zooms[0].source_start_ms, 24000);
  choose("Add chapter here");
  EXPECT_EQ(host.calls.back(), "add_chapter_at 12000");

  // An empty input log (an imported video): the zooms stay, no undo step.
  host.proj.scenes.front().zooms[0].type = "manual";
  host.sel.zoom = host.scene().zooms[0].id;
  const project::Project manual = host.proj;
  host.undo.clear();
  choose("Auto zooms");
  EXPECT_EQ(host.proj, manual);
  EXPECT_TRUE(host.undo.empty());
  EXPECT_EQ(host.status, "No clicks to zoom on");

  host.log.clicks = {engine::Click{5000, 100, 100, true}, engine::Click{30000, 100, 100, true}};
  choose("Auto zooms");
  EXPECT_EQ(host.status, "Generated automatic zooms");
  EXPECT_FALSE(host.sel.zoom);
  ASSERT_FALSE(host.scene().zooms.empty());
  EXPECT_NE(host.scene().zooms[0].type, "manual");
  ASSERT_EQ(host.undo.size(), 1u);
  EXPECT_EQ(host.undo.back(), manual) << "one undo brings the manual zoom back";

  EXPECT_TRUE(enabled("Remove all zooms"));
  choose("Remove all zooms");
  EXPECT_TRUE(host.scene().zooms.empty());
  EXPECT_EQ(host.status, "Removed all zooms");
  EXPECT_FALSE(enabled("Remove all zooms"));
}

TEST(MaskLaneMenu, AddMaskHereSeeksFirstClampedToTheEnd) {
  Harness h{Vec2{800, 600}};
  LaneHost host({clip(0, 10000)});
  host.is_playing = true;
  auto body = applied_menu(host, [](ui::Ui& ui, LaneCommands& out) { mask_lane_menu(ui, 25000, out); });
  const FrameRecord f = h.frame(body);
  const ui::Shape* t = f.text("Add mask here");
  ASSERT_NE(t, nullptr);
  h.click({t->points[0].x + 2, t->points[0].y + 6}, body);
  EXPECT_EQ(host.calls, std::vector<std::string>{"add_blur_mask 10000"});
  EXPECT_DOUBLE_EQ(host.shared.position_ms, 10000);
  EXPECT_TRUE(host.is_playing) << "playback goes on from there";
}

// The zoom and mask menus as bodies in the harness, chosen by clicks.
struct ItemMenu {
  Harness h{Vec2{800, 600}};
  LaneHost host{{clip(0, 20000)}};
  EffectKind kind = EffectKind::Zoom;
  std::string id;
  std::function<void(ui::Ui&)> body = [this](ui::Ui& ui) { effect_lane_menu(ui, kind, host, id); };
  FrameRecord last;
  const ui::Shape* row(std::string_view label) {
    last = h.frame(body);
    return last.text(label);
  }
  bool enabled(std::string_view label) {
    const ui::Shape* t = row(label);
    return t != nullptr && t->color != ui::active_palette()[ui::Role::text_faint];
  }
  void choose(std::string_view label) {
    const ui::Shape* t = row(label);
    ASSERT_NE(t, nullptr) << label;
    h.click({t->points[0].x + 2, t->points[0].y + 6}, body);
  }
};

TEST(ZoomMenu, DuplicateSplitDisableAndRemove) {
  ItemMenu m;
  m.id = "z";
  // Every edit replaces the project: the lists are read again each time.
  auto zooms = [&]() -> std::vector<project::Zoom>& { return m.host.proj.scenes.front().zooms; };
  zooms() = {zoom("z", 1000, 3000), zoom("next", 4000, 5000)};
  EXPECT_NE(m.row("Zoom level (2.00×)"), nullptr);
  m.choose("Duplicate");
  ASSERT_EQ(zooms().size(), 3u);
  EXPECT_EQ(zooms()[1].source_start_ms, 3000);
  EXPECT_EQ(zooms()[1].source_end_ms, 4000);
  EXPECT_EQ(m.host.sel.zoom, zooms()[1].id);
  EXPECT_EQ(m.host.undo.size(), 1u);

  zooms() = {zoom("z", 1000, 3000), zoom("next", 3050, 5000)};
  m.choose("Duplicate");
  EXPECT_EQ(zooms().size(), 2u);
  EXPECT_EQ(m.host.status, "No room after this zoom to duplicate it");
  EXPECT_EQ(m.host.undo.size(), 1u);

  // The split at the playhead's source time, more than 100 ms inside.
  struct Split {
    double playhead;
    bool enabled;
  } splits[] = {{1100, false}, {1100.4, true}, {2900, false}, {500, false}};
  for (const Split& s : splits) {
    m.host.playhead = s.playhead;
    EXPECT_EQ(m.enabled("Split zoom at playhead"), s.enabled) << s.playhead;
  }
  m.host.playhead = 1100.4;
  m.choose("Split zoom at playhead");
  ASSERT_EQ(zooms().size(), 3u);
  EXPECT_EQ(zooms()[0].source_end_ms, 1100);
  EXPECT_EQ(zooms()[1].source_start_ms, 1100);
  EXPECT_EQ(zooms()[1].source_end_ms, 3000);
  EXPECT_EQ(m.host.status, "Split zoom");

  m.choose("Disable");
  EXPECT_TRUE(zooms()[0].is_disabled);
  EXPECT_NE(m.row("Enable"), nullptr) << "the open menu reads Enable";
  m.host.sel.zoom = "other";
  m.choose("Remove");
  EXPECT_EQ(zooms().size(), 2u);
  EXPECT_FALSE(m.host.sel.zoom);
  EXPECT_EQ(m.host.status, "Removed zoom");
  EXPECT_EQ(m.row("Remove"), nullptr) << "a removed item leaves the menu empty";
}

TEST(MaskMenu, KindRowsDisableAndRemove) {
  ItemMenu m;
  m.kind = EffectKind::Mask;
  m.id = "m";
  auto masks = [&]() -> std::vector<project::Mask>& { return m.host.proj.scenes.front().masks; };
  masks() = {mask("m", 1000, 3000)};
  m.choose("Blur");
  EXPECT_EQ(m.host.undo.size(), 1u) << "the current kind still takes a step";
  m.choose("Highlight");
  EXPECT_EQ(masks()[0].type, "highlight");
  m.choose("Disable");
  EXPECT_TRUE(masks()[0].is_disabled);
  EXPECT_NE(m.row("Enable"), nullptr);
  m.host.sel.mask = "m";
  m.host.sel.layer_item = "l";
  m.choose("Remove");
  EXPECT_TRUE(masks().empty());
  EXPECT_FALSE(m.host.sel.mask);
  EXPECT_FALSE(m.host.sel.layer_item);
  EXPECT_EQ(m.host.status, "Removed mask");
  EXPECT_EQ(m.host.undo.size(), 4u);
}

}  // namespace
}  // namespace cw::studio
