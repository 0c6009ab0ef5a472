// The export in the real program, from outside: clipwright started on the
// one-minute 1080p30 package (export_package.hpp) on the X server of
// DISPLAY, its editor left at rest, then the top bar's Export and the
// export window's Export pressed with real X input (the window's own
// settings: H.264, 60 fps, 1080 high, quality 0.75). The resident sizes
// of the program and of every process below it, and the program's threads,
// are read from /proc every 0.1 s from the press until the video is in
// place, and again 5 s after (the result view open).
//
// Memory: the editor at rest before the press is the baseline, in the same
// run. Targets: no process above 512 MB, the program's rise over its rest
// at most 150 MB in every run, and 5 s after the export the program within
// 20 MB of its rest. Argument: the CPUs the program is started on
// (`taskset -c 0-N`; 0 for all).
//
// Speed: the same export outside the window, `cw mcp`'s export_video with
// the window's settings (frame_rate 60, height 1080, its default
// compression), on the same CPUs; rounds of window, outside, window of the
// other build, alternating which build goes first. Each window export is
// paired with the outside one beside it: window / outside time, target at
// most 1.05 (median of the pairs). The window's time runs from its press to
// the video in place, the outside one from the call to its answer.
//
// CW_BENCH_BEFORE names another build of the program (main's), measured in
// the same rounds as "before"; without it only this build runs.
// CW_BENCH_RUNS: runs of each build (6). Run it under scripts/test-services.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/ui/palette.hpp"
#include "export_package.hpp"
#include "program_builds.hpp"
#include "x11_look.hpp"

namespace {

namespace fs = std::filesystem;
namespace look = cw::studio::x11_look;
using Clock = std::chrono::steady_clock;
using cw::bench::Build;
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

// The programs measured: this build, and the one before when named.
std::vector<Build> builds() {
  return cw::bench::program_builds(CW_PROGRAM);
}
int runs_of_each() {
  const char* runs = std::getenv("CW_BENCH_RUNS");
  return runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : 6;
}

// `program` with its arguments, on the first `cpus` CPUs (0: all).
cw::Command on_cpus(int cpus, const std::string& program, std::vector<std::string> args) {
  if (cpus <= 0) return cw::Command(program, std::move(args));
  args.insert(args.begin(), {"-c", "0-" + std::to_string(cpus - 1), program});
  return cw::Command("/usr/bin/taskset", std::move(args));
}

double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// One export in a program of its own; a failure's text, or none.
std::optional<std::string> export_once(const std::string& program, int cpus, Figures& fig) {
  Home& h = home();
  const fs::path output = h.dir / "program-export.mp4";
  std::error_code ec;
  fs::remove(output, ec);
  ::setenv("CW_EXPORT_OUT", output.c_str(), 1);
  cw::Command c = on_cpus(cpus, program, {h.package.string()});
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
    for (pid_t child : descendants(pid)) child_kb = std::max(child_kb, sample(child).rss_kb);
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

// The same export through `cw mcp`'s export_video; its seconds from the
// call to the answer, or a failure's text.
std::expected<double, std::string> export_outside(int cpus) {
  Home& h = home();
  const fs::path output = h.dir / "outside-export.mp4";
  std::error_code ec;
  fs::remove(output, ec);
  cw::Command c = on_cpus(cpus, CW_TOOL, {"mcp"});
  c.stdin_mode = cw::Stdio::Pipe;
  c.stdout_mode = cw::Stdio::Pipe;
  c.stderr_mode = cw::Stdio::Null;
  auto proc = cw::Process::start(c);
  if (!proc) return std::unexpected(std::string("cw mcp did not start"));
  std::string pending;
  auto exchange = [&](std::string line, bool answered) -> std::optional<std::string> {
    line.push_back('\n');
    if (!proc->write_stdin(std::as_bytes(std::span(line)))) return std::nullopt;
    if (!answered) return std::string();
    for (;;) {
      if (const auto end = pending.find('\n'); end != std::string::npos) {
        std::string answer = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Progress notifications come before the answer.
        if (answer.find("\"id\"") == std::string::npos) continue;
        return answer;
      }
      char chunk[1 << 16];
      const ssize_t n = ::read(proc->stdout_fd(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      pending.append(chunk, static_cast<std::size_t>(n));
    }
  };
  struct End {
    cw::Process& p;
    ~End() {
      p.close_stdin();
      (void)p.wait();
    }
  } end{*proc};
  if (!exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
                true))
    return std::unexpected(std::string("cw mcp did not answer"));
  (void)exchange(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", false);
  const std::string call = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"export_video","arguments":)"
      R"({{"project":"{}","path":"{}","frame_rate":60,"height":1080}}}}}})",
      h.package.string(), output.string());
  const auto start = Clock::now();
  auto answer = exchange(call, true);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!answer) return std::unexpected(std::string("cw mcp ended during the export"));
  if (answer->find("\"isError\":false") == std::string::npos || !fs::exists(output))
    return std::unexpected("export_video failed: " + *answer);
  return seconds;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string listed(const std::vector<double>& v, const char* format) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : ", ") + fmt::format(fmt::runtime(format), x);
  return out;
}

std::string cpus_text(int cpus) {
  return cpus > 0 ? fmt::format("{} CPUs", cpus) : std::string("all CPUs");
}

// A build's rises over rest, against the 150 MB target, and its counter.
void print_rises(benchmark::State& state, int cpus, const Build& b, const std::vector<double>& r) {
  const auto met = std::count_if(r.begin(), r.end(), [](double x) { return x <= 150; });
  const double max = *std::max_element(r.begin(), r.end());
  std::printf("rise over rest on %s, %s: %s MB (max %.0f; %ld of %zu runs within the 150 MB target)\n",
              cpus_text(cpus).c_str(), b.name.c_str(), listed(r, "{:.0f}").c_str(), max, static_cast<long>(met),
              r.size());
  state.counters[b.name + "_rise_max_MB"] = max;
}

void print_run(const Build& b, int run, int cpus, const Figures& fig, double load) {
  std::printf(
      "  %s run %d on %s: rest %.0f MB (%ld threads), peak %.0f MB (%ld threads), rise %.0f MB, largest "
      "child %.0f MB, 5 s after %+.0f MB over rest (%ld threads); %.1f s (%.2fx realtime); load %.1f\n",
      b.name.c_str(), run + 1, cpus_text(cpus).c_str(), fig.rest_mb,
      fig.rest_threads, fig.peak_mb, fig.peak_threads, fig.peak_mb - fig.rest_mb, fig.child_mb,
      fig.after_mb - fig.rest_mb, fig.after_threads, fig.seconds, cw::bench::kExportSeconds / fig.seconds,
      load);
  std::fflush(stdout);
}

// Memory on all CPUs: each build's runs, alternating which goes first.
void BM_ProgramExport(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  const int cpus = static_cast<int>(state.range(0));
  const std::vector<Build> all = builds();
  std::vector<std::vector<double>> rises(all.size());
  for (auto _ : state) {
    for (int run = 0; run < runs_of_each(); ++run)
      for (std::size_t k = 0; k < all.size(); ++k) {
        const std::size_t i = run % 2 == 0 ? k : all.size() - 1 - k;
        Figures fig;
        const double load = load_average();
        if (auto failed = export_once(all[i].program, cpus, fig)) {
          state.SkipWithError(failed->c_str());
          return;
        }
        print_run(all[i], run, cpus, fig, load);
        rises[i].push_back(fig.peak_mb - fig.rest_mb);
      }
  }
  for (std::size_t i = 0; i < all.size(); ++i) print_rises(state, cpus, all[i], rises[i]);
  state.counters["rise_target_MB"] = 150;
}
BENCHMARK(BM_ProgramExport)->ArgName("cpus")->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speed and memory on the CPUs given: rounds of the builds' window exports
// with one outside export between them, alternating which build goes first.
void BM_WindowOverOutside(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  const int cpus = static_cast<int>(state.range(0));
  const std::vector<Build> all = builds();
  std::vector<std::vector<double>> ratios(all.size()), window_s(all.size()), rises(all.size());
  std::vector<double> outside_s, loads;
  for (auto _ : state) {
    for (int run = 0; run < runs_of_each(); ++run) {
      // First build, outside, second build; the next round the other way round.
      const bool flipped = run % 2 == 1;
      std::vector<std::size_t> order;
      for (std::size_t k = 0; k < all.size(); ++k) order.push_back(flipped ? all.size() - 1 - k : k);
      std::optional<double> outside;
      auto outside_once = [&]() -> bool {
        loads.push_back(load_average());
        auto t = export_outside(cpus);
        if (!t) {
          state.SkipWithError(t.error().c_str());
          return false;
        }
        outside = *t;
        outside_s.push_back(*t);
        std::printf("  outside run %d on %d CPUs: %.1f s; load %.1f\n", run + 1, cpus, *t, loads.back());
        std::fflush(stdout);
        return true;
      };
      for (std::size_t n = 0; n < order.size(); ++n) {
        if (n == 1 || order.size() == 1)
          if (!outside_once()) return;
        const std::size_t i = order[n];
        Figures fig;
        loads.push_back(load_average());
        if (auto failed = export_once(all[i].program, cpus, fig)) {
          state.SkipWithError(failed->c_str());
          return;
        }
        print_run(all[i], run, cpus, fig, loads.back());
        window_s[i].push_back(fig.seconds);
        rises[i].push_back(fig.peak_mb - fig.rest_mb);
      }
      for (std::size_t i = 0; i < all.size(); ++i) ratios[i].push_back(window_s[i].back() / *outside);
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const double m = median(ratios[i]);
    std::printf(
        "window / outside export time on %d CPUs, %s: median %.3f (target <= 1.05); pairs %s; window %s s, "
        "outside %s s\n",
        cpus, all[i].name.c_str(), m, listed(ratios[i], "{:.3f}").c_str(), listed(window_s[i], "{:.1f}").c_str(),
        listed(outside_s, "{:.1f}").c_str());
    print_rises(state, cpus, all[i], rises[i]);
    state.counters[all[i].name + "_window_over_outside"] = m;
  }
  std::printf("load average over the runs: %s (%u cores)\n", listed(loads, "{:.1f}").c_str(),
              std::thread::hardware_concurrency());
}
BENCHMARK(BM_WindowOverOutside)
    ->ArgName("cpus")
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
