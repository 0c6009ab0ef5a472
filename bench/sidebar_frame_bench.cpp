// The sidebar's cost per frame with an audio clip selected above the
// Chapters section of 40 chapters, against a bare frame of the same window
// painting the same texts as plain labels: whole frames in a real window
// (render and swap included; run under scripts/test-services), 2,000 of
// each kind interleaved, and the same frames headless.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/sidebar_body.hpp"
#include "sidebar_shapes.hpp"

namespace {

using namespace cw;

constexpr ui::Vec2 window_size{430, 900};

// An editor over a session holding only the project: 40 one-second clips,
// a chapter on each and a detached microphone clip, selected.
struct Sidebar {
  studio::Editor editor;
  Sidebar() {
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
    editor.session = bench::session_of(std::move(scene), 40000);
    editor.selection.audio_clip = "audio";
    editor.section = studio::SidebarSection::chapters;
  }
  void draw(ui::Ui& root) {
    bench::in_scroll(root, "sidebar-section",
                     [&](ui::Ui& body) { studio::sidebar_body(editor, editor.section, body); });
  }
};

void BM_SidebarFrames(benchmark::State& state) {
  Sidebar sidebar;
  const auto draw = [&](ui::Ui& root) { sidebar.draw(root); };
  const std::vector<bench::Label> texts = bench::text_labels(bench::painted_shapes(window_size, draw));
  state.counters["texts"] = static_cast<double>(texts.size());
  bench::run_palette_frames(state, window_size, {bench::labels_kind(texts), {"sidebar", draw}});
}
BENCHMARK(BM_SidebarFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
