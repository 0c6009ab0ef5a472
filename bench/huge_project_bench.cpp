// A project of 100,000 slices against one of 100, on the compose bench's
// 1080p30 package, in the same run: the resident memory the editor takes per
// slice (opening the package, the editor and 60 idle frames; then 100 edits'
// undo steps), the editor's idle frame (median CPU and wall time) and the
// save of project.json, the threads' CPU while no frame is drawn and an
// edit's time to disk in window time. The package has a microphone, so
// the sound lane and the preview's sound are of the run. Memory per slice
// is the large project's growth over the small one's, per slice more. Targets: the idle frame bounded by the
// window, not the slice count (large ÷ small ≤ 2 once the clips are narrower
// than a pixel); undo memory bounded. The small project runs first:
// resident memory seldom shrinks, and it runs twice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cw/edits/clips.hpp"
#include "cw/project/store.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/harness.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/editor_frame.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kIdleFrames = 60;

struct Fixture : cw::bench::EditorBenchFixture {
  Fixture() : EditorBenchFixture("cw-huge-project-bench", true, true) {}
  // The package copied with `slices` slices over the recording's 21 s.
  fs::path with_slices(int slices) {
    const fs::path copy = dir / ("Slices " + std::to_string(slices) + ".clipwright");
    if (fs::exists(copy)) return copy;
    fs::copy(package, copy, fs::copy_options::recursive);
    auto p = cw::project::load_project_folder(copy);
    if (!p) std::abort();
    auto& scene = p->project.scenes.front();
    const cw::project::Slice model = scene.slices.front();
    scene.slices.clear();
    scene.slices.reserve(static_cast<std::size_t>(slices));
    for (int i = 0; i < slices; ++i) {
      cw::project::Slice s = model;
      s.id = "s" + std::to_string(i);
      s.source_start_ms = 21000.0 * i / slices;
      s.source_end_ms = 21000.0 * (i + 1) / slices;
      scene.slices.push_back(std::move(s));
    }
    if (!cw::project::save_project(*p)) std::abort();
    return copy;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double open_bytes = 0;
  double undo_bytes = 0;
  double bytes_per_slice = 0;
  double frame_cpu_ms = 0;
  double frame_wall_ms = 0;
  double save_ms = 0;
  double idle_cores = 0;       // process CPU over wall time with no frame drawn
  double repaint_after_s = 0;  // the soonest repaint the idle frames asked for
  double edit_ms = 0;          // one command with its bookkeeping
  double edit_to_disk_ms = 0;  // the command to project.json written
};
std::map<int, Figures> figures;

void BM_HugeProject(benchmark::State& state) {
  const int slices = static_cast<int>(state.range(0));
  Fixture& f = fixture();
  const fs::path folder = f.with_slices(slices);
  Figures out;
  for (auto _ : state) {
    const std::size_t before = resident_bytes();
    auto session = cw::session::open_project_package(folder, f.gpu.device, f.gpu.queue);
    if (!session) std::abort();
    cw::studio::EditorOptions options;
    auto e =
        cw::studio::Editor::open(folder, std::move(*session), f.gpu.device, f.gpu.queue, std::move(options));
    cw::ui::testing::Harness harness{{1440, 900}};
    cw::ui::WindowFrame window;
    auto frame = [&] { return harness.frame([&](cw::ui::Ui& root) { e->update(root, window); }); };
    for (int i = 0; i < 5; ++i) frame();  // the first frames open the decoders and bake the fonts
    // The microphone's sound is decoded for the preview on a thread.
    if (e->preview_audio) (void)e->preview_audio->wait_idle(std::chrono::seconds(60));
    std::vector<double> cpu, wall;
    double soonest = 1e9;
    for (int i = 0; i < kIdleFrames; ++i) {
      harness.advance(1.0 / 60);
      const double c = cpu_ms();
      const auto w = Clock::now();
      const auto record = frame();
      cpu.push_back(cpu_ms() - c);
      wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w).count());
      if (i >= kIdleFrames / 2 && record.output.repaint_after)
        soonest = std::min(soonest, *record.output.repaint_after);
    }
    out.repaint_after_s = soonest;
    // The threads' work while the window draws nothing.
    {
      const double c = cpu_ms();
      const auto w = Clock::now();
      ::usleep(2'000'000);
      out.idle_cores = (cpu_ms() - c) / std::chrono::duration<double, std::milli>(Clock::now() - w).count();
    }
    const std::size_t opened = resident_bytes();
    out.open_bytes = static_cast<double>(opened > before ? opened - before : 0);
    out.bytes_per_slice = out.open_bytes / slices;
    // 100 edits' undo steps, each the snapshot an edit command takes.
    for (int i = 0; i < 100; ++i) {
      e->snapshot_undo();
      e->project().name = "Edit " + std::to_string(i);
    }
    const std::size_t edited = resident_bytes();
    out.undo_bytes = static_cast<double>(edited > opened ? edited - opened : 0);
    // One edit, then frames as a window would draw them (each one at least
    // a 60th of a second after the last, or as long as the last one took)
    // until the autosave has written it: the window's time it took.
    {
      const double edited_at = harness.time();
      const auto start = Clock::now();
      e->apply(cw::edits::set_cut_transition(e->doc, "fade", 0), harness.time());
      out.edit_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      double step = out.edit_ms / 1000;
      for (int i = 0; i < 100'000 && e->dirty; ++i) {
        harness.advance(std::max(step, 1.0 / 60));
        const auto w = Clock::now();
        frame();
        step = std::chrono::duration<double>(Clock::now() - w).count();
      }
      out.edit_to_disk_ms = (harness.time() - edited_at + step) * 1000;
    }
    out.frame_cpu_ms = median(cpu);
    out.frame_wall_ms = median(wall);
    const auto s = Clock::now();
    if (!cw::project::save_project(e->session->package)) std::abort();
    out.save_ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
  }
  state.counters["bytes_per_slice"] = out.bytes_per_slice;
  state.counters["undo_MB"] = out.undo_bytes / 1e6;
  state.counters["frame_cpu_ms"] = out.frame_cpu_ms;
  state.counters["frame_wall_ms"] = out.frame_wall_ms;
  state.counters["save_ms"] = out.save_ms;
  state.counters["idle_cores"] = out.idle_cores;
  state.counters["idle_repaint_s"] = out.repaint_after_s;
  state.counters["edit_ms"] = out.edit_ms;
  state.counters["edit_to_disk_ms"] = out.edit_to_disk_ms;
  figures[slices] = out;
}
// The first run of the small project warms the process (fonts, decoders,
// GL state), so the second one is the baseline.
BENCHMARK(BM_HugeProject)
    ->Arg(100)
    ->Arg(100)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (figures.count(100) && figures.count(100'000)) {
    const Figures& s = figures[100];
    const Figures& l = figures[100'000];
    std::printf(
        "resident after open and 60 frames: 100 slices %.1f MB, 100,000 slices %.1f MB; "
        "%.0f bytes per slice more\n",
        s.open_bytes / 1e6, l.open_bytes / 1e6, (l.open_bytes - s.open_bytes) / (100'000 - 100));
    std::printf("resident added by 100 undo steps: 100 slices %.1f MB, 100,000 slices %.1f MB\n",
                s.undo_bytes / 1e6, l.undo_bytes / 1e6);
    std::printf(
        "idle frame, median: 100 slices %.3f ms CPU (%.3f ms wall), 100,000 slices %.3f ms CPU (%.3f ms "
        "wall); "
        "large / small %.2f (target <= 2)\n",
        s.frame_cpu_ms, s.frame_wall_ms, l.frame_cpu_ms, l.frame_wall_ms,
        s.frame_cpu_ms > 0 ? l.frame_cpu_ms / s.frame_cpu_ms : 0);
    std::printf("save of project.json: 100 slices %.1f ms, 100,000 slices %.1f ms\n", s.save_ms, l.save_ms);
    std::printf("cores busy with no frame drawn: 100 slices %.2f, 100,000 slices %.2f\n", s.idle_cores,
                l.idle_cores);
    std::printf("one edit: 100 slices %.1f ms, 100,000 slices %.1f ms; on disk after %.0f ms and %.0f ms\n",
                s.edit_ms, l.edit_ms, s.edit_to_disk_ms, l.edit_to_disk_ms);
  }
  benchmark::Shutdown();
  return 0;
}
