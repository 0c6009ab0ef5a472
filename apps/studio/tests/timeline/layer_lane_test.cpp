// The overlay layers lane: the rule a layer gesture applies each frame, as a
// table over tracks, and the rows and items as harness frames with a real
// drag that the test host runs through the same rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "cw/ui/palette.hpp"
#include "lanes_fixture.hpp"

namespace cw::studio {
namespace {

using testing::card;
using testing::clip;
using testing::kWidth;
using testing::Lanes;
using testing::mask;
using testing::zoom;
using ui::ShapeKind;
using ui::testing::FrameRecord;

// A text item with no media id. Its source range starts at 0, so `length` is both the source end
// and the time it covers: title("a", 5000, 2000) occupies 5000 to 7000 ms.
project::Clip title(std::string id, double start, double length, std::string text = "Hello") {
  project::Clip c;
  c.id = std::move(id);
  c.output_start_ms = start;
  c.source_start_ms = 0;
  c.source_end_ms = length;
  c.text = project::TextStyle{};
  c.text->content = std::move(text);
  return c;
}
// A media item whose covered time is the source range's length: video("v", 5000, 1000, 3000)
// occupies 5000 to 7000 ms and leaves 1000 ms of its file unused before its start, which a start
// trim can bring back.
project::Clip video(std::string id, double start, double from, double to) {
  project::Clip c;
  c.id = std::move(id);
  c.media = "m";
  c.output_start_ms = start;
  c.source_start_ms = from;
  c.source_end_ms = to;
  return c;
}
// Tracks are Text unless told otherwise; only a Video track gets the "overlay" role.
project::Track track(std::string id, std::vector<project::Clip> clips,
                     project::TrackKind kind = project::TrackKind::Text) {
  project::Track t;
  t.id = std::move(id);
  t.kind = kind;
  if (kind == project::TrackKind::Video) t.role = "overlay";
  t.clips = std::move(clips);
  return t;
}

TEST(LayerGesture, MovesAndTrimsKeepTheirLimits) {
  // A 20 s timeline of 0..10 s, a 3 s title card, then 10..17 s.
  const engine::Timeline timeline(
      std::vector<project::Slice>{clip(0, 10000), card(3000), clip(10000, 17000)});
  // In output time the card covers 10 to 13 s and the second clip 13 to 20 s, so a 2 s item can
  // start no later than 18000.
  const auto segs = timeline.segments();
  struct Case {
    const char* what;
    project::Clip item;
    DragMode kind;
    // `grab` is how far into the item the pointer holds it, and `t` the pointer's time. A move
    // aims for t - grab: 100 - 500 gives -400, which stops at 0.
    double grab, t;
    // The file's length, which caps an end trim; empty for titles. A pointer at 9500 on the video
    // from 5000 asks for a source end of 5500, and a 4000 ms file stops it at 4000.
    std::optional<double> media_ms;
    bool written;
    // For a refused gesture these repeat the item's starting values, as the checks below run in
    // both cases.
    double start, from, to;  // the item afterwards
  } cases[] = {
      {"a move stops at 0", title("a", 5000, 2000), DragMode::Move, 500, 100, {}, true, 0, 0, 2000},
      {"a move stops where the end meets the timeline's",
       title("a", 5000, 2000),
       DragMode::Move,
       0,
       19500,
       {},
       true,
       18000,
       0,
       2000},
      {"onto the neighbour: refused",
       title("a", 5000, 2000),
       DragMode::Move,
       0,
       8500,
       {},
       false,
       5000,
       0,
       2000},
      {"touching the neighbour fits",
       title("a", 5000, 2000),
       DragMode::Move,
       0,
       7000,
       {},
       true,
       7000,
       0,
       2000},
      {"a trim end keeps 200 ms", title("a", 5000, 2000), DragMode::TrimEnd, 0, 5050, {}, true, 5000, 0, 200},
      {"a title's start trim resets its source and keeps its end",
       title("a", 5000, 2000),
       DragMode::TrimStart,
       0,
       6000,
       {},
       true,
       6000,
       0,
       1000},
      {"a video's start stops at its file's start", video("v", 5000, 1000, 3000), DragMode::TrimStart, 0,
       2000, 8000, true, 4000, 0, 3000},
      {"a video's end stops at its file's end", video("v", 5000, 1000, 3000), DragMode::TrimEnd, 0, 9500,
       4000, true, 5000, 1000, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case shares its track with a neighbour at 9000 to 10000. A 2 s item moved to 8500
    // would overlap it, one at 7000 ends exactly where it begins, and one at 18000 has passed over
    // it: only the final place counts.
    std::vector<project::Track> tracks = {track("t", {c.item, title("n", 9000, 1000)})};
    // The gesture edits `tracks` in place, so a refusal can only be proved against a copy.
    // Comparing whole tracks covers the neighbour too.
    const std::vector<project::Track> before = tracks;
    LayerGesture g;
    g.clip = c.item;
    g.kind = c.kind;
    g.grab_offset_ms = c.grab;
    g.media_duration_ms = c.media_ms;
    EXPECT_EQ(apply_layer_gesture(tracks, g, c.t, segs), c.written);
    if (!c.written) {
      EXPECT_EQ(tracks, before);
    }
    const project::Clip& after = tracks[0].clips[0];
    EXPECT_DOUBLE_EQ(after.output_start_ms, c.start);
    EXPECT_DOUBLE_EQ(after.source_start_ms, c.from);
    EXPECT_DOUBLE_EQ(after.source_end_ms, c.to);
  }
}

TEST(LayerGesture, AGroupMovesTogetherOrNotAtAllAndPinsFollow) {
  const engine::Timeline timeline(
      std::vector<project::Slice>{clip(0, 10000), card(3000), clip(10000, 17000)});
  const auto segs = timeline.segments();
  // The first clip shows its source unshifted from 0, so output 2000 and the link's source time
  // 2000 are the same moment.
  project::Clip pinned = title("p", 2000, 1000);
  pinned.link = project::Link{2000};
  std::vector<project::Track> tracks = {track("t", {pinned}),
                                        track("u", {title("m", 3000, 1000), title("x", 8000, 1000)})};
  LayerGesture g;
  g.clip = pinned;
  // The member sits on another track than the grabbed clip, so a fit has to be checked on both.
  g.members = {tracks[1].clips[0]};
  // By 3 s: the member would run into "x" at 8 s … fine at 7 s, refused past it.
  EXPECT_TRUE(apply_layer_gesture(tracks, g, 6000, segs));
  // The clip goes from 2000 to 6000, a shift of 4000. The member takes the same shift, 3000 to
  // 7000, and its end at 8000 just touches "x".
  EXPECT_DOUBLE_EQ(tracks[1].clips[0].output_start_ms, 7000);
  ASSERT_TRUE(tracks[0].clips[0].link);
  EXPECT_DOUBLE_EQ(tracks[0].clips[0].link->source_ms, 6000) << "the pin follows";
  const auto fitted = tracks;
  // 500 ms further the member would cover 7500 to 8500, over "x". The grabbed clip has room on its
  // own track but must stay as well.
  EXPECT_FALSE(apply_layer_gesture(tracks, g, 6500, segs));
  EXPECT_EQ(tracks, fitted) << "no member moves when one cannot";
  // Onto the title card (10 … 13 s): the pin goes.
  std::vector<project::Track> alone = {track("t", {pinned})};
  // `alone` has no track holding the member, so the gesture has to carry the pinned clip by
  // itself.
  g.members.clear();
  EXPECT_TRUE(apply_layer_gesture(alone, g, 11000, segs));
  // The move itself succeeds; only the link is dropped.
  EXPECT_FALSE(alone[0].clips[0].link);
}

TEST(LayerGesture, LabelsAreDisplayTextOfTheTitleOrTheFile) {
  project::MediaItem m;
  m.id = "m";
  m.path = "media/3f9a2c-holiday-beach.mp4";
  project::MediaItem plain = m;
  plain.id = "plain";
  plain.path = "media/clip.png";
  const std::vector<project::MediaItem> media = {m, plain};
  project::Clip unnamed = video("u", 0, 0, 1000);
  // No entry in `media` has this id, so the label falls back to "Media".
  unnamed.media = "gone";
  project::Clip file = video("f", 0, 0, 1000);
  project::Clip whole = video("w", 0, 0, 1000);
  whole.media = "plain";
  // The emphasis stars vanish and the line break becomes a space. For a file, the folder goes, and
  // so does the "3f9a2c-" prefix, while the later hyphen in the name stays.
  EXPECT_EQ(layer_item_label(title("t", 0, 1000, "Your *title*\nhere"), media), "Your title here");
  EXPECT_EQ(layer_item_label(file, media), "holiday-beach.mp4");
  EXPECT_EQ(layer_item_label(whole, media), "clip.png");
  EXPECT_EQ(layer_item_label(unnamed, media), "Media");
}

TEST(LayersLane, RowsFortyFourApartAndTinyItemsStillShow) {
  Lanes v({clip(0, 20000)});
  ASSERT_TRUE(v.scene().set_tracks({track("a", {title("one", 1000, 1), title("two", 5000, 3000, "A *b*")}),
                                    track("b", {}, project::TrackKind::Video)}));
  v.changed();
  const FrameRecord f = v.frame();
  const ui::Color lane = ui::active_palette()[ui::Role::lane_bg];
  std::vector<float> rows;
  // Shapes carry no names, so a lane's box is recognised by its corner radius and fill together.
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 10 && s->color == lane) rows.push_back(s->points[0].y);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], 128);
  EXPECT_EQ(rows[1], 172) << "an empty track keeps its row";
  std::vector<float> widths;
  // Items are told apart by their smaller radius and a top 3 points below the first row's 128.
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 2 && s->points[0].y == 131) widths.push_back(s->points[1].x - s->points[0].x);
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_FLOAT_EQ(widths[0], 2.5f) << "a 1 ms item is 2.5 points wide";
  EXPECT_NE(f.text("A b"), nullptr);
  // The zoom lane's free space starts below the layers.
  v.double_click({v.x_of(10000), 128 + 2 * 44 + 4 + 20});
  // Two rows of 44 from 128 end at 216; the click lands at 240, clear of both.
  EXPECT_EQ(v.scene().zooms.size(), 1u);
}

// The lanes' box tops and bottoms, top to bottom.
std::vector<ui::Rect> lane_box_rects(const FrameRecord& f) {
  // Sorted by top edge, so callers can take front() as the highest lane and back() as the lowest
  // whatever the drawing order.
  std::vector<ui::Rect> out;
  const ui::Color lane = ui::active_palette()[ui::Role::lane_bg];
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 10 && s->color == lane) out.push_back({s->points[0], s->points[1]});
  std::sort(out.begin(), out.end(), [](const ui::Rect& a, const ui::Rect& b) { return a.min.y < b.min.y; });
  return out;
}
// The top of the first 13-point text above y 26, or -1 when there is none, which the caller must
// rule out before comparing positions.
float ruler_label_y(const FrameRecord& f) {
  for (const ui::Shape* s : f.texts())
    if (s->font_size == 13 && s->points[0].y < 26) return s->points[0].y;
  return -1;
}

TEST(LayersLane, LanesTallerThanThePanelScrollUnderTheFixedRuler) {
  // A title row, a mask and a zoom in a 260-point panel: the zoom lane
  // ends below its edge.
  constexpr float kPanel = 260;
  Lanes v({clip(0, 20000)}, 60, kPanel);
  ASSERT_TRUE(v.scene().set_tracks({track("a", {title("one", 1000, 2000)})}));
  v.scene().masks = {mask("m", 1000, 3000)};
  v.scene().zooms = {zoom("z", 5000, 8000)};
  v.changed();
  FrameRecord f = v.frame();
  ASSERT_EQ(lane_box_rects(f).size(), 3u);
  // The lanes must overflow at first, or the scrolling checks below would prove nothing.
  EXPECT_GT(lane_box_rects(f).back().max.y, kPanel);
  const float ruler_y = ruler_label_y(f);
  ASSERT_GT(ruler_y, -1);

  // The plain wheel over the lanes still zooms.
  v.h.move_to({600, 200});
  v.frame();
  v.h.scroll({0, -1});
  v.frame();
  EXPECT_LT(v.st.px_per_second, 60);
  // Kept to show that the same wheel step over the header column leaves the zoom alone.
  const float zoomed = v.st.px_per_second;

  // Over the lane header column it scrolls the lanes; the ruler stays.
  v.h.move_to({4, 200});
  v.frame();
  v.h.scroll({0, -1});
  v.frame();
  f = v.frame();
  EXPECT_FLOAT_EQ(v.st.px_per_second, zoomed);
  EXPECT_LE(lane_box_rects(f).back().max.y, kPanel) << "the zoom lane came into the panel";
  EXPECT_FLOAT_EQ(ruler_label_y(f), ruler_y);
  // Shift keeps scrolling sideways there.
  v.h.set_shift(true);
  v.frame();
  // The lanes are scrolled down by now, so an upward wheel step has room to move them and would
  // show here if Shift were ignored.
  const float lanes_y = lane_box_rects(v.frame()).back().min.y;
  v.h.scroll({0, 1});
  v.frame();
  v.h.set_shift(false);
  f = v.frame();
  EXPECT_FLOAT_EQ(lane_box_rects(f).back().min.y, lanes_y);

  // The bar at the right edge drags them back to the top.
  v.h.drag({kWidth - 5, kPanel - 10}, {kWidth - 5, 20}, 4, v.draw());
  f = v.frame();
  EXPECT_GT(lane_box_rects(f).back().max.y, kPanel);
  // 128 is the first row's unscrolled top, so the lanes are all the way back.
  EXPECT_EQ(lane_box_rects(f).front().min.y, 128);
  // And down again to show the last lane whole.
  v.h.drag({kWidth - 5, 40}, {kWidth - 5, kPanel}, 4, v.draw());
  f = v.frame();
  EXPECT_LE(lane_box_rects(f).back().max.y, kPanel);
}

TEST(LayersLane, ADragRunsTheGestureWithOneUndoStep) {
  Lanes v({clip(0, 20000)});
  ASSERT_TRUE(v.scene().set_tracks({track("a", {title("one", 1000, 2000), title("two", 6000, 1000)})}));
  v.changed();
  // Item "one" covers 1000 to 3000 and is held 1000 ms in, so a drop at 4000 puts its start at
  // 3000. A y of 150 is the middle of the first row.
  v.h.drag({v.x_of(2000), 150}, {v.x_of(4000), 150}, 4, v.draw());
  v.frame();
  EXPECT_EQ(v.host.sel.layer_item, "one");
  auto tracks = v.scene().tracks();
  EXPECT_NEAR(tracks[0].clips[0].output_start_ms, 3000, 20);
  // Into the neighbour: it stays where it last fitted, touching it.
  v.h.drag({v.x_of(4000), 150}, {v.x_of(6500), 150}, 10, v.draw());
  v.frame();
  tracks = v.scene().tracks();
  EXPECT_LE(tracks[0].clips[0].output_start_ms + 2000, 6000.5);
  // One entry for each of the two drags, however many frames each took.
  EXPECT_EQ(v.host.undo.size(), 2u);
}

}  // namespace
}  // namespace cw::studio
