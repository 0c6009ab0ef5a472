// The lane tests' host and widget: the test host with the editor's chapter
// and mask commands recorded as calls and its seeks counted, and the widget
// in a harness at a fixed scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cw/ui/harness.hpp"
#include "editor/layers.hpp"
#include "timeline/timeline.hpp"
#include "timeline_fixture.hpp"

namespace cw::studio::testing {

using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

inline constexpr float kWidth = 1224;
inline constexpr float kHeight = 400;

// The test host with the editor's chapter and mask commands as calls, and
// a count of seeks.
struct LaneHost : TestHost {
  using TestHost::TestHost;
  int seeks = 0;
  engine::InputLog log;
  void set_playhead_ms(double ms) override {
    ++seeks;
    TestHost::set_playhead_ms(ms);
  }
  void add_chapter_at(double t) override {
    calls.push_back("add_chapter_at " + std::to_string(std::lround(t)));
  }
  void remove_chapter(std::string_view id) override { calls.push_back("remove_chapter " + std::string(id)); }
  void add_blur_mask() override { calls.push_back("add_blur_mask " + std::to_string(std::lround(playhead))); }
  const engine::InputLog* input_log() const override { return &log; }

  // The layer gesture, begun by the editor's rule and run by the widget's
  // over the project's tracks.
  std::optional<LayerGesture> gesture;
  edits::Gesture gesture_step;
  void start_layer_gesture(const project::Clip& clip, DragMode kind, double grab_offset_ms) override {
    const LayerDrag d =
        begin_layer_drag(proj.scenes, proj.scenes.front().media(), clip, kind, grab_offset_ms, segments());
    gesture = LayerGesture{d.clip, d.media_duration_ms, d.members, d.grab_offset_ms, d.kind};
    gesture_step.press(doc);
  }
  bool step_layer_gesture(std::optional<double> t, bool held) override {
    if (!gesture) return false;
    if (!held) {
      apply(gesture_step.release(doc));
      gesture.reset();
      return false;
    }
    std::vector<project::Track> tracks = proj.scenes.front().tracks();
    if (t && apply_layer_gesture(tracks, *gesture, *t, segments()) &&
        proj.scenes.front().set_tracks(std::move(tracks)))
      live_edit();
    return true;
  }
};

struct Lanes {
  Harness h{Vec2{kWidth, kHeight}};
  TimelineState st;
  LaneHost host;
  explicit Lanes(std::vector<project::Slice> slices, float px_per_second = 100, float height = kHeight)
      : h(Vec2{kWidth, height}), host(std::move(slices)) {
    st.px_per_second = px_per_second;
    st.scroll_x = 0;
  }
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) { timeline_view(ui, st, host); };
  }
  FrameRecord frame() { return h.frame(draw()); }
  LaneGeometry geometry() const { return {0, st.px_per_second, st.scroll_x}; }
  float x_of(double t) const { return timeline_ms_to_lane_x(geometry(), st.axis, t); }
  project::Scene& scene() { return host.proj.scenes.front(); }
  void changed() {
    host.refresh();
    frame();
  }
  void double_click(Vec2 at) {
    h.double_click(at, draw());
    frame();
  }
};

inline project::Zoom zoom(std::string id, double start, double end, double level = 2) {
  project::Zoom z;
  z.id = std::move(id);
  z.zoom = level;
  z.type = "follow-click-groups";
  z.source_start_ms = start;
  z.source_end_ms = end;
  return z;
}
inline project::Mask mask(std::string id, double start, double end, std::string type = "sensitive-data") {
  project::Mask m;
  m.id = std::move(id);
  m.type = std::move(type);
  m.source_start_ms = start;
  m.source_end_ms = end;
  return m;
}

// The shapes the frame logged, each as its kind, text, first point and colour.
inline std::vector<std::string> shape_texts(const FrameRecord& f) {
  std::vector<std::string> out;
  for (const ui::Shape& s : f.shapes)
    out.push_back(std::to_string(static_cast<int>(s.kind)) + " " + s.text + " " +
                  std::to_string(s.points.size()) + " " +
                  std::to_string(s.points.empty() ? 0.0f : s.points[0].x) + " " + std::to_string(s.color.r) +
                  " " + std::to_string(s.color.a));
  return out;
}

}  // namespace cw::studio::testing
