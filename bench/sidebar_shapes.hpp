// The sidebar benches' common parts: what one headless frame of a sidebar
// piece paints, the bare frame that paints its texts again as plain labels,
// the editor's session they draw over and the frame run against the bare
// frame. UI thread of the benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/ui.hpp"
#include "window_frames.hpp"

namespace cw::bench {

inline std::vector<ui::Shape> painted_shapes(ui::Vec2 screen, const std::function<void(ui::Ui&)>& draw) {
  ui::Context ctx;
  ui::apply_palette(ctx);
  ui::ShapeLog log;
  ctx.set_shape_log(&log);
  ui::FrameInput input;
  input.screen_size = screen;
  ctx.run_frame(input, draw);
  return std::move(log.shapes);
}

// A painted text, to be painted again as a plain label.
struct Label {
  std::string text;
  float size;
  ui::Color color;
};

inline void add_text(std::vector<Label>& labels, const ui::Shape& s) {
  if (s.kind == ui::ShapeKind::Text) labels.push_back({s.text, s.font_size, s.color});
}

inline std::vector<Label> text_labels(std::span<const ui::Shape> shapes) {
  std::vector<Label> out;
  for (const ui::Shape& s : shapes) add_text(out, s);
  return out;
}

inline void paint_labels(ui::Ui& body, std::span<const Label> labels) {
  for (const Label& l : labels) body.label(l.text, l.size, l.color, ui::Wrap::None);
}

// `body` in a vertical scroll area named `name` over the whole root, as the
// sidebar holds its section.
inline void in_scroll(ui::Ui& root, std::string_view name, ui::FunctionRef<void(ui::Ui&)> body) {
  ui::scroll_area(root, name, ui::ScrollAxis::Vertical, {0, 0}, [&](ui::Ui& b, ui::ScrollView&) { body(b); });
}

// The bare frame of labels only.
inline FrameKind labels_kind(std::span<const Label> labels) {
  return {"labels",
          [labels](ui::Ui& root) { in_scroll(root, "labels", [&](ui::Ui& b) { paint_labels(b, labels); }); }};
}

// A session holding only a project of `scene`, its timeline made of the
// scene's slices over sources of `duration_ms`.
inline std::unique_ptr<session::ProjectSession> session_of(project::Scene scene, double duration_ms = 0) {
  auto session = std::make_unique<session::ProjectSession>();
  session->package.project.scenes.push_back(std::move(scene));
  session->timeline = engine::Timeline(session->package.project.scenes.front().slices);
  session->sources.duration_ms = duration_ms;
  return session;
}

// The scene "scene" of one clip "clip" of the first `ms` of the recording.
inline project::Scene one_clip_scene(double ms) {
  project::Scene scene;
  scene.id = "scene";
  project::Slice s;
  s.id = "clip";
  s.source_end_ms = ms;
  scene.slices.push_back(s);
  return scene;
}

// Frames of `kinds` (the first is the baseline) in a window of `size` with
// the palette set, in the benchmark's loop.
inline void run_palette_frames(benchmark::State& state, ui::Vec2 size, const std::vector<FrameKind>& kinds) {
  FrameRun run;
  run.size = size;
  run.setup = [](ui::Context& ctx) { ui::apply_palette(ctx); };
  for (auto _ : state) bench_frames(state, run, kinds);
}

}  // namespace cw::bench
