// The program's CPU while its own file chooser is open and untouched, from
// outside: clipwright started on a template project (`cw template
// quick-tip`) on the X server of DISPLAY, with a session bus that does not
// exist (no desktop portal answers), its editor left at rest, then the image
// tool's key (I) opens the chooser, which shows the home folder: one of 6
// entries, and in another run one of 5,001. The program's user + system
// ticks (/proc/<pid>/stat) over 5 s at rest and 5 s with the chooser open.
//
// Baseline: the idle editor of the same program in the same run. Target:
// the chooser open costs at most twice the idle editor, or 0.10 CPUs.
//
// CW_BENCH_BEFORE names another build of the program (main's), measured in
// the same run as "before". Run it under scripts/test-services.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "program_builds.hpp"
#include "x11_look.hpp"

namespace {

namespace fs = std::filesystem;
namespace look = cw::studio::x11_look;
using namespace std::chrono_literals;

constexpr int kEditorW = 1440, kEditorH = 900;
constexpr auto kMeasured = 5s;

struct Home {
  fs::path dir;
  fs::path package;
  fs::path small_home, large_home;
  Home() {
    std::string tmpl = (fs::temp_directory_path() / "cw-chooser-idle-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("SPDLOG_LEVEL", "info", 1);
    ::setenv("NO_COLOR", "1", 1);
    // No bus at all: the portal's call fails at once and the program's own
    // chooser answers instead.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    small_home = dir / "small";
    large_home = dir / "large";
    for (const char* name : {"Documents", "Music", "Pictures", "Videos"})
      fs::create_directories(small_home / name);
    std::ofstream(small_home / "notes.png") << "x";
    std::ofstream(small_home / "clip.mp4") << "x";
    fs::create_directories(large_home / "Pictures");
    for (int i = 0; i < 5000; ++i) std::ofstream(large_home / ("shot-" + std::to_string(i) + ".png")) << "x";
    ::setenv("HOME", small_home.c_str(), 1);
    auto made = cw::run_capture(
        cw::Command(CW_TOOL, {"template", "quick-tip", "--out", (dir / "projects").string()}));
    if (!made || !made->status.success()) std::abort();
    std::string out = made->stdout_bytes;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    package = out.substr(out.rfind('\n') + 1);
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

// User + system ticks of process `pid` so far; -1 once it has gone.
long ticks_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 3 to 13, then utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) rest >> field;
  rest >> utime >> stime;
  return utime + stime;
}

// CPUs the program used over kMeasured.
double cpus_over_a_while(pid_t pid) {
  const long t0 = ticks_of(pid);
  const auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasured);
  const long t1 = ticks_of(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  return static_cast<double>(t1 - t0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
}

struct Figures {
  double idle = 0, chooser = 0;
};

// One program of `program` with HOME at `user_home`: the editor at rest,
// then the chooser open; a failure's text, or none.
std::optional<std::string> measure_once(const std::string& program, const fs::path& user_home, Figures& fig) {
  Home& h = home();
  ::setenv("HOME", user_home.c_str(), 1);
  cw::Command c(program, {h.package.string()});
  c.stdout_mode = cw::Stdio::Pipe;
  c.stderr_mode = cw::Stdio::Null;
  auto proc = cw::Process::start(c);
  if (!proc) return "the program did not start";
  std::mutex m;
  std::string log;
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(proc->stdout_fd(), buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard lock(m);
      log.append(buf, static_cast<std::size_t>(n));
    }
  });
  struct Kill {
    cw::Process& p;
    std::thread& reader;
    ~Kill() {
      p.kill();
      (void)p.wait();
      reader.join();
    }
  } kill{*proc, reader};
  const auto said = [&](const std::string& line) {
    std::lock_guard lock(m);
    return log.find(line) != std::string::npos;
  };
  const pid_t pid = proc->pid();
  auto window = look::program_window_of_size(kEditorW, kEditorH);
  if (!window) return "no editor window";
  if (!look::eventually([&] { return said("preview: first picture"); }, 30s)) return "no first picture";
  // The pointer off the window, then the editor's first seconds pass.
  look::tool("xdotool", {"mousemove", "0", "0"});
  std::this_thread::sleep_for(3s);
  fig.idle = cpus_over_a_while(pid);

  look::tool("xdotool", {"windowactivate", "--sync", window->first});
  look::tool("xdotool", {"key", "i"});
  if (!look::eventually([&] { return said("the program's own file chooser opens"); }, 10s))
    return "the chooser did not open";
  std::this_thread::sleep_for(2s);  // its folder read and shown
  fig.chooser = cpus_over_a_while(pid);
  return std::nullopt;
}

// The programs measured: this build, and the one before when named.
std::vector<cw::bench::Build> builds() {
  return cw::bench::program_builds(CW_PROGRAM);
}

void BM_ChooserOpenAtRest(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  Home& h = home();
  for (auto _ : state) {
    for (const cw::bench::Build& b : builds()) {
      for (const auto& [entries, user_home] : {std::pair{6, h.small_home}, std::pair{5001, h.large_home}}) {
        Figures fig;
        if (auto failed = measure_once(b.program, user_home, fig)) {
          state.SkipWithError(failed->c_str());
          return;
        }
        const double target = std::max(2 * fig.idle, 0.10);
        std::printf(
            "%s: idle editor %.3f CPUs; chooser open on %d entries %.3f CPUs (%.1fx idle; %s the "
            "target of %.2f)\n",
            b.name.c_str(), fig.idle, entries, fig.chooser, fig.chooser / std::max(fig.idle, 0.001),
            fig.chooser <= target ? "within" : "above", target);
        std::fflush(stdout);
        const std::string key = b.name + "_" + std::to_string(entries);
        state.counters[key + "_idle_cpus"] = fig.idle;
        state.counters[key + "_chooser_cpus"] = fig.chooser;
      }
    }
  }
}
BENCHMARK(BM_ChooserOpenAtRest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
