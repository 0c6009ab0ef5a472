// The audio section as frames in the headless harness: the lanes and their
// items as drawn, the drags of detached clips, takes and music, and the
// audio menus chosen by clicks on their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "cw/testing/records.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "lanes_fixture.hpp"
#include "timeline/timeline.hpp"
#include "timeline_fixture.hpp"

namespace cw::studio {
namespace {

using cw::testing::audio_clip_from;
using cw::testing::take;
using testing::clip;
using testing::TestHost;
using ui::ShapeKind;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

constexpr float kTop = 128;  // the first audio lane in a widget at y 0

// The editor's commands as calls, so the menus' choices can be seen.
struct AudioHost : TestHost {
  using TestHost::TestHost;
  void move_clip_to_layer(std::string key, std::int32_t step) override {
    calls.push_back("move " + key + " " + std::to_string(step));
  }
  void split_audio_clip_at(std::string id, double t, bool down) override {
    calls.push_back("split " + id + " " + std::to_string(static_cast<int>(t)) + (down ? " down" : ""));
  }
  void split_music_clip_at(std::string id, double t) override {
    calls.push_back("split music " + id + " " + std::to_string(static_cast<int>(t)));
  }
  void split_voice_over_take_at(std::string id, double t) override {
    calls.push_back("split take " + id + " " + std::to_string(static_cast<int>(t)));
  }
  void delete_selection() override { calls.push_back("delete"); }
  void refresh_microphones() override { calls.push_back("microphones"); }
};

// A 60 s recording fitted into the widget: 20 points a second from x 12.
struct View {
  Harness h{Vec2{1224, 500}};
  TimelineState st;
  AudioHost host{{clip(0, 60000)}};
  View() { host.audio = {true, false, project::AudioClipTrack::Microphone}; }
  void detach(std::vector<project::AudioClip> clips) {
    ASSERT_TRUE(host.proj.scenes.front().set_audio_clips(std::move(clips)));
    host.refresh();
  }
  void add_music(std::string file = "calm.mp3") {
    host.proj.config.audio.background_audio_file_name = std::move(file);
    host.music = true;
    host.refresh();
  }
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) { timeline_view(ui, st, host); };
  }
  FrameRecord frame() { return h.frame(draw()); }
  static float x_of(double t) { return 12 + static_cast<float>(t / 1000 * 20); }
  static float lane_y(int lane) { return kTop + 48 * static_cast<float>(lane) + 20; }
  const project::AudioClip& stored(std::string_view id) {
    static std::vector<project::AudioClip> clips;
    clips = *host.scene().audio_clips();
    return *std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == id; });
  }
  // A press, moves in `steps` and a release, each move one frame.
  void drag(Vec2 from, Vec2 to, int steps = 4) { h.drag(from, to, steps, draw()); }
};

// The lane items' boxes: filled rectangles 38 high below the clip lane.
std::vector<const ui::Shape*> item_boxes(const FrameRecord& f) {
  std::vector<const ui::Shape*> out;
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 8 && s->points[0].y >= kTop && std::fabs(s->points[1].y - s->points[0].y - 38) < 0.01f)
      out.push_back(s);
  return out;
}

TEST(AudioSection, LaneNumbersOnlyWithTwoLanesAndTheDropLaneOnlyWhileMoving) {
  View v;
  v.detach({audio_clip_from("a1", 0, 0, 10000)});
  FrameRecord f = v.frame();
  EXPECT_EQ(f.text("L1"), nullptr);
  v.detach({audio_clip_from("a1", 0, 0, 10000), audio_clip_from("a2", 0, 0, 10000, 1)});
  f = v.frame();
  EXPECT_NE(f.text("L1"), nullptr);
  EXPECT_NE(f.text("L2"), nullptr);

  // A take moved with no detached clip: the extra lane says where to drop.
  View t;
  t.host.audio = {};
  t.host.proj.scenes.front().voice_overs = {take("t1", 0, 20000)};
  t.host.refresh();
  t.frame();
  t.h.move_to({View::x_of(10000), View::lane_y(0)});
  t.frame();
  t.h.press();
  t.frame();
  t.h.move_to({View::x_of(12000), View::lane_y(0)});
  t.frame();
  f = t.frame();
  EXPECT_NE(f.text("Drop here for a new layer"), nullptr);
  t.h.release();
  f = t.frame();
  EXPECT_EQ(f.text("Drop here for a new layer"), nullptr);
  // Its end trimmed: no drop lane.
  t.h.move_to({View::x_of(22000) - 4, View::lane_y(0)});
  t.frame();
  t.h.press();
  t.frame();
  t.h.move_to({View::x_of(18000), View::lane_y(0)});
  t.frame();
  f = t.frame();
  EXPECT_EQ(f.text("Drop here for a new layer"), nullptr);
  t.h.release();
  t.frame();
  EXPECT_DOUBLE_EQ(t.host.scene().voice_overs[0].voiceover_duration_ms, 16000);  // moved to 2 s before
}

// The section drawn alone with a chosen lane count.
FrameRecord section(Harness& h, TimelineState& st, TestHost& host, std::uint32_t lanes) {
  st.axis.assign(host.segments());
  return h.frame([&](ui::Ui& ui) {
    LaneActions out;
    audio_lanes(ui, st, host, AudioLanesArea{{{0, 0}, {1224, 500}}, kTop, lanes, {0, 20, 0}, 7}, out);
  });
}

TEST(AudioSection, PartsDrawnOnTheirLaneWithColourLabelAndWaveform) {
  Harness h{Vec2{1224, 500}};
  TimelineState st;
  TestHost host({clip(0, 60000)});
  host.audio = {true, false, project::AudioClipTrack::Microphone};
  project::AudioClip fast = audio_clip_from("fast", 0, 0, 15000, 0, 1.5);
  project::AudioClip nearly = audio_clip_from("nearly", 12000, 0, 10000, 1, 1.0000001);
  project::AudioClip muted = audio_clip_from("muted", 24000, 0, 10000, 5);
  muted.muted = true;
  ASSERT_TRUE(host.proj.scenes.front().set_audio_clips(std::vector{fast, nearly, muted}));
  st.clips.recording_peaks = {std::vector<float>(6000, 0.5f), 60000, 0, true, false};
  const FrameRecord f = section(h, st, host, 3);

  EXPECT_NE(f.text("Audio · 1.5×"), nullptr);
  const ui::Shape* plain = f.text("Audio");
  ASSERT_NE(plain, nullptr);
  const ui::Shape* mute_label = f.text("Muted");
  ASSERT_NE(mute_label, nullptr);
  // Layer 5 of three lanes: the third lane.
  EXPECT_GT(mute_label->points[0].y, kTop + 96);
  EXPECT_LT(mute_label->points[0].y, kTop + 96 + 44);

  const ui::Palette pal = ui::active_palette();
  const ui::Color mic = pal[ui::Role::accent_hover];
  const ui::Color wave = scale_color(mic, 0.75f);
  std::vector<const ui::Shape*> boxes = item_boxes(f);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2]->color, scale_color(scale_color(mic, 0.4f), 0.26f));
  // Waveform lines over the first two parts, none over the muted one.
  const float muted_x0 = 12 + 24 * 20;
  int over_muted = 0, over_others = 0;
  for (const ui::Shape* s : f.of_kind(ShapeKind::Line))
    if (s->color == wave) ++(s->points[0].x >= muted_x0 ? over_muted : over_others);
  EXPECT_EQ(over_muted, 0);
  EXPECT_GT(over_others, 100);
}

// Detached clips (one muted, one faster, one selected) over a waveform:
// once the lanes are idle for a few frames the clips come from their memo,
// and what they add then is what painting them afresh adds, triangle for
// triangle. A click on a clip still selects it and seeks, and the waveform
// arriving or a selection made elsewhere paints them again.
TEST(AudioSection, IdleClipsKeptFromTheirMemoDrawWhatPaintingThemDraws) {
  View v;
  project::AudioClip fast = audio_clip_from("fast", 0, 0, 15000, 0, 1.5);
  project::AudioClip muted = audio_clip_from("muted", 20000, 0, 10000, 1);
  muted.muted = true;
  v.detach({fast, audio_clip_from("a", 32000, 0, 9000), muted, audio_clip_from("b", 45000, 0, 12000, 1)});
  v.host.sel.audio_clip = "b";
  v.h.leave();
  ui::PaintMemo& memo = v.st.audio.parts_memo;
  // Idle frames a quarter second apart: the boxes' sprites are baked
  // between them, and the labels reach their sheets.
  auto until_kept = [&] {
    for (int i = 0; i < 12 && !memo.replayed(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      v.h.advance(0.3);
      v.frame();
    }
    return memo.replayed();
  };
  auto compare_with_fresh = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(until_kept());
    const FrameRecord kept = v.frame();
    ASSERT_TRUE(memo.replayed());
    memo.clear();
    const FrameRecord fresh = v.frame();
    EXPECT_FALSE(memo.replayed());
    const std::vector<ui::testing::Triangle> painted = fresh.triangles();
    EXPECT_GT(painted.size(), 100u);
    EXPECT_TRUE(kept.triangles() == painted);
    EXPECT_EQ(testing::shape_texts(kept), testing::shape_texts(fresh));
    EXPECT_NE(kept.text("Audio · 1.5×"), nullptr);
    EXPECT_NE(kept.text("Muted"), nullptr);
  };
  compare_with_fresh("idle");

  // The waveform arrives: the clips are painted with it at once.
  v.st.clips.recording_peaks = {std::vector<float>(6000, 0.5f), 60000, 0, true, false};
  const FrameRecord with_peaks = v.frame();
  EXPECT_FALSE(memo.replayed());
  const ui::Color wave = scale_color(ui::active_palette()[ui::Role::accent_hover], 0.75f);
  const std::vector<const ui::Shape*> lines = with_peaks.of_kind(ShapeKind::Line);
  EXPECT_GT(std::count_if(lines.begin(), lines.end(), [&](const ui::Shape* s) { return s->color == wave; }),
            100);
  compare_with_fresh("with the waveform");

  // A click on a clip, as without the memo; a click on the empty lane
  // below takes the toolkit's focus from it.
  v.h.click({View::x_of(36000), View::lane_y(0)}, v.draw());
  EXPECT_EQ(v.host.sel.audio_clip, "a");
  EXPECT_NEAR(v.host.playhead, 36000, 100);
  v.h.click({View::x_of(52000), View::lane_y(0)}, v.draw());
  EXPECT_EQ(v.host.sel.audio_clip, "a");
  compare_with_fresh("another clip clicked");
  // Chosen elsewhere (the editor's own selection): painted again at once.
  v.host.sel.audio_clip = "fast";
  v.frame();
  EXPECT_FALSE(memo.replayed());
  compare_with_fresh("another clip selected");
}

// A narrow item's label ends in "…" inside its box, 2 points in from its edge.
TEST(AudioSection, LabelsOfNarrowItemsStayInsideTheirBoxes) {
  View v;
  v.host.audio = {};
  v.host.proj.scenes.front().voice_overs = {take("t1", 0, 4800), take("t2", 10000, 4800)};
  v.host.proj.scenes.front().voice_overs[1].is_disabled = true;
  v.host.refresh();
  const FrameRecord f = v.frame();
  std::vector<const ui::Shape*> boxes = item_boxes(f);
  ASSERT_EQ(boxes.size(), 2u);
  int labels = 0;
  for (const ui::Shape* t : f.texts())
    for (const ui::Shape* box : boxes)
      if (t->points[0].x > box->points[0].x && t->points[0].x < box->points[1].x &&
          t->points[0].y > box->points[0].y && t->points[0].y < box->points[1].y) {
        ++labels;
        EXPECT_LE(t->points[1].x, box->points[1].x - 2) << t->text;
        EXPECT_TRUE(t->text.ends_with("…")) << t->text;
      }
  EXPECT_EQ(labels, 2);
}

TEST(AudioSection, TrimHandlesFromEighteenAndAHalfPointsWide) {
  // 0.975 s at 20 points a second, less the insets: 18.5 points; 0.95 s: 18.
  for (const auto& [length, trims] : {std::pair{975.0, true}, std::pair{950.0, false}}) {
    SCOPED_TRACE(length);
    View v;
    v.detach({audio_clip_from("a1", 10000, 10000, 10000 + length)});
    v.frame();
    const float x0 = View::x_of(10000) + 1.5f;
    v.drag({x0 + 2, View::lane_y(0)}, {x0 + 60, View::lane_y(0)});
    const project::AudioClip& c = v.stored("a1");
    if (trims) {
      EXPECT_DOUBLE_EQ(c.source_end_ms, 10000 + length);
      EXPECT_GT(c.output_start_ms, 10000);
    } else {
      EXPECT_DOUBLE_EQ(c.source_end_ms - c.source_start_ms, length);  // moved whole
    }
  }
}

TEST(AudioSection, TakeAudioKeys) {
  EXPECT_EQ(take_audio_key("take.wav", 0), "take.wav");
  EXPECT_EQ(take_audio_key("take.wav", 6), "take.wav@6.0dB");
}

// A decoded file: a loud first half and a silent second half, at 1 kHz mono.
DecodedAudio half_loud(double ms) {
  const std::size_t n = static_cast<std::size_t>(ms);
  auto samples = std::shared_ptr<float[]>(new float[n]);
  for (std::size_t i = 0; i < n; ++i) samples[i] = i < n / 2 ? 0.9f : 0;
  return DecodedAudio{samples, n, 1000, 1};
}

// A 90 s music clip from 0 over a 60 s timeline, looping a 20 s file whose
// first half is loud; fades of 1 s at both ends.
void loop_half_loud_music(TestHost& host) {
  host.proj.config.audio.background_audio_file_name = "calm.mp3";
  project::MusicClip m;
  m.id = "m1";
  m.output_start_ms = 0;
  m.duration_ms = 90000;  // past the 60 s timeline
  m.fade_in_ms = 1000;
  m.fade_out_ms = 1000;
  m.volume = 1;
  ASSERT_TRUE(host.proj.scenes.front().set_music_clips(std::vector{m}));
  host.shared.music_audio["calm.mp3"] = half_loud(20000);  // 20 s of file
}

// The tallest waveform line at timeline time t (20 points a second from x 12).
float wave_height_at(const FrameRecord& f, double t) {
  const ui::Color ramp = scale_color(ui::active_palette()[ui::Role::text], 0.7f);
  float best = 0;
  const float x = 12 + static_cast<float>(t / 1000 * 20);
  for (const ui::Shape* s : f.of_kind(ShapeKind::Line))
    if (std::fabs(s->points[0].x - x) < 0.8f && s->color != ramp)
      best = std::max(best, std::fabs(s->points[1].y - s->points[0].y));
  return best;
}

TEST(AudioSection, MusicPastTheEndHasNoFadeOutAndLongerMusicRepeatsItsWaveform) {
  Harness h{Vec2{1224, 500}};
  TimelineState st;
  TestHost host({clip(0, 60000)});
  loop_half_loud_music(host);
  const FrameRecord f = section(h, st, host, 1);

  const ui::Color ramp = scale_color(ui::active_palette()[ui::Role::text], 0.7f);
  int ramps = 0;
  for (const ui::Shape* s : f.of_kind(ShapeKind::Line))
    if (s->color == ramp && s->stroke_width == 1.5f) ++ramps;
  EXPECT_EQ(ramps, 1);  // the fade-in only
  // Loud at 5 s, 25 s and 45 s; quiet at 15 s, 35 s and 55 s.
  for (double t : {5000.0, 25000.0, 45000.0}) EXPECT_GT(wave_height_at(f, t), 20) << t;
  for (double t : {15000.0, 35000.0, 55000.0}) EXPECT_LT(wave_height_at(f, t), 2) << t;
}

TEST(AudioSection, TheWaveformIsMadeOnTheTaskRunnerAndDrawnOnceReady) {
  Harness h{Vec2{1224, 500}};
  TimelineState st;
  TestHost host({clip(0, 60000)});
  loop_half_loud_music(host);
  std::optional<TaskRunner> runner(std::in_place);
  host.runner = &*runner;

  // The frame hands the peaks off and draws the box without them.
  FrameRecord f = section(h, st, host, 1);
  EXPECT_LT(wave_height_at(f, 5000), 2);
  EXPECT_EQ(st.audio.music_peaks_made.size(), 1u);
  EXPECT_TRUE(st.audio.music_peaks.empty());

  runner.emplace();  // the old runner's tasks are joined: the peaks are made
  f = section(h, st, host, 1);
  EXPECT_GT(wave_height_at(f, 5000), 20);
  EXPECT_LT(wave_height_at(f, 15000), 2);
  EXPECT_TRUE(st.audio.music_peaks_made.empty());

  // Kept for later frames: nothing is handed off again.
  f = section(h, st, host, 1);
  EXPECT_GT(wave_height_at(f, 25000), 20);
  EXPECT_TRUE(st.audio.music_peaks_made.empty());
}

TEST(AudioDrags, MovesOntoANewLaneOrTheNearestFreeStartWithOneUndoStep) {
  View v;
  v.detach({audio_clip_from("a1", 0, 0, 10000), audio_clip_from("a2", 20000, 20000, 30000)});
  v.frame();
  // Below the last lane: a new lane, same start.
  v.drag({View::x_of(5000), View::lane_y(0)}, {View::x_of(5000), View::lane_y(1)});
  EXPECT_EQ(v.stored("a1").layer, 1u);
  EXPECT_NEAR(v.stored("a1").output_start_ms, 0, 1);
  EXPECT_EQ(v.host.undo.size(), 1u);
  ASSERT_TRUE(v.host.undo.back().scenes.front().audio_clips());
  EXPECT_EQ(v.host.undo.back().scenes.front().audio_clips()->front().layer, 0u);

  // Onto a2's lane over a1's old span (now free) and then over a2 itself.
  v.detach({audio_clip_from("a1", 0, 0, 10000), audio_clip_from("a2", 20000, 20000, 30000)});
  v.frame();
  v.drag({View::x_of(25000), View::lane_y(0)}, {View::x_of(8000), View::lane_y(0)});
  EXPECT_NEAR(v.stored("a2").output_start_ms, 10000, 1);  // the gap after a1

  // A drag that ends where it began leaves no undo step.
  const std::size_t steps = v.host.undo.size();
  v.h.move_to({View::x_of(5000), View::lane_y(0)});
  v.frame();
  v.h.press();
  v.frame();
  v.h.move_to({View::x_of(9000), View::lane_y(0)});
  v.frame();
  v.h.move_to({View::x_of(5000), View::lane_y(0)});
  v.frame();
  v.h.release();
  v.frame();
  EXPECT_EQ(v.host.undo.size(), steps);
}

TEST(AudioDrags, TrimsStopAtNeighboursAndEndsAndKeepTheirShortestLength) {
  View v;
  v.detach({audio_clip_from("a1", 0, 0, 10000), audio_clip_from("a2", 20000, 20000, 30000)});
  v.frame();
  const float y = View::lane_y(0);
  v.drag({View::x_of(10000) - 3, y}, {View::x_of(40000), y});
  EXPECT_DOUBLE_EQ(v.stored("a1").source_end_ms, 20000);  // a2's start
  v.drag({View::x_of(20000) - 3, y}, {1, y});
  EXPECT_DOUBLE_EQ(v.stored("a1").source_end_ms, 50);
  v.drag({View::x_of(30000) - 3, y}, {1220, y});
  EXPECT_DOUBLE_EQ(v.stored("a2").source_end_ms, 60000);  // the recording's end
  v.drag({View::x_of(20000) + 3, y}, {1, y});
  EXPECT_DOUBLE_EQ(v.stored("a2").output_start_ms, 50);  // a1's end
  EXPECT_DOUBLE_EQ(v.stored("a2").source_start_ms, 20000 - 19950);

  // A take keeps 200 ms.
  View t;
  t.host.proj.scenes.front().voice_overs = {take("t1", 0, 5000)};
  t.host.refresh();
  t.frame();
  t.drag({View::x_of(5000) - 4, y}, {1, y});
  EXPECT_DOUBLE_EQ(t.host.scene().voice_overs[0].voiceover_duration_ms, 200);
}

TEST(AudioDrags, TheDefaultMusicClipIsStoredFromTheFirstFrameAndShiftDoesNotSnap) {
  View v;
  v.host.audio = {};
  v.add_music();
  v.frame();
  ASSERT_FALSE(v.host.scene().music_clips());
  v.h.move_to({View::x_of(30000), View::lane_y(0)});
  v.frame();
  v.h.press();
  v.frame();
  v.h.move_to({View::x_of(30000) + 20, View::lane_y(0)});
  v.frame();
  v.frame();
  EXPECT_TRUE(v.host.scene().music_clips());
  v.h.release();
  v.frame();

  // 100 ms (2 points) from a2's start snaps onto it, unless Shift is held.
  for (bool shift : {false, true}) {
    View s;
    s.detach({audio_clip_from("a1", 0, 0, 10000), audio_clip_from("a2", 20000, 20000, 30000)});
    s.frame();
    s.h.set_shift(shift);
    s.drag({View::x_of(5000), View::lane_y(0)}, {View::x_of(25100), View::lane_y(1)});
    EXPECT_NEAR(s.stored("a1").output_start_ms, shift ? 20100 : 20000, 1) << shift;
  }
}

// Menus as bodies, chosen by a click on their rows.
struct Menu {
  Harness h{Vec2{800, 700}};
  AudioHost host{{clip(0, 5000), clip(6000, 9000)}};
  std::function<void(ui::Ui&)> body;
  FrameRecord last;
  const ui::Shape* row(std::string_view label) {
    last = h.frame(body);
    return last.text(label);
  }
  bool enabled(std::string_view label) {
    const ui::Shape* t = row(label);
    EXPECT_NE(t, nullptr) << label;
    return t != nullptr && t->color != ui::active_palette()[ui::Role::text_faint];
  }
  void choose(std::string_view label) {
    const ui::Shape* t = row(label);
    ASSERT_NE(t, nullptr) << label;
    h.click({t->points[0].x + 2, t->points[0].y + 6}, body);
  }
};

TEST(AudioMenus, SplitAtPlayheadIsDisabledAtAnItemsEnd) {
  Menu m;
  m.host.proj.scenes.front().voice_overs = {take("t1", 1000, 2000)};
  m.host.proj.config.audio.background_audio_file_name = "calm.mp3";
  m.host.refresh();
  m.body = applied_menu(
      m.host, [&](ui::Ui& ui, LaneCommands& out) { voice_over_lane_menu(ui, m.host, "t1", 1500, out); });
  m.host.playhead = 3000;
  EXPECT_FALSE(m.enabled("Split at playhead"));
  m.host.playhead = 1000;
  EXPECT_TRUE(m.enabled("Split at playhead"));
  m.choose("Split at playhead");
  EXPECT_EQ(m.host.calls.back(), "split take t1 1000");

  m.body = applied_menu(m.host,
                        [&](ui::Ui& ui, LaneCommands& out) { music_lane_menu(ui, m.host, "music", 0, out); });
  m.host.playhead = 8000;  // the default clip ends with the timeline
  EXPECT_FALSE(m.enabled("Split at playhead"));
  m.host.playhead = 7999;
  EXPECT_TRUE(m.enabled("Split at playhead"));
}

TEST(AudioMenus, MutingTwiceLeavesTwoStepsAndMuteMusicMutesAll) {
  Menu m;
  m.host.proj.scenes.front().voice_overs = {take("t1", 1000, 2000)};
  m.body = applied_menu(
      m.host, [&](ui::Ui& ui, LaneCommands& out) { voice_over_lane_menu(ui, m.host, "t1", 0, out); });
  m.choose("Mute voice-over");
  EXPECT_TRUE(m.host.scene().voice_overs[0].is_disabled);
  m.choose("Unmute voice-over");
  EXPECT_FALSE(m.host.scene().voice_overs[0].is_disabled);
  ASSERT_EQ(m.host.undo.size(), 2u);
  EXPECT_TRUE(m.host.undo[1].scenes.front().voice_overs[0].is_disabled);

  Menu music;
  music.host.proj.config.audio.background_audio_file_name = "calm.mp3";
  project::MusicClip second;
  second.id = "m2";
  second.output_start_ms = 5000;
  second.duration_ms = 3000;
  ASSERT_TRUE(music.host.proj.scenes.front().set_music_clips(std::vector{second}));
  music.body = applied_menu(
      music.host, [&](ui::Ui& ui, LaneCommands& out) { music_lane_menu(ui, music.host, "m2", 0, out); });
  music.choose("Mute music");
  EXPECT_TRUE(music.host.proj.config.audio.mute_background_audio);
  ASSERT_FALSE(music.host.calls.empty());
  EXPECT_EQ(music.host.calls.back(), "reload_preview_audio");
  EXPECT_NE(music.row("Unmute music"), nullptr);
}

TEST(AudioMenus, DetachDeleteEveryClipAndRelink) {
  Menu m;
  m.host.audio = {true, true, project::AudioClipTrack::Microphone};
  bool detached = false;
  m.body = applied_menu(m.host, [&](ui::Ui& ui, LaneCommands& out) {
    audio_section_menu(ui, m.host, m.host.audio, detached, out);
  });
  EXPECT_NE(m.row("Record voice-over at playhead…"), nullptr);
  m.choose("Detach audio from video");
  const auto clips = m.host.scene().audio_clips();
  ASSERT_TRUE(clips);
  EXPECT_EQ(clips->size(), 4u);  // two slices, two channels
  EXPECT_EQ(m.host.status, "Audio detached — split, move and trim it independently");
  EXPECT_EQ(m.host.undo.size(), 1u);

  for (const project::AudioClip& c : *clips) {
    m.body = applied_menu(m.host,
                          [&](ui::Ui& ui, LaneCommands& out) { audio_lane_menu(ui, m.host, c.id, 0, out); });
    m.choose("Delete audio clip");
  }
  ASSERT_TRUE(m.host.scene().audio_clips());
  EXPECT_TRUE(m.host.scene().audio_clips()->empty());
  detached = m.host.scene().audio_clips().has_value();
  m.body = applied_menu(m.host, [&](ui::Ui& ui, LaneCommands& out) {
    audio_section_menu(ui, m.host, m.host.audio, detached, out);
  });
  m.host.sel.audio_clip = "gone";
  m.choose("Relink audio to video");
  EXPECT_FALSE(m.host.scene().audio_clips());
  EXPECT_FALSE(m.host.sel.audio_clip);
}

TEST(AudioMenus, MoveToLayerAboveIsDisabledOnTheTopLane) {
  Menu m;
  ASSERT_TRUE(m.host.proj.scenes.front().set_audio_clips(
      std::vector{audio_clip_from("top", 0, 0, 1000), audio_clip_from("low", 0, 0, 1000, 1)}));
  m.host.proj.scenes.front().voice_overs = {take("t1", 1000, 2000)};
  m.host.refresh();
  m.body = applied_menu(m.host,
                        [&](ui::Ui& ui, LaneCommands& out) { audio_lane_menu(ui, m.host, "top", 0, out); });
  EXPECT_FALSE(m.enabled("Move to layer above"));
  m.body = applied_menu(m.host,
                        [&](ui::Ui& ui, LaneCommands& out) { audio_lane_menu(ui, m.host, "low", 0, out); });
  EXPECT_TRUE(m.enabled("Move to layer above"));
  m.choose("Move to layer above");
  EXPECT_EQ(m.host.calls.back(), "move low -1");
  m.body = applied_menu(
      m.host, [&](ui::Ui& ui, LaneCommands& out) { voice_over_lane_menu(ui, m.host, "t1", 0, out); });
  EXPECT_FALSE(m.enabled("Move to layer above"));
  m.choose("Move to layer below");
  EXPECT_EQ(m.host.calls.back(), "move vo:t1 1");
}

}  // namespace
}  // namespace cw::studio
