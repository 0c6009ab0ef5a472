// The widget as frames in the headless harness: fitting, wheel, ruler,
// seeking, following, the clip lane and the drags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "timeline/drags.hpp"
#include "timeline/lanes.hpp"
#include "timeline/timeline.hpp"
#include "timeline_fixture.hpp"

namespace cw::studio {
namespace {

using testing::card;
using testing::clip;
using testing::TestHost;
using ui::ShapeKind;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

constexpr float kWidth = 1224;

struct View {
  Harness h{Vec2{kWidth, 400}};
  TimelineState st;
  TestHost host;
  explicit View(std::vector<project::Slice> slices = {}) : host(std::move(slices)) {}
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) { timeline_view(ui, st, host); };
  }
  FrameRecord frame() { return h.frame(draw()); }
  LaneGeometry geometry() const { return {0, st.px_per_second, st.scroll_x}; }
  float x_of(double t) const { return timeline_ms_to_lane_x(geometry(), st.axis, t); }
};

std::vector<ui::Rect> boxes(const FrameRecord& f) {
  std::vector<ui::Rect> out;
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 8 && s->points[0].y == 58) out.push_back({s->points[0], s->points[1]});
  return out;
}

TEST(TimelineWidget, FitsTheRecordingOnFirstShow) {
  View v({clip(0, 60000)});
  v.frame();
  EXPECT_FLOAT_EQ(v.st.px_per_second, 20);
  // The music file is looked for once per project revision.
  v.frame();
  v.frame();
  EXPECT_EQ(v.host.music_checks, 1);
  v.host.refresh();
  v.frame();
  EXPECT_EQ(v.host.music_checks, 2);
  View shorter({clip(0, 1000)});
  shorter.frame();
  EXPECT_FLOAT_EQ(shorter.st.px_per_second, 400);
}

// 100,000 clips over a minute, each far narrower than a pixel: the lane draws
// what its width shows, one box for the run and cut badges side by side,
// and a click still selects the clip under the pointer.
TEST(TimelineWidget, ClipsNarrowerThanAPixelCostWhatTheWidthShows) {
  std::vector<project::Slice> slices;
  for (int i = 0; i < 100'000; ++i)
    slices.push_back(clip(0.6 * i, 0.6 * (i + 1), 1, "c" + std::to_string(i)));
  View v(std::move(slices));
  v.frame();
  const FrameRecord f = v.frame();
  EXPECT_LT(f.shapes.size(), static_cast<std::size_t>(kWidth));
  const auto drawn = boxes(f);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(drawn[0].min.x, v.x_of(0) + 1.5f, 0.01);
  EXPECT_NEAR(drawn[0].max.x, v.x_of(60'000) - 1.5f, 1);
  std::size_t badges = 0;
  for (const ui::Shape* c : f.of_kind(ShapeKind::CircleFilled)) badges += c->radius == 11 ? 1 : 0;
  EXPECT_LE(badges, static_cast<std::size_t>(kWidth / 22) + 1);
  EXPECT_GT(badges, 10u);
  // A click in the middle selects a clip there.
  const float x = v.x_of(30'000);
  v.h.click({x, 80}, v.draw());
  ASSERT_TRUE(v.host.selection().clip.has_value());
  EXPECT_NEAR(static_cast<double>(*v.host.selection().clip), 50'000, 100'000 / kWidth * 2);
}

TEST(TimelineWidget, WheelZoomsAroundThePointerAndShiftWheelOnlyScrolls) {
  View v({clip(0, 60000)});
  v.st.px_per_second = 40;
  v.st.scroll_x = 300;
  v.frame();
  const Vec2 at{700, 200};
  v.h.move_to(at);
  v.frame();
  const double before = lane_x_to_timeline_ms(v.geometry(), v.st.axis, at.x);
  v.h.scroll({0, 1});
  v.frame();
  EXPECT_GT(v.st.px_per_second, 40);
  EXPECT_NEAR(lane_x_to_timeline_ms(v.geometry(), v.st.axis, at.x), before, 1);
  EXPECT_FALSE(v.st.follow_playhead);

  const float zoom = v.st.px_per_second;
  const float scroll = v.st.scroll_x;
  v.h.set_shift(true);
  v.h.scroll({0, 1});
  v.frame();
  EXPECT_FLOAT_EQ(v.st.px_per_second, zoom);
  EXPECT_FLOAT_EQ(v.st.scroll_x, scroll - 50);

  // Ctrl+wheel zooms by exp(dy ÷ 200) and scrolls nothing.
  v.h.set_shift(false);
  v.h.set_ctrl(true);
  v.h.scroll({0, -1});
  v.frame();
  EXPECT_NEAR(v.st.px_per_second, zoom * std::exp(-0.25f), 0.01);
}

TEST(TimelineWidget, RulerTicksAndLabels) {
  View v({clip(0, 90000)});
  v.st.px_per_second = 40;
  v.st.scroll_x = 1500;  // 37.2 s to 67.8 s in view
  FrameRecord f = v.frame();
  const ui::Palette p = ui::active_palette();
  // Every 2 s a label; 1:00 among them, and no odd seconds.
  const ui::Shape* minute = f.text("1:00");
  ASSERT_NE(minute, nullptr);
  EXPECT_EQ(minute->color, p[ui::Role::ruler]);
  EXPECT_NE(f.text("0:58"), nullptr);
  EXPECT_EQ(f.text("0:59"), nullptr);
  // Half ticks at odd seconds, faded.
  const ui::Color half = scale_color(p[ui::Role::ruler], 0.6f);
  bool half_at_61 = false;
  for (const ui::Shape* s : f.of_kind(ShapeKind::CircleFilled))
    if (s->color == half && std::fabs(s->points[0].x - v.x_of(61000)) < 0.01f && s->points[0].y == 23)
      half_at_61 = true;
  EXPECT_TRUE(half_at_61);

  // Fractional steps: 0.5 s at 200 points per second.
  View fine({clip(0, 5000)});
  fine.st.px_per_second = 200;
  f = fine.frame();
  EXPECT_NE(f.text("0:00.5"), nullptr);
  EXPECT_NE(f.text("0:01"), nullptr);
}

TEST(TimelineWidget, RulerClickStopsPlaybackSeeksAndMovesThePreviewAudio) {
  View v({clip(0, 10000)});
  v.st.px_per_second = 100;
  v.frame();
  v.host.is_playing = true;
  v.host.shared.playing = true;
  v.host.shared.last_callback = std::chrono::steady_clock::now();
  v.h.click({v.x_of(4000), 10}, v.draw());
  EXPECT_FALSE(v.host.is_playing);
  EXPECT_NEAR(v.host.playhead, 4000, 10);
  EXPECT_FALSE(v.host.shared.playing);
  EXPECT_DOUBLE_EQ(v.host.shared.position_ms, v.host.playhead);
  EXPECT_FALSE(v.host.shared.last_callback);
  // Beyond the end: the end.
  v.h.click({v.x_of(10000) + 100, 10}, v.draw());
  EXPECT_DOUBLE_EQ(v.host.playhead, 10000);
}

TEST(TimelineWidget, FollowingJumpsFortyPointsBeforeTheRightEdge) {
  View v({clip(0, 120000)});
  v.st.px_per_second = 40;
  v.st.scroll_x = 1;
  v.host.is_playing = true;
  const double edge_ms = (kWidth - 40 - 12 + 1) / 40.0 * 1000;  // the playhead at right − 40
  v.host.playhead = edge_ms - 50;
  v.frame();
  EXPECT_FLOAT_EQ(v.st.scroll_x, 1);
  v.host.playhead = edge_ms + 50;
  v.frame();
  EXPECT_NEAR(v.st.scroll_x, (edge_ms + 50) / 1000 * 40 - 0.2 * kWidth, 0.01);
  v.frame();
  EXPECT_NEAR(v.x_of(v.host.playhead), 0.2 * kWidth + 12, 0.01);
}

TEST(ClipLane, BoxesLabelsAndCutMarkers) {
  View v({clip(0, 2000), clip(2000, 5000)});
  v.st.px_per_second = 100;
  FrameRecord f = v.frame();
  const auto b = boxes(f);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FLOAT_EQ(b[0].min.x, 13.5f);
  EXPECT_FLOAT_EQ(b[0].max.x, 210.5f);
  EXPECT_FLOAT_EQ(b[1].min.x, 213.5f);
  EXPECT_FLOAT_EQ(b[1].max.x, 510.5f);
  EXPECT_FLOAT_EQ(b[1].max.y, 120);
  // A cut marker at the second clip's left edge only.
  const ui::Color badge = ui::active_palette()[ui::Role::badge];
  EXPECT_EQ(badge, (ui::Color{0xf1, 0xfa, 0x8c, 0xff}));
  std::vector<float> markers;
  for (const ui::Shape* s : f.of_kind(ShapeKind::CircleFilled))
    if (s->color == badge && s->radius == 11) markers.push_back(s->points[0].x);
  EXPECT_EQ(markers, std::vector<float>{212});

  struct Case {
    project::Slice slice;
    float pps;
    const char* label;  // null: none
  };
  const Case cases[] = {
      {clip(0, 9940), 100, "9.9s  ⏱ 1×"},
      {clip(0, 6150, 0.5), 100, "12s  ⏱ 0.5×"},
      {clip(0, 600), 100, nullptr},  // 60 points wide
      {clip(0, 610), 100, "0.6s  ⏱ 1×"},
  };
  for (const Case& c : cases) {
    View one({c.slice});
    one.st.px_per_second = c.pps;
    f = one.frame();
    const auto texts = f.texts();
    const bool any = std::any_of(texts.begin(), texts.end(),
                                 [](const ui::Shape* s) { return s->text.find("⏱") != std::string::npos; });
    if (c.label) {
      EXPECT_NE(f.text(c.label), nullptr) << c.label;
    } else {
      EXPECT_FALSE(any);
    }
  }
}

// A clip billions of points wide draws its separators where the lane shows,
// 120 points apart, at its start as scrolled into its middle.
TEST(ClipLane, AClipWiderThanFloatStepsDrawsItsShownPart) {
  View v({clip(0, 1e12)});
  v.st.px_per_second = 100;
  const ui::Color sep = scale_color(ui::active_palette()[ui::Role::clip], 0.18f);
  auto separators = [&](const FrameRecord& f) {
    std::vector<float> xs;
    for (const ui::Shape* s : f.of_kind(ShapeKind::Line))
      if (s->color == sep && s->points[0].x == s->points[1].x) xs.push_back(s->points[0].x);
    return xs;
  };
  std::vector<float> xs = separators(v.frame());
  ASSERT_GE(xs.size(), 8u);
  EXPECT_FLOAT_EQ(xs.front(), v.x_of(0) + 121.5f);
  for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 120, 0.01) << i;
  EXPECT_LT(xs.back(), kWidth);

  v.st.scroll_x = 5e10f;
  xs = separators(v.frame());
  ASSERT_GE(xs.size(), 8u);
  for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 120, 0.01) << i;
  EXPECT_LT(xs.front(), 12 + 120 + 1);
}

TEST(ClipLane, HandlesOnlyOnVideoClipsWiderThanEighteenPoints) {
  struct Case {
    project::Slice slice;
    bool handles;
  };
  const Case cases[] = {{clip(0, 180), false}, {clip(0, 190), true}, {card(3000), false}};
  for (const Case& c : cases) {
    View v({c.slice, clip(10000, 20000)});
    v.st.px_per_second = 100;
    v.frame();
    v.h.move_to({v.x_of(0) + 2, 90});
    v.frame();
    const FrameRecord f = v.frame();
    EXPECT_EQ(f.output.cursor == ui::CursorIcon::ResizeHorizontal, c.handles) << c.slice.source_end_ms;
  }
}

TEST(ClipLane, WaveformOnlyWhileTheSoundWasNeverDetached) {
  View v({clip(0, 4000)});
  v.st.px_per_second = 100;
  v.host.audio = {true, false, project::AudioClipTrack::Microphone};
  v.st.clips.recording_peaks = {std::vector<float>(6000, 0.5f), 60000};
  const ui::Color wave = scale_color(ui::active_palette()[ui::Role::clip], 0.7f);
  auto wave_lines = [&](const FrameRecord& f) {
    return std::count_if(f.shapes.begin(), f.shapes.end(), [&](const ui::Shape& s) {
      return s.kind == ShapeKind::Line && s.color == wave && s.stroke_width == 1.5f;
    });
  };
  FrameRecord f = v.frame();
  EXPECT_GT(wave_lines(f), 150);
  const ui::Shape* label = f.text("4.0s  ⏱ 1×");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(f.text("Clip"), nullptr);

  // Muted: no waveform.
  v.host.proj.config.audio.mute_microphone = true;
  EXPECT_EQ(wave_lines(v.frame()), 0);
  v.host.proj.config.audio.mute_microphone = false;

  // Detached, even into an empty list: no waveform, the label under "Clip".
  ASSERT_TRUE(v.host.proj.scenes.front().set_audio_clips(std::vector<project::AudioClip>{}));
  f = v.frame();
  EXPECT_EQ(wave_lines(f), 0);
  ASSERT_NE(f.text("Clip"), nullptr);
  EXPECT_GT(f.text("4.0s  ⏱ 1×")->points[0].y, f.text("Clip")->points[0].y);
}

// Speech at −23 dBFS on the clip lane: on the voice-over lane's decibel
// scale it stands about half the lane's wave height, not a hairline.
TEST(ClipLane, QuietSpeechDrawsOnADecibelScale) {
  View v({clip(0, 4000)});
  v.st.px_per_second = 100;
  v.host.audio = {true, false, project::AudioClipTrack::Microphone};
  v.st.clips.recording_peaks = {std::vector<float>(6000, 0.0708f), 60000};
  const ui::Color wave = scale_color(ui::active_palette()[ui::Role::clip], 0.7f);
  const FrameRecord f = v.frame();
  float tallest = 0;
  for (const ui::Shape& s : f.shapes)
    if (s.kind == ShapeKind::Line && s.color == wave && s.stroke_width == 1.5f)
      tallest = std::max(tallest, s.points[1].y - s.points[0].y);
  EXPECT_GT(tallest, 10) << "a line " << tallest << " high";
  EXPECT_LT(tallest, 14);
}

TEST(ClipLane, ClicksSelectAndTitleCardsShowGeneral) {
  View v({clip(0, 3000), card(3000)});
  v.st.px_per_second = 100;
  v.frame();
  v.host.sel.zoom = "z";
  v.h.click({v.x_of(1000), 90}, v.draw());
  EXPECT_EQ(v.host.sel.clip, 0u);
  EXPECT_FALSE(v.host.sel.zoom);
  EXPECT_EQ(v.host.general_reveals, 0);
  EXPECT_NEAR(v.host.playhead, 1000, 10);
  v.h.click({v.x_of(4500), 90}, v.draw());
  EXPECT_EQ(v.host.sel.clip, 1u);
  EXPECT_EQ(v.host.general_reveals, 1);
}

// Drags of a clip's edge handle.
struct Trim : View {
  using View::View;
  // Presses at the edge's handle and moves by `dx` points over a few
  // frames, then releases.
  FrameRecord drag_edge(double edge_ms, bool start, float dx) {
    st.px_per_second = 100;
    frame();
    const float x = x_of(edge_ms) + (start ? 3.0f : -3.0f);
    return h.drag({x, 90}, {x + dx, 90}, 4, draw());
  }
};

TEST(ClipEdgeDrag, BoundsOfTheStartFollowTheNeighbour) {
  // Clip 2 starts where clip 1 ends: its start goes back to that point.
  Trim touching({clip(0, 2000), clip(3000, 5000, 1, "b")});
  touching.host.proj.scenes.front().slices[0].source_end_ms = 3000;
  touching.host.refresh();
  touching.drag_edge(3000, true, -40);  // 400 ms back: held at clip 1's end
  EXPECT_DOUBLE_EQ(touching.host.scene().slices[1].source_start_ms, 3000);

  // Clip 1 comes from later in the recording: back to 0.
  Trim later({clip(8000, 9000), clip(3000, 5000, 1, "b")});
  later.drag_edge(1000, true, -500);
  EXPECT_DOUBLE_EQ(later.host.scene().slices[1].source_start_ms, 0);

  // With room before it, the start follows the pointer from the press.
  Trim free({clip(0, 1000), clip(3000, 5000, 1, "b")});
  free.drag_edge(1000, true, -50);
  EXPECT_DOUBLE_EQ(free.host.scene().slices[1].source_start_ms, 2500);
}

TEST(ClipEdgeDrag, SnapsToThePlayheadUnlessShift) {
  for (bool shift : {false, true}) {
    Trim t({clip(0, 5000), clip(5000, 9000, 1, "b")});
    t.host.playhead = 4720;  // 3 points from where the end edge is dragged
    t.st.px_per_second = 100;
    t.frame();
    const float x = t.x_of(5000) - 3;
    t.h.set_shift(shift);
    t.h.move_to({x, 90});
    t.frame();
    t.h.press();
    t.frame();
    t.h.move_to({x - 25, 90});
    t.frame();
    const FrameRecord held = t.frame();
    const ui::Shape* guide = testing::shape_at(held, ShapeKind::Line, ui::Color{0xff, 0xd1, 0x5c, 0xff});
    if (!shift) {
      EXPECT_DOUBLE_EQ(t.host.scene().slices[0].source_end_ms, 4720);
      ASSERT_NE(guide, nullptr);
      EXPECT_NEAR(guide->points[0].x, t.x_of(4720), 0.01);
    } else {
      EXPECT_DOUBLE_EQ(t.host.scene().slices[0].source_end_ms, 4750);
      EXPECT_EQ(guide, nullptr);
    }
    t.h.release();
    t.frame();
  }
}

TEST(ClipEdgeDrag, StopsAtOneHundredMillisecondsAndLeavesOneUndoStep) {
  Trim t({clip(0, 5000), clip(6000, 9000, 1, "b")});
  t.drag_edge(5000, false, -1000);
  EXPECT_DOUBLE_EQ(t.host.scene().slices[0].source_end_ms, 100);
  EXPECT_EQ(t.host.undo.size(), 1u);
  EXPECT_DOUBLE_EQ(t.host.undo[0].scenes.front().slices[0].source_end_ms, 5000);
  EXPECT_GE(t.host.live_edits, 1);
  EXPECT_FALSE(t.st.effect_drag);

  // A drag that ends where it began changes nothing and leaves no step.
  Trim still({clip(0, 5000), clip(6000, 9000, 1, "b")});
  still.st.px_per_second = 100;
  still.frame();
  const float x = still.x_of(5000) - 3;
  still.h.move_to({x, 90});
  still.frame();
  still.h.press();
  still.frame();
  still.h.move_to({x - 30, 90});
  still.frame();
  still.h.move_to({x, 90});
  still.frame();
  still.h.release();
  still.frame();
  EXPECT_TRUE(still.host.undo.empty());
  EXPECT_EQ(still.host.after_edits, 0);  // the project is as it was: nothing to bring up to date
}

TEST(EffectDrag, ZoomMovesAndMaskTrimsFromASeededRecord) {
  View v({clip(0, 20000)});
  v.st.px_per_second = 100;
  project::Zoom z;
  z.id = "z1";
  z.source_start_ms = 2000;
  z.source_end_ms = 4000;
  project::Zoom other = z;
  other.id = "z2";
  other.source_start_ms = 9000;
  other.source_end_ms = 10000;
  project::Mask m;
  m.id = "m1";
  m.source_start_ms = 5000;
  m.source_end_ms = 8000;
  auto& scene = v.host.proj.scenes.front();
  scene.zooms = {z, other};
  scene.masks = {m};
  v.host.refresh();
  v.frame();

  // Move z1 right by 3 s: the other zoom's start bounds it at 9000.
  const float press = v.x_of(3000);
  v.st.effect_drag = move_effect_item(v.host, EffectKind::Zoom, "z1", DragMode::Move, press, {0, 20000});
  ASSERT_TRUE(v.st.effect_drag);
  EXPECT_DOUBLE_EQ(v.st.effect_drag->upper_ms, 9000);
  v.h.move_to({press, 300});
  v.h.press();
  v.frame();
  v.h.move_to({press + 300, 300});
  v.frame();
  EXPECT_DOUBLE_EQ(v.host.scene().zooms[0].source_start_ms, 5000);
  EXPECT_DOUBLE_EQ(v.host.scene().zooms[0].source_end_ms, 7000);
  v.h.move_to({press + 800, 300});  // would pass 9000
  v.frame();
  EXPECT_DOUBLE_EQ(v.host.scene().zooms[0].source_end_ms, 9000);
  v.h.release();
  v.frame();
  EXPECT_EQ(v.host.undo.size(), 1u);

  // Trim the mask's start to within 100 ms of its end: it stops there.
  const float mpress = v.x_of(5000);
  v.st.effect_drag = move_effect_item(v.host, EffectKind::Mask, "m1", DragMode::TrimStart, mpress, {});
  v.h.move_to({mpress, 300});
  v.h.press();
  v.frame();
  v.h.move_to({mpress + 500, 300});
  v.frame();
  EXPECT_DOUBLE_EQ(v.host.scene().masks[0].source_start_ms, 7900);
  EXPECT_DOUBLE_EQ(v.host.scene().masks[0].source_end_ms, 8000);
  // A seek while the drag runs is dropped.
  const double playhead = v.host.playhead;
  v.h.release();
  v.frame();
  EXPECT_DOUBLE_EQ(v.host.playhead, playhead);
  EXPECT_EQ(v.host.undo.size(), 2u);
}

}  // namespace
}  // namespace cw::studio
