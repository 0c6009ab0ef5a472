// The media tools against bare ffmpeg doing the same work, in the same run:
//   writer: 300 generated 1920x1080 RGBA frames through VideoWriter (which converts
//           them to 4:2:0 and pipes that), against ffmpeg reading the same RGBA bytes
//           from a file with the same encoder settings; the pipe size the writer's
//           ffmpeg really got is printed beside the ratio (1 MiB unless the process
//           may raise fs.pipe-max-size: run it without CAP_SYS_RESOURCE to see that);
//   reader: FrameReader decoding a 1080p clip (untagged 4:2:0, so the reader converts
//           it to RGBA itself) with the probe it is given, against ffmpeg decoding it
//           to /dev/null; the ffprobe run a reader opened without a probe adds is timed
//           on its own;
//   pcm:    extract_pcm of a 10-minute stereo file (time and memory), against
//           ffmpeg decoding it to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/media/reader.hpp"
#include "cw/media/writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw::media;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kFrames = 300;
constexpr int kDistinctFrames = 30;  // the frame stream cycles through these
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

struct Fixture {
  fs::path dir;
  std::vector<std::vector<std::uint8_t>> frames;
  fs::path raw;   // the distinct frames, once
  fs::path clip;  // 1080p H.264, 10 s at 30 fps
  fs::path song;  // 10 minutes of stereo AAC

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "cw-media-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    raw = dir / "frames.raw";
    clip = dir / "clip.mp4";
    song = dir / "song.m4a";

    // Something like a screen: a soft gradient, a panel of fine lines and a
    // moving block, so the encoder has real work.
    std::ofstream out(raw, std::ios::binary);
    for (int n = 0; n < kDistinctFrames; ++n) {
      std::vector<std::uint8_t> f(kFrameBytes);
      for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          std::uint8_t* p = &f[(std::size_t{y} * kWidth + x) * 4];
          bool block =
              x >= 200 + std::uint32_t(n) * 40 && x < 600 + std::uint32_t(n) * 40 && y >= 300 && y < 700;
          bool lines = x > 1300 && y > 100 && y < 900 && (y % 24) < 2 && ((x + y * 7) % 90) < 70;
          p[0] = block ? 230 : lines ? 30 : std::uint8_t(40 + x / 16);
          p[1] = block ? 80 : lines ? 30 : std::uint8_t(60 + y / 12);
          p[2] = block ? 40 : lines ? 30 : std::uint8_t(120 + (x + y) / 32);
          p[3] = 255;
        }
      }
      out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
      frames.push_back(std::move(f));
    }
    out.close();
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset",
                "veryfast", "-pix_fmt", "yuv420p", clip.string()});
    run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=600", "-ac", "2", "-c:a",
                "aac", song.string()});
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void run_ffmpeg(const std::vector<std::string>& args) {
    auto c = ffmpeg_command();
    if (!c) std::abort();
    c->arg("-y");
    for (const auto& a : args) c->arg(a);
    auto st = cw::run_status(*c);
    if (!st || !st->success()) {
      std::fprintf(stderr, "ffmpeg failed making a fixture\n");
      std::abort();
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

WriterOptions writer_options() {
  return WriterOptions{.duration_ms = std::nullopt,
                       .audio_inputs = {},
                       .chapters = {},
                       .fps = 30,
                       .quality = 0.7,
                       .width = kWidth,
                       .height = kHeight,
                       .sample_rate = 48000,
                       .bgra = false,
                       .codec = VideoCodec::H264};
}

// Times a bare ffmpeg run, once per iteration.
void run_baseline(benchmark::State& state, const cw::Command& command) {
  for (auto _ : state) {
    auto st = cw::run_status(command);
    if (!st || !st->success()) {
      state.SkipWithError("ffmpeg baseline failed");
      return;
    }
  }
}

// The size of the pipe on a child's standard input, seen through /proc.
long stdin_pipe_size(pid_t pid) {
  int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  long size = ::fcntl(fd, F_GETPIPE_SZ);
  ::close(fd);
  return size;
}
long g_writer_pipe_bytes = -1;

void BM_WriterVideoWriter(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    auto w = open_video_writer(fx.dir / "ours.mp4", writer_options());
    if (!w) {
      state.SkipWithError(w.error().to_string().c_str());
      return;
    }
    g_writer_pipe_bytes = stdin_pipe_size(w->pid());
    for (int n = 0; n < kFrames; ++n) {
      auto r = write_video_frame(*w, std::span<const std::uint8_t>(fx.frames[n % kDistinctFrames]));
      if (!r) {
        state.SkipWithError(r.error().to_string().c_str());
        return;
      }
    }
    auto out = finish_video_writer(std::move(*w));
    if (!out) {
      state.SkipWithError(out.error().to_string().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * kFrameBytes));
}

// The same encoder arguments, with the frames read from a file by ffmpeg itself.
void BM_WriterFfmpegBaseline(benchmark::State& state) {
  auto& fx = fixture();
  auto args = video_writer_args(fx.dir / "base.mp4", writer_options(), std::nullopt, EncoderSupport::query());
  if (!args) {
    state.SkipWithError(args.error().to_string().c_str());
    return;
  }
  auto pipe = std::find(args->begin(), args->end(), "pipe:0");
  auto c = ffmpeg_command();
  c->add_args({"-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", "1920x1080", "-framerate", "30",
               "-stream_loop", "9", "-i"})
      .arg(fx.raw.string());
  for (auto it = pipe + 1; it != args->end(); ++it) c->arg(*it);
  run_baseline(state, *c);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * kFrameBytes));
}

// The probe a session makes once per file, before it opens readers.
void BM_ReaderProbe(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    auto info = probe_media(fx.clip);
    if (!info) {
      state.SkipWithError(info.error().to_string().c_str());
      return;
    }
  }
}

void BM_ReaderFrameReader(benchmark::State& state) {
  auto& fx = fixture();
  auto probe = probe_media(fx.clip);
  if (!probe) {
    state.SkipWithError(probe.error().to_string().c_str());
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto r = open_frame_reader(
        fx.clip, Origin::Imported,
        ReaderOptions{.fps = 30, .max_width = std::nullopt, .start_ms = 0, .bgra = false}, *probe);
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    for (;;) {
      auto f = read_video_frame(*r);
      if (!f) {
        state.SkipWithError(f.error().to_string().c_str());
        return;
      }
      if (!*f) break;
      benchmark::DoNotOptimize((*f)->pixels->data());
      ++frames;
    }
  }
  state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

void BM_ReaderFfmpegBaseline(benchmark::State& state) {
  auto& fx = fixture();
  auto c = ffmpeg_command();
  c->arg("-i").arg(fx.clip.string()).add_args({"-f", "rawvideo", "-y", "/dev/null"});
  run_baseline(state, *c);
}

// For reference: ffmpeg doing the reader's whole conversion, minus the pipe.
void BM_ReaderFfmpegRgbaBaseline(benchmark::State& state) {
  auto& fx = fixture();
  auto c = ffmpeg_command();
  c->arg("-i")
      .arg(fx.clip.string())
      .add_args({"-an", "-vf", "fps=30,scale=1920:1080:flags=bicubic", "-f", "rawvideo", "-pix_fmt", "rgba",
                 "-y", "/dev/null"});
  run_baseline(state, *c);
}

// ffmpeg converting to RGBA itself and sending the frames through a pipe,
// drained into one reused buffer: what the reader did before it converted
// 4:2:0 itself (8.3 MB a frame through the pipe instead of 3.1 MB).
void BM_ReaderFfmpegRgbaPipeBaseline(benchmark::State& state) {
  auto& fx = fixture();
  auto c = ffmpeg_command();
  c->arg("-i")
      .arg(fx.clip.string())
      .add_args(
          {"-an", "-vf", "fps=30,scale=1920:1080:flags=bicubic", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  c->stdin_mode = cw::Stdio::Null;
  c->stdout_mode = cw::Stdio::Pipe;
  c->stderr_mode = cw::Stdio::Pipe;
  std::vector<std::byte> buffer(kFrameBytes);
  for (auto _ : state) {
    auto p = cw::Process::start(*c);
    if (!p) {
      state.SkipWithError("ffmpeg baseline failed");
      return;
    }
    for (;;) {
      auto n = p->read_stdout(buffer);
      if (!n || *n < buffer.size()) break;
    }
    auto st = p->wait();
    if (!st || !st->success()) {
      state.SkipWithError("ffmpeg baseline failed");
      return;
    }
  }
}

// Peak resident memory of this process, in bytes, since the last reset.
std::int64_t peak_rss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}
std::int64_t current_rss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double g_pcm_bytes = 0;
double g_pcm_peak_growth = 0;

void BM_PcmExtract(benchmark::State& state) {
  auto& fx = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    std::int64_t before = current_rss();
    state.ResumeTiming();
    auto pcm = extract_pcm(fx.song, Origin::Imported, 48000, 2);
    if (!pcm) {
      state.SkipWithError(pcm.error().to_string().c_str());
      return;
    }
    state.PauseTiming();
    g_pcm_bytes = double(pcm->sample_count) * 4;
    g_pcm_peak_growth = double(peak_rss() - before);
    state.ResumeTiming();
  }
  state.counters["pcm_MB"] = g_pcm_bytes / 1e6;
  state.counters["peak_growth_MB"] = g_pcm_peak_growth / 1e6;
}

void BM_PcmFfmpegBaseline(benchmark::State& state) {
  auto& fx = fixture();
  auto c = ffmpeg_command();
  c->arg("-i")
      .arg(fx.song.string())
      .add_args({"-vn", "-sn", "-dn", "-f", "f32le", "-acodec", "pcm_f32le", "-ar", "48000", "-ac", "2", "-y",
                 "/dev/null"});
  run_baseline(state, *c);
}

BENCHMARK(BM_WriterFfmpegBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriterVideoWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReaderFfmpegBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReaderFfmpegRgbaBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReaderFfmpegRgbaPipeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReaderProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReaderFrameReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PcmFfmpegBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PcmExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints the usual table, then each of ours as a share of the baseline's
// throughput: from the medians, and from the best runs (the machine's other
// load only ever adds time).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("writer: VideoWriter vs ffmpeg -f rawvideo from a file", "BM_WriterFfmpegBaseline",
          "BM_WriterVideoWriter");
    if (g_writer_pipe_bytes > 0)
      std::printf("writer: pipe to ffmpeg obtained %ld bytes (%.2f MiB)\n", g_writer_pipe_bytes,
                  double(g_writer_pipe_bytes) / (1 << 20));
    ratio("reader: FrameReader (probe given) vs ffmpeg -i clip -f rawvideo /dev/null",
          "BM_ReaderFfmpegBaseline", "BM_ReaderFrameReader");
    if (auto p = times_.find("BM_ReaderProbe"); p != times_.end())
      std::printf("reader: probe_media alone, median %.0f ms (added when no probe is given)\n",
                  median(p->second));
    ratio("reader: FrameReader vs ffmpeg's own RGBA conversion to /dev/null", "BM_ReaderFfmpegRgbaBaseline",
          "BM_ReaderFrameReader");
    ratio("reader: FrameReader vs ffmpeg converting to RGBA and piping that",
          "BM_ReaderFfmpegRgbaPipeBaseline", "BM_ReaderFrameReader");
    ratio("pcm: extract_pcm vs ffmpeg decoding to /dev/null", "BM_PcmFfmpegBaseline", "BM_PcmExtract");
    if (g_pcm_bytes > 0) {
      std::printf("pcm: 10 min stereo at 48 kHz = %.1f MB of samples; peak memory growth %.1f MB (%.2fx)\n",
                  g_pcm_bytes / 1e6, g_pcm_peak_growth / 1e6, g_pcm_peak_growth / g_pcm_bytes);
    }
  }

 private:
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  void ratio(const char* what, const std::string& base, const std::string& ours) {
    auto b = times_.find(base);
    auto o = times_.find(ours);
    if (b == times_.end() || o == times_.end()) return;
    double bm = median(b->second), om = median(o->second);
    double bmin = *std::min_element(b->second.begin(), b->second.end());
    double omin = *std::min_element(o->second.begin(), o->second.end());
    std::printf("%s: median %.0f ms vs %.0f ms, ratio %.3f; best %.0f ms vs %.0f ms, ratio %.3f\n", what, om,
                bm, bm / om, omin, bmin, bmin / omin);
  }
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Several runs of each, interleaved, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::string_view(argv[i]).starts_with("--benchmark_repetitions");
  if (!given) {
    args.insert(args.begin() + 1, interleave.data());
    args.insert(args.begin() + 1, repetitions.data());
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
