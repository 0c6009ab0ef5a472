// The sidebar's cost per frame with an audio clip selected above the
// Chapters section of 40 chapters, against a bare frame of the same window
// painting the same texts as plain labels: whole frames in a real window
// (render and swap included; run under scripts/test-services), 2,000 of
// each kind interleaved, and the same frames headless.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/sidebar_body.hpp"
#include "sidebar_shapes.hpp"
#include "window_frames.hpp"

namespace {

using namespace cw;

constexpr ui::Vec2 window_size{430, 900};

// An editor over a session holding only the project: 40 one-second clips,
// a chapter on each and a detached microphone clip, selected.
struct Sidebar {
  studio::Editor editor;
  Sidebar() {
    editor.session = std::make_unique<session::ProjectSession>();
    session::ProjectSession& session = *editor.session;
    project::Scene scene;
    scene.id = "scene";
    std::vector<project::Chapter> chapters;
    for (int i = 0; i < 40; ++i) {
      project::Slice s;
      s.id = "clip" + std::to_string(i);
      s.source_start_ms = 1000.0 * i;
      s.source_end_ms = 1000.0 * (i + 1);
      scene.slices.push_back(s);
      chapters.push_back({"chapter" + std::to_string(i),
                          "Chapter " + std::to_string(i),
                          1000.0 * i + 200,
                          std::nullopt,
                          {}});
    }
    (void)scene.set_chapters(std::move(chapters));
    project::AudioClip clip;
    clip.id = "audio";
    clip.source_end_ms = 30000;
    (void)scene.set_audio_clips(std::vector{clip});
    session.package.project.scenes.push_back(std::move(scene));
    session.timeline = engine::Timeline(session.package.project.scenes.front().slices);
    session.sources.duration_ms = 40000;
    editor.selection.audio_clip = "audio";
    editor.section = studio::SidebarSection::chapters;
  }
  void draw(ui::Ui& root) {
    ui::scroll_area(
        root, "sidebar-section", ui::ScrollAxis::Vertical, {0, 0},
        [&](ui::Ui& body, ui::ScrollView&) { studio::sidebar_body(editor, editor.section, body); });
  }
};

struct Label {
  std::string text;
  float size;
  ui::Color color;
};

// The texts one headless frame of the sidebar paints.
std::vector<Label> painted_texts(Sidebar& sidebar) {
  std::vector<Label> out;
  for (const ui::Shape& s : bench::painted_shapes(window_size, [&](ui::Ui& root) { sidebar.draw(root); }))
    if (s.kind == ui::ShapeKind::Text) out.push_back({s.text, s.font_size, s.color});
  return out;
}

void BM_SidebarFrames(benchmark::State& state) {
  Sidebar sidebar;
  const std::vector<Label> texts = painted_texts(sidebar);
  state.counters["texts"] = static_cast<double>(texts.size());
  bench::FrameRun run;
  run.size = window_size;
  run.setup = [](ui::Context& ctx) { ui::apply_palette(ctx); };
  const std::vector<bench::FrameKind> kinds{{"labels",
                                             [&](ui::Ui& root) {
                                               ui::scroll_area(root, "labels", ui::ScrollAxis::Vertical,
                                                               {0, 0}, [&](ui::Ui& body, ui::ScrollView&) {
                                                                 for (const Label& l : texts)
                                                                   body.label(l.text, l.size, l.color,
                                                                              ui::Wrap::None);
                                                               });
                                             }},
                                            {"sidebar", [&](ui::Ui& root) { sidebar.draw(root); }}};
  for (auto _ : state) bench::bench_frames(state, run, kinds);
}
BENCHMARK(BM_SidebarFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
