// The overlay layers' editor pieces on the compose bench's 1080p30 package:
//   preview + inspector: the preview's layer handles over 30 drawn titles
//     (one selected) and that title's inspector, against a bare harness
//     frame painting the same rectangles and texts (target: p50 ≤ 2×);
//   group drag: one frame of dragging a 10-member group on the preview,
//     against one ProjectSession::refresh of the same project (target ≤ 1.3×).
// Headless toolkit frames: the CPU part of a frame; the preview image is
// rendered once up front and not again inside the timed frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "cw/project/overlay_tracks.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/text.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/layers_preview.hpp"
#include "editor_screen/preview.hpp"
#include "frame_percentiles.hpp"
#include "sidebar/layer_inspector.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 1000;
const cw::ui::Vec2 kWindow{1440, 900};
const cw::ui::Rect kImage{{16, 90}, {16 + 960, 90 + 540}};

struct Fixture : cw::bench::EditorBenchFixture {
  Fixture() : EditorBenchFixture("cw-layers-bench") {}
};

double us_since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// `count` titles over the whole recording on a grid, the first `grouped` in one group.
std::unique_ptr<cw::studio::Editor> editor_with_titles(Fixture& f, int count, int grouped) {
  auto session = cw::session::open_project_package(f.package, f.gpu.device, f.gpu.queue);
  if (!session) std::abort();
  cw::studio::EditorOptions options;
  options.audio.open_output = false;
  auto e =
      cw::studio::Editor::open(f.package, std::move(*session), f.gpu.device, f.gpu.queue, std::move(options));
  std::vector<cw::project::Track> tracks;
  for (int i = 0; i < count; ++i) {
    cw::project::Clip c;
    c.id = "title-" + std::to_string(i);
    c.source_end_ms = 10'000;
    c.text = cw::project::TextStyle{};
    c.text->content = "Title " + std::to_string(i);
    c.text->size_ratio = 0.03;
    c.text->position01 = {0.1 + 0.16 * (i % 6), 0.1 + 0.16 * (i / 6)};
    if (i < grouped) c.extras.insert("cwGroup", cw::json::Value("g"));
    cw::project::add_clip_to_tracks(tracks, std::move(c));
  }
  if (!e->project().scenes.front().set_tracks(std::move(tracks))) std::abort();
  e->after_edit(0);
  cw::studio::render_preview(*e, 0);
  if (e->session->media_cache.layer_bounds.size() != static_cast<std::size_t>(count)) std::abort();
  e->select_layer("title-0");
  return e;
}

void BM_LayersPreviewAndInspector(benchmark::State& state) {
  static Fixture f;
  auto e = editor_with_titles(f, 30, 0);
  cw::ui::testing::Harness ours{kWindow}, bare{kWindow};
  auto draw = [&](cw::ui::Ui& root) {
    cw::studio::layers_preview_interaction(*e, root, kImage);
    root.child(cw::ui::Rect{{1010, 60}, {1420, 880}}, cw::ui::Layout::top_down(),
               [&](cw::ui::Ui& side) { cw::studio::layer_inspector(*e, side); });
  };
  ours.move_to(kImage.center());
  ours.frame(draw);
  // The bare frame paints what ours painted: its outlines, fills and texts.
  const cw::ui::testing::FrameRecord shown = ours.frame(draw);
  auto paint = [&](cw::ui::Ui& root) {
    const cw::ui::Painter p = root.painter();
    for (const cw::ui::Shape& s : shown.shapes) {
      if (s.kind == cw::ui::ShapeKind::RectStroke)
        p.rect_stroke({s.points[0], s.points[1]}, s.radius, cw::ui::Stroke{s.stroke_width, s.color});
      else if (s.kind == cw::ui::ShapeKind::RectFilled)
        p.rect_filled({s.points[0], s.points[1]}, s.radius, s.color);
      else if (s.kind == cw::ui::ShapeKind::Text)
        p.text(s.points[0], root.ctx().layout(s.text, s.font_size), s.color);
    }
  };
  bare.frame(paint);
  std::vector<double> mine, plain;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      ours.advance(1.0 / 60);
      bare.advance(1.0 / 60);
      auto t = Clock::now();
      ours.frame(draw);
      mine.push_back(us_since(t));
      t = Clock::now();
      bare.frame(paint);
      plain.push_back(us_since(t));
    }
  }
  cw::bench::frame_counters(state, plain, mine, "layers");
}
BENCHMARK(BM_LayersPreviewAndInspector)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LayersGroupDragFrame(benchmark::State& state) {
  static Fixture f;
  auto e = editor_with_titles(f, 30, 10);
  cw::ui::testing::Harness h{kWindow};
  auto draw = [&](cw::ui::Ui& root) { cw::studio::layers_preview_interaction(*e, root, kImage); };
  const cw::project::Rect r = e->session->media_cache.layer_bounds.at("title-0");
  const double s = kImage.width() / e->preview_size.first;
  const cw::ui::Vec2 grab{static_cast<float>(kImage.min.x + (r.x + r.width / 2) * s),
                          static_cast<float>(kImage.min.y + (r.y + r.height / 2) * s)};
  h.move_to(grab);
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move_to({grab.x + 20, grab.y});
  h.frame(draw);
  if (!e->preview_layer_drag || e->preview_layer_drag->members.size() != 9) std::abort();
  std::vector<double> drag, refresh;
  float wiggle = 1;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      wiggle = -wiggle;
      h.move_to({grab.x + 20 + wiggle, grab.y});
      h.advance(1.0 / 60);
      auto t = Clock::now();
      h.frame(draw);
      drag.push_back(us_since(t));
      t = Clock::now();
      e->session->refresh();
      refresh.push_back(us_since(t));
    }
  }
  h.release();
  h.frame(draw);
  cw::bench::frame_counters(state, refresh, drag, "group_drag");
}
BENCHMARK(BM_LayersGroupDragFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
