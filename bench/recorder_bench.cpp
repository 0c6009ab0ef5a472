// A whole recording against bare ffmpeg, in the same run, on the Xvfb
// screen and sound server of scripts/test-services, under one load:
//   - a window redrawn at 60 Hz: a new colour and a moving bar each frame,
//     and a time code (the 60 Hz tick since the load began, 16 black or
//     white blocks) drawn in the same request, so every picture of a
//     recording says when it was grabbed;
//   - every 5 s a square flashes white while a 20 ms beep plays into the null
//     sink (a low-latency stream; the flash is shown when the server plays
//     the beep);
//   - XTest moving the pointer at 100 Hz.
// baseline: ffmpeg with the display recorder's own arguments (x11grab
//           1920x1080 at 30 fps, its encoder and HLS output), plus ffmpeg
//           recording the sink's monitor into AAC with the audio writer's
//           arguments;
// recorder: Recorder::start with system sound, input and cursor tracking.
// Reported per run: CPU of this process's threads and of its ffmpeg
// children, less the load's own threads; dropped frames, counted from the
// time code's steps in the decoded video (the span of ticks asks for a
// picture every 2 ticks; those never seen are dropped, a step of 0 is a
// picture held); for the recorder the A/V offset at the last
// flash (the sound's place against the picture's, less how far apart the
// two really were); and the ticks the load window itself drew too late
// (a busy machine), which no recording can show. At the end: every pair,
// the median and the range.
// Targets: dropped share <= 0.5 %, |A/V offset| <= 1 frame, CPU <= 1.1 x bare.
// Length: CW_BENCH_SECONDS (60 by default).
//
// Run (one line): scripts/test-services nice -n -15 build/bench/bench_recorder
//   --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/capture/audio_writer.hpp"
#include "cw/recording/capture/display.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/capture/recorder.hpp"
#include "flash_and_beep.hpp"

// Last: Xlib defines Bool, None, Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace cw::recording;

constexpr std::uint32_t kFps = 30;
constexpr int kBits = 16;
constexpr int kBlock = 40;     // a time-code block, pixels
constexpr int kWindowX = 400;  // the load window on the screen
constexpr int kWindowY = 200;
constexpr int kWindowW = 1280;
constexpr int kWindowH = 720;

std::chrono::seconds length() {
  const char* text = std::getenv("CW_BENCH_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 60;
  return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// CPU seconds of this process's threads whose names start with "cw-test-"
// or "cw-bench-" (the load), from /proc.
double load_cpu() {
  static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with("cw-test-") && !name.starts_with("cw-bench-")) continue;
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += text[i];
      }
    }
    // utime and stime are the 14th and 15th fields; fields[0] is the 3rd.
    if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  }
  return total;
}

// The CPU of the recording so far: everything of this process and its
// reaped children but the load.
double recording_cpu() {
  return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN) - load_cpu();
}

fs::path new_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// The load window: colour, bar and time code redrawn at 60 Hz, all in one
// copy from a pixmap so no grab sees half a picture.
class CounterWindow {
 public:
  CounterWindow() {
    thread_ = std::thread([this] { run(); });
  }
  ~CounterWindow() {
    stop_.store(true);
    thread_.join();
  }
  // Ticks the window never showed (it drew late): pictures no recording can have.
  [[nodiscard]] std::uint64_t missed_ticks() const { return missed_.load(); }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "cw-bench-draw");
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window w =
        XCreateWindow(d, DefaultRootWindow(d), kWindowX, kWindowY, kWindowW, kWindowH, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(d, w);
    const Pixmap p = XCreatePixmap(d, w, kWindowW, kWindowH, DefaultDepth(d, screen));
    const GC gc = XCreateGC(d, p, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    constexpr unsigned long colours[] = {0xd02020, 0x20b040, 0x2040d0, 0xd0c020, 0xc020c0, 0x20c0c0};
    std::uint64_t last = 0;
    while (!stop_.load()) {
      const auto tick = static_cast<std::uint64_t>(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 60.0);
      if (tick > last + 1) missed_.fetch_add(tick - last - 1);
      last = tick;
      XSetForeground(d, gc, colours[tick % 6]);
      XFillRectangle(d, p, gc, 0, 0, kWindowW, kWindowH);
      XSetForeground(d, gc, 0x202020);
      XFillRectangle(d, p, gc, static_cast<int>(tick * 8 % kWindowW), 100, 60, kWindowH - 100);
      for (int bit = 0; bit < kBits; ++bit) {
        XSetForeground(d, gc, (tick >> bit) & 1 ? 0xffffff : 0x000000);
        XFillRectangle(d, p, gc, bit * kBlock, 0, kBlock, kBlock);
      }
      XCopyArea(d, p, w, gc, 0, 0, kWindowW, kWindowH, 0, 0);
      XSync(d, False);
      std::this_thread::sleep_until(start + std::chrono::microseconds((tick + 1) * 1'000'000 / 60));
    }
    XFreeGC(d, gc);
    XFreePixmap(d, p);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> missed_{0};
  std::thread thread_;
};

struct Load {
  CounterWindow window;
  testing_sync::FlashAndBeep flashes{std::chrono::milliseconds(5000), std::chrono::milliseconds(2500)};
  std::atomic<bool> stop{false};
  std::thread pointer;

  Load() {
    pointer = std::thread([this] {
      pthread_setname_np(pthread_self(), "cw-bench-pointer");
      Display* d = XOpenDisplay(nullptr);
      if (d == nullptr) return;
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; !stop.load(); ++i) {
        const double a = i * 0.05;
        XTestFakeMotionEvent(d, -1, 960 + static_cast<int>(400 * std::cos(a)),
                             540 + static_cast<int>(300 * std::sin(a)), CurrentTime);
        XFlush(d);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
      XCloseDisplay(d);
    });
  }
  ~Load() {
    stop.store(true);
    pointer.join();
  }
};

Load& load() {
  static Load l;
  return l;
}

struct Frames {
  std::uint64_t pictures = 0;
  std::uint64_t expected = 0;  // pictures the time code's span asks for
  std::uint64_t dropped = 0;   // never seen
  std::uint64_t held = 0;      // equal to the one before
  std::uint64_t unreadable = 0;
};

// The time code of each picture, read from the decoded video.
Frames frames_in(const fs::path& playlist) {
  cw::Command c(*cw::media::ffmpeg_path(), {"-v", "error", "-i", playlist.string(), "-vf",
                                 "crop=" + std::to_string(kBits * kBlock) + ":" + std::to_string(kBlock) +
                                     ":" + std::to_string(kWindowX) + ":" + std::to_string(kWindowY) +
                                     ",scale=" + std::to_string(kBits) + ":1:flags=area,format=gray",
                                 "-f", "rawvideo", "pipe:1"});
  auto out = cw::run_capture(c);
  Frames f;
  if (!out) return f;
  const std::string& bytes = out->stdout_bytes;
  std::vector<std::int64_t> codes;
  for (std::size_t i = 0; i + kBits <= bytes.size(); i += kBits) {
    std::int64_t code = 0;
    bool clear = true;
    for (int bit = 0; bit < kBits; ++bit) {
      const auto v = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(bit)]);
      if (v > 64 && v < 192) clear = false;
      if (v >= 128) code |= std::int64_t{1} << bit;
    }
    if (!clear) {
      ++f.unreadable;
      continue;
    }
    codes.push_back(code);
  }
  f.pictures = codes.size();
  // The first picture is held until the first grab; count from the first change.
  std::size_t first = 0;
  while (first + 1 < codes.size() && codes[first + 1] == codes[first]) ++first;
  if (codes.size() < 2) return f;
  // A picture for every 2 ticks of the span; the ones never seen were
  // dropped (a grab late by a tick and the next early are not).
  const std::int64_t step = 60 / kFps;
  f.expected = static_cast<std::uint64_t>((codes.back() - codes[first]) / step + 1);
  std::uint64_t distinct = 1;
  for (std::size_t i = first + 1; i < codes.size(); ++i) {
    if (codes[i] <= codes[i - 1]) {
      ++f.held;
    } else {
      ++distinct;
    }
  }
  f.dropped = f.expected > distinct ? f.expected - distinct : 0;
  return f;
}

struct Figures {
  double cpu = 0;
  std::uint64_t load_missed = 0;  // ticks the load window skipped meanwhile
  Frames frames;
  std::optional<double> av_offset_ms;
};
std::vector<Figures> baseline_runs;
std::vector<Figures> recorder_runs;

bool ready(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    state.SkipWithError("needs an X server and a sound server: run under scripts/test-services");
    return false;
  }
  if (!load().flashes.ok()) {
    state.SkipWithError(load().flashes.failure().c_str());
    return false;
  }
  return true;
}

std::optional<cw::Process> start_ffmpeg(std::vector<std::string> args, const fs::path& folder) {
  auto command = cw::media::ffmpeg_command(cw::media::FfmpegKind::KeyCapture);
  for (auto& a : args) command->arg(std::move(a));
  command->working_dir = folder;
  command->stdin_mode = cw::Stdio::Pipe;
  command->stdout_mode = cw::Stdio::Null;
  command->stderr_mode = cw::Stdio::Null;
  auto process = cw::Process::start(*command);
  if (!process) return std::nullopt;
  return std::move(*process);
}

void quit(cw::Process& process) {
  const std::string q = "q\n";
  (void)process.write_stdin(std::as_bytes(std::span(q.data(), q.size())));
  (void)process.wait();
}

void count(benchmark::State& state, const Figures& f) {
  state.counters["cpu_s"] = f.cpu;
  state.counters["pictures"] = static_cast<double>(f.frames.pictures);
  state.counters["dropped"] = static_cast<double>(f.frames.dropped);
  state.counters["held"] = static_cast<double>(f.frames.held);
  state.counters["load_missed"] = static_cast<double>(f.load_missed);
  if (f.av_offset_ms) state.counters["av_ms"] = *f.av_offset_ms;
}

void BM_BareFfmpeg(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    fs::path folder = new_folder("cw-bench-bare");
    SessionInput input;
    input.backend = CaptureBackend::X11grab{};
    input.region = {0, 0, 1920, 1080};
    input.output_width = 1920;
    input.output_height = 1080;
    input.frame_rate = kFps;
    input.display = std::getenv("DISPLAY");
    auto video = display_session_args(input, 0.85, video_encoder_name(), 0);
    // The audio writer's encoder arguments, with ffmpeg reading the monitor itself.
    std::vector<std::string> audio{"-y", "-f", "pulse", "-i", "cw_null_sink.monitor"};
    const auto writer = audio_writer_args(48000, 2, "channel-2-systemAudio-0.m4a");
    audio.insert(audio.end(), std::find(writer.begin(), writer.end(), "-c:a"), writer.end());
    const double before = recording_cpu();
    const auto missed_before = load().window.missed_ticks();
    auto start = std::chrono::steady_clock::now();
    auto v = start_ffmpeg(video, folder);
    auto a = start_ffmpeg(audio, folder);
    if (!v || !a) {
      state.SkipWithError("ffmpeg did not start");
      return;
    }
    std::this_thread::sleep_for(length());
    quit(*v);
    quit(*a);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Figures f;
    f.cpu = recording_cpu() - before;
    f.load_missed = load().window.missed_ticks() - missed_before;
    f.frames = frames_in(folder / "channel-1-display-0.m3u8");
    count(state, f);
    baseline_runs.push_back(f);
    fs::remove_all(folder);
  }
}

// The last flash shown inside the session, against its picture and sound.
std::optional<double> av_offset_ms(const fs::path& folder, double session_start_ms, double session_end_ms) {
  const auto events = load().flashes.events();
  const testing_sync::FlashAndBeep::Event* last = nullptr;
  for (const auto& e : events)
    if (e.flash_ms > session_start_ms + 100 && e.flash_ms < session_end_ms - 200 && !e.underflow) last = &e;
  if (last == nullptr) return std::nullopt;
  const double flash_expected = (last->flash_ms - session_start_ms) / 1000.0;
  const double beep_expected = (last->beep_ms - session_start_ms) / 1000.0;
  using namespace testing_sync;
  const auto flash = nearest(flash_times(folder / "channel-1-display-0.m3u8", kFps), flash_expected);
  const auto beep = nearest(beep_times(folder / "channel-2-systemAudio-0.m4a"), beep_expected);
  if (!flash || !beep) return std::nullopt;
  return 1000.0 * ((*beep - *flash) - (beep_expected - flash_expected));
}

void BM_Recorder(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    fs::path folder = new_folder("cw-bench-recorder") / "recording";
    RecorderOptions o;
    o.output_dir = folder;
    o.version = "clipwright-bench";
    o.target = CaptureTarget::Display{1};
    o.fps = kFps;
    o.system_audio = true;
    o.track_input = true;
    o.capture_keystrokes = true;
    const double before = recording_cpu();
    const auto missed_before = load().window.missed_ticks();
    auto start = std::chrono::steady_clock::now();
    auto recorder = Recorder::start(o);
    if (!recorder) {
      state.SkipWithError(recorder.error().to_string().c_str());
      return;
    }
    std::this_thread::sleep_for(length());
    auto finished = recorder->finish();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!finished || finished->sessions.empty()) {
      state.SkipWithError(finished ? "no session" : finished.error().to_string().c_str());
      return;
    }
    Figures f;
    f.cpu = recording_cpu() - before;
    f.load_missed = load().window.missed_ticks() - missed_before;
    f.frames = frames_in(folder / "channel-1-display-0.m3u8");
    const auto& session = finished->sessions.front();
    f.av_offset_ms = av_offset_ms(folder, session.process_time_start_ms, session.process_time_end_ms);
    count(state, f);
    recorder_runs.push_back(f);
    fs::remove_all(folder.parent_path());
  }
}

BENCHMARK(BM_BareFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Recorder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double share(const Frames& f) {
  return f.expected > 0 ? 100.0 * static_cast<double>(f.dropped) / static_cast<double>(f.expected) : 0.0;
}

void print_spread(const char* label, std::vector<double> values, const char* unit) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  std::printf("%-34s median %8.3f%s  range %.3f .. %.3f  (%zu runs)\n", label, median, unit, values.front(),
              values.back(), n);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::size_t pairs = std::min(baseline_runs.size(), recorder_runs.size());
  std::vector<double> ratios, rec_drop, bare_drop, rec_held, bare_held, offsets;
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto& b = baseline_runs[i];
    const auto& r = recorder_runs[i];
    std::printf(
        "run %zu: CPU %.2f s / bare %.2f s = %.3f; dropped %llu of %llu (%.2f %%) / bare %llu of %llu (%.2f "
        "%%); "
        "held %llu / bare %llu; unreadable %llu / %llu; ticks the load missed %llu / %llu; A/V at the last "
        "flash "
        "%s ms\n",
        i, r.cpu, b.cpu, b.cpu > 0 ? r.cpu / b.cpu : 0.0, static_cast<unsigned long long>(r.frames.dropped),
        static_cast<unsigned long long>(r.frames.expected), share(r.frames),
        static_cast<unsigned long long>(b.frames.dropped), static_cast<unsigned long long>(b.frames.expected),
        share(b.frames), static_cast<unsigned long long>(r.frames.held),
        static_cast<unsigned long long>(b.frames.held), static_cast<unsigned long long>(r.frames.unreadable),
        static_cast<unsigned long long>(b.frames.unreadable), static_cast<unsigned long long>(r.load_missed),
        static_cast<unsigned long long>(b.load_missed),
        r.av_offset_ms ? std::to_string(*r.av_offset_ms).c_str() : "(not found)");
    if (b.cpu > 0) ratios.push_back(r.cpu / b.cpu);
    rec_drop.push_back(share(r.frames));
    bare_drop.push_back(share(b.frames));
    rec_held.push_back(static_cast<double>(r.frames.held));
    bare_held.push_back(static_cast<double>(b.frames.held));
    if (r.av_offset_ms) offsets.push_back(*r.av_offset_ms);
  }
  print_spread("CPU recorder / bare (<= 1.1)", ratios, "");
  print_spread("dropped share, recorder (<= 0.5 %)", rec_drop, " %");
  print_spread("dropped share, bare", bare_drop, " %");
  print_spread("held pictures, recorder", rec_held, "");
  print_spread("held pictures, bare", bare_held, "");
  print_spread("A/V offset at the last flash (ms)", offsets, " ms");
  return 0;
}
