// The editing commands on a large project (300 clips, 1,000 detached audio
// clips, 500 titles): Split, Delete, a lane move and a format change, each
// against what every command costs at least, an undo snapshot of a copy
// plus after_edit on the same project (target ≤ 1.3×). And one frame of
// the Presets menu over 20 packages against reading the 20 packages alone
// (target ≤ 1.2×).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cw/edits/output_format.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/presets.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/presets_menu.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using cw::studio::Editor;

// Over source_ms this gives clips of 70 ms each: clip 150 runs from 10,500 to 10,570 ms.
constexpr int clip_count = 300;
// Spread as 100 clips on each of ten layers, 0 to 9, with starts 210 ms apart; at 150 ms long,
// neighbours on a layer leave a gap of 60 ms.
constexpr int audio_count = 1000;
constexpr int title_count = 500;
constexpr double source_ms = 21000;

// The order of the members matters: base comes first, so its folder and GPU device are there
// before the editor opens on them and go only after the editor has been destroyed.
struct Fixture {
  cw::bench::EditorBenchFixture base{"cw-editor-commands"};
  std::unique_ptr<Editor> editor;
  cw::project::Project large;

  Fixture() {
    auto session = cw::session::open_project_package(base.package, base.gpu.device, base.gpu.queue);
    if (!session) std::abort();
    cw::studio::EditorOptions options;
    options.audio.open_output = false;
    editor = Editor::open(base.package, std::move(*session), base.gpu.device, base.gpu.queue, options);
    if (!editor) std::abort();
    // A copy of the opened project, so everything but the clips, audio and titles set below stays
    // as the package has it.
    large = editor->project();
    cw::project::Scene& scene = large.scenes.front();
    scene.slices.clear();
    // One clip's end and the next one's start come from the same expression, so the clips meet
    // exactly, with no gap or overlap from rounding.
    for (int i = 0; i < clip_count; ++i) {
      cw::project::Slice s;
      s.id = "clip-" + std::to_string(i);
      s.source_start_ms = source_ms * i / clip_count;
      s.source_end_ms = source_ms * (i + 1) / clip_count;
      scene.slices.push_back(s);
    }
    std::vector<cw::project::AudioClip> clips;
    for (int i = 0; i < audio_count; ++i) {
      cw::project::AudioClip c;
      c.id = "audio-" + std::to_string(i);
      c.output_start_ms = source_ms * (i % 100) / 100;
      c.source_start_ms = c.output_start_ms;
      c.source_end_ms = c.source_start_ms + 150;
      c.layer = static_cast<std::uint32_t>(i / 100);
      clips.push_back(c);
    }
    if (!scene.set_audio_clips(clips)) std::abort();
    // The titles go into this local value and reach the scene only through set_tracks, in one call
    // for all 500 instead of one for each.
    auto tracks = scene.tracks();
    for (int i = 0; i < title_count; ++i)
      cw::project::add_clip_to_tracks(
          tracks, cw::project::new_title_clip(source_ms * i / title_count, 500, "Title " + std::to_string(i)));
    if (!scene.set_tracks(tracks)) std::abort();
    restore();
  }
  // Puts the editor back to the same start before each timed command. Without it a Delete would
  // find a smaller project every time, and the undo steps of earlier iterations would pile up. The
  // playhead lands at 10,510 ms, 10 ms inside clip 150, so Split has a clip to cut and does not
  // fall on a boundary.
  void restore() {
    editor->project() = large;
    editor->after_edit(0);
    editor->doc.history.undo.clear();
    editor->selection = {};
    editor->playhead_ms = source_ms / 2 + 10;
  }
};

// Built on the first call and shared by all benchmarks here, so a command must not count on what
// an earlier one left behind.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Only the command itself is timed: restore() copies the whole large project, which would
// otherwise hide the differences between the commands.
template <class Command>
void run(benchmark::State& state, Command&& command) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.restore();
    state.ResumeTiming();
    command(*f.editor);
  }
}

// The common denominator of the four command ratios in main. It changes nothing in the project.
void BM_SnapshotAndAfterEdit(benchmark::State& state) {
  run(state, [](Editor& e) {
    e.push_undo(e.project());
    e.after_edit(1);
  });
}
void BM_Split(benchmark::State& state) {
  run(state, [](Editor& e) { e.split_at_playhead(1); });
}
void BM_Delete(benchmark::State& state) {
  run(state, [](Editor& e) {
    // Set within the timed part because restore() clears the selection; it is an index, here the
    // middle clip, 150.
    e.selection.clip = clip_count / 2;
    e.delete_selection(1);
  });
}
void BM_LayerMove(benchmark::State& state) {
  // The id must be one the fixture makes: number 450 sits on layer 4 and starts at 10,500 ms.
  run(state, [](Editor& e) { e.move_clip_to_layer("audio-450", 1, 1); });
}
void BM_FormatChange(benchmark::State& state) {
  // Building the edit from the document is timed together with applying it.
  run(state, [](Editor& e) { e.apply(cw::edits::set_output_format(e.doc, 1), 1); });
}
BENCHMARK(BM_SnapshotAndAfterEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatChange)->Unit(benchmark::kMillisecond);

// ---- the Presets menu

constexpr int preset_count = 20;

struct PresetsFixture {
  fs::path presets;
  PresetsFixture() {
    Fixture& f = fixture();
    // Both variables change before presets_dir() is asked, so a lookup through HOME lands in the
    // temporary folder and an inherited XDG_DOCUMENTS_DIR cannot lead to the user's own documents.
    const fs::path home = f.base.dir / "home";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    presets = *cw::project::presets_dir();
    for (int i = 0; i < preset_count; ++i)
      if (!cw::project::save_preset(presets, f.large.config, f.base.package, "Look " + std::to_string(i)))
        std::abort();
  }
};

// Its constructor calls fixture(), so the editor's fixture is complete first and, as a function
// static, is destroyed after this one.
PresetsFixture& presets_fixture() {
  static PresetsFixture p;
  return p;
}

void BM_PresetsMenuFrame(benchmark::State& state) {
  // Called for its effect alone: the 20 presets must be on disk before the menu is drawn.
  presets_fixture();
  Editor& e = *fixture().editor;
  cw::ui::testing::Harness harness({1440, 900});
  const auto draw = [&](cw::ui::Ui& root) {
    root.child({{20, 20}, {320, 880}}, cw::ui::Layout::top_down(),
               [&](cw::ui::Ui& menu) { cw::studio::presets_menu(e, menu); });
  };
  // One frame ahead of the loop keeps the first frame's set-up work out of the times.
  harness.frame(draw);
  for (auto _ : state) harness.frame(draw);
}
void BM_ReadPresetPackages(benchmark::State& state) {
  const fs::path folder = presets_fixture().presets;
  // The paths are gathered before timing, so the loop measures reading the packages and not
  // walking the folder. One iteration reads all 20, to match one frame of the menu.
  std::vector<fs::path> packages;
  for (const auto& entry : fs::directory_iterator(folder)) packages.push_back(entry.path());
  for (auto _ : state)
    for (const fs::path& p : packages) benchmark::DoNotOptimize(cw::project::read_preset_package(p));
}
BENCHMARK(BM_PresetsMenuFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPresetPackages)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Each entry is a label, the numerator and the denominator. The last two are benchmark names as
  // text, so renaming a function above means changing them here as well.
  cw::bench::RatioReporter reporter({
      {"split / snapshot + after_edit (target <= 1.3)", "BM_Split", "BM_SnapshotAndAfterEdit"},
      {"delete / snapshot + after_edit (target <= 1.3)", "BM_Delete", "BM_SnapshotAndAfterEdit"},
      {"layer move / snapshot + after_edit (target <= 1.3)", "BM_LayerMove", "BM_SnapshotAndAfterEdit"},
      {"format change / snapshot + after_edit (target <= 1.3)", "BM_FormatChange", "BM_SnapshotAndAfterEdit"},
      {"presets menu frame / 20 package reads (target <= 1.2)", "BM_PresetsMenuFrame", "BM_ReadPresetPackages"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
