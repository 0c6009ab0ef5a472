// The export in the real program, from outside: clipwright started on the
// one-minute 1080p30 package (export_package.hpp) on the X server of
// DISPLAY, its editor left at rest, then the top bar's Export and the
// export window's Export pressed with real X input (the window's own
// settings: H.264, 60 fps, 1080 high, quality 0.75). The resident sizes
// of the program and of every process below it, and the program's threads,
// are read from /proc every 0.1 s from the press until the video is in
// place, and again 5 s after (the result view open).
//
// Baseline: the editor at rest before the press, in the same run. Targets:
// no process above 512 MB, the program's rise over its rest at most
// 150 MB, and 5 s after the export the program within 20 MB of its rest.
// Arguments: the CPUs the program is started on (`taskset -c 0-N`; 0 for
// all). CW_BENCH_PROGRAM names another build of the program to measure (the
// figures before a change). Run it under scripts/test-services.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/ui/palette.hpp"
#include "export_package.hpp"
#include "x11_look.hpp"

namespace {

namespace fs = std::filesystem;
namespace look = cw::studio::x11_look;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kEditorW = 1440, kEditorH = 900;

struct Home {
  fs::path dir;
  fs::path package;
  Home() {
    std::string tmpl = (fs::temp_directory_path() / "cw-export-program-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    fs::create_directories(dir / "home");
    package = cw::bench::make_export_package(dir);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Home& home() {
  static Home h;
  return h;
}

// A process's resident size in kB and its threads (0, 0 once it is gone).
struct ProcSample {
  long rss_kb = 0;
  long threads = 0;
};
ProcSample sample(pid_t pid) {
  ProcSample s;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) s.rss_kb = std::stol(line.substr(6));
    if (line.starts_with("Threads:")) s.threads = std::stol(line.substr(8));
  }
  return s;
}

// Every process below `pid` (children, theirs, …).
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child; list >> child;) {
      out.push_back(child);
      for (pid_t below : descendants(child)) out.push_back(below);
    }
  }
  return out;
}

// The export window's primary button, in the accent.
std::optional<look::Geometry> export_button(const look::Geometry& card) {
  const cw::ui::Color accent =
      cw::ui::builtin_palette(cw::ui::BuiltinPalette::ClipwrightDark)[cw::ui::Role::accent];
  return look::lowest_button_of_colour(card, accent.r, accent.g, accent.b);
}

void click_at(int x, int y) {
  look::tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(100ms);  // the pointer rests before the press
  look::tool("xdotool", {"click", "1"});
}

struct Figures {
  double rest_mb = 0, peak_mb = 0, child_mb = 0, after_mb = 0, seconds = 0;
  long rest_threads = 0, peak_threads = 0, after_threads = 0;
};

// One export in a program of its own; a failure's text, or none.
std::optional<std::string> export_once(int cpus, Figures& fig) {
  Home& h = home();
  const fs::path output = h.dir / "program-export.mp4";
  std::error_code ec;
  fs::remove(output, ec);
  ::setenv("CW_EXPORT_OUT", output.c_str(), 1);
  // Another build of the program (an older one, for its figures) when asked.
  const char* other = std::getenv("CW_BENCH_PROGRAM");
  const std::string program = other != nullptr ? other : CW_PROGRAM;
  cw::Command c;
  if (cpus > 0) {
    c = cw::Command("/usr/bin/taskset", {"-c", "0-" + std::to_string(cpus - 1), program, h.package.string()});
  } else {
    c = cw::Command(program, {h.package.string()});
  }
  c.stdout_mode = cw::Stdio::Null;
  c.stderr_mode = cw::Stdio::Null;
  auto proc = cw::Process::start(c);
  if (!proc) return "the program did not start";
  struct Kill {
    cw::Process& p;
    ~Kill() {
      p.kill();
      (void)p.wait();
    }
  } kill{*proc};
  const pid_t pid = proc->pid();
  auto window = look::program_window_of_size(kEditorW, kEditorH);
  if (!window) return "no editor window";
  const look::Geometry g = window->second;
  // The editor at rest: its first pictures drawn and its sound decoded.
  std::this_thread::sleep_for(5s);
  const ProcSample rest = sample(pid);
  fig.rest_mb = rest.rss_kb / 1024.0;
  fig.rest_threads = rest.threads;

  // The top bar's Export (36 × 32 at 12 from the top, left of the sidebar
  // toggle), then the window's own Export button once it has kept its place.
  click_at(g.x + kEditorW - 16 - 30 - 8 - 6 - 18, g.y + 12 + 16);
  const look::Geometry card{g.x + kEditorW / 2 - 242, g.y + 40, 484, kEditorH - 80};
  std::optional<look::Geometry> button, before;
  if (!look::eventually(
          [&] {
            before = std::exchange(button, export_button(card));
            return button && before && button->x == before->x && button->y == before->y;
          },
          30s))
    return "no Export button in the export window";
  click_at(button->x + button->w / 2, button->y + button->h / 2);

  const auto start = Clock::now();
  long peak_kb = rest.rss_kb, child_kb = 0, peak_threads = rest.threads;
  while (!fs::exists(output)) {
    if (Clock::now() - start > 1800s) {
      look::tool("import",
                 {"-window", "root", (fs::temp_directory_path() / "export_program_failed.png").string()});
      std::uintmax_t written = 0;
      for (const auto& entry : fs::directory_iterator(h.dir))
        if (entry.path().filename().string().starts_with(".cw-")) written += entry.file_size();
      return fmt::format("the export did not end in 30 minutes ({} bytes written)", written);
    }
    const ProcSample now = sample(pid);
    if (now.rss_kb == 0) return "the program ended";
    peak_kb = std::max(peak_kb, now.rss_kb);
    peak_threads = std::max(peak_threads, now.threads);
    for (pid_t child : descendants(pid)) child_kb = std::max(child_kb, sample(child).rss_kb);
    std::this_thread::sleep_for(100ms);
  }
  fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Five seconds with the result view open; the peak still counts.
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    const ProcSample now = sample(pid);
    peak_kb = std::max(peak_kb, now.rss_kb);
    std::this_thread::sleep_for(100ms);
  }
  const ProcSample after = sample(pid);
  fig.peak_mb = peak_kb / 1024.0;
  fig.child_mb = child_kb / 1024.0;
  fig.peak_threads = peak_threads;
  fig.after_mb = after.rss_kb / 1024.0;
  fig.after_threads = after.threads;
  look::tool("import", {"-window", "root",
                        (fs::temp_directory_path() / fmt::format("export_program_{}.png", cpus)).string()});
  return std::nullopt;
}

void BM_ProgramExport(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  const int cpus = static_cast<int>(state.range(0));
  Figures fig;
  for (auto _ : state) {
    if (auto failed = export_once(cpus, fig)) {
      state.SkipWithError(failed->c_str());
      return;
    }
  }
  state.counters["rest_MB"] = fig.rest_mb;
  state.counters["peak_MB"] = fig.peak_mb;
  state.counters["rise_MB"] = fig.peak_mb - fig.rest_mb;
  state.counters["largest_child_MB"] = fig.child_mb;
  state.counters["after_MB"] = fig.after_mb;
  state.counters["after_over_rest_MB"] = fig.after_mb - fig.rest_mb;
  state.counters["rest_threads"] = double(fig.rest_threads);
  state.counters["peak_threads"] = double(fig.peak_threads);
  state.counters["after_threads"] = double(fig.after_threads);
  state.counters["realtime"] = cw::bench::kExportSeconds / fig.seconds;
  std::printf(
      "program export on %s: rest %.0f MB (%ld threads), peak %.0f MB (%ld threads), rise %.0f MB (target <= "
      "150), largest child %.0f MB (every process <= 512), 5 s after %.0f MB (%ld threads), %+.0f MB over "
      "rest "
      "(target <= 20); %.2fx realtime\n",
      cpus > 0 ? fmt::format("{} CPUs", cpus).c_str() : "all CPUs", fig.rest_mb, fig.rest_threads,
      fig.peak_mb, fig.peak_threads, fig.peak_mb - fig.rest_mb, fig.child_mb, fig.after_mb, fig.after_threads,
      fig.after_mb - fig.rest_mb, cw::bench::kExportSeconds / fig.seconds);
}
BENCHMARK(BM_ProgramExport)
    ->ArgName("cpus")
    ->Arg(4)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
