// A whole export against a bare ffmpeg encode of the same frames, in the
// same run: a 60 s 1920 × 1080 30 fps package (the screen over a picture
// backdrop, with its shadow, one zoom, mouse moves for the cursor, a camera
// clip and a microphone tone) exported to H.264 at quality 0.75; the
// baseline is the export's own encoder command (the writer's arguments,
// sound and x264 settings included) on the export's own 1800 frames,
// decoded beforehand to raw 4:2:0 in a file. Run it pinned
// (`taskset -c 0-3`) and on all cores, with
// --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// for the two alternated. Two more runs split a frame's time into composition, drawing,
// read-back and the write into the encoder: the plain serial loop, and the
// job's pipelined one (readback_start_ms there is mostly the wait for the
// GPU to end the frame).
// One more takes the draw with read-back apart by layer: 20 frames of the
// export drawn whole, as their backdrop alone, as the backdrop with one
// layer (with and without its shadow), and as a bare clear of the same
// size, each read back; the counters give each layer kind's cost over the
// backdrop and the whole frame against the bare clear (target <= 4), and
// for the screen and camera the part of it that samples their texture.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.hpp"
#include "cw/core/process.hpp"
#include "cw/export/export_job.hpp"
#include "cw/image/image.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/writer.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/compose.hpp"
#include "cw/session/project_from_recording.hpp"
#include "export_package.hpp"
#include "export_run.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = cw::bench::kExportSeconds;
constexpr int kFrames = kSeconds * 30;
constexpr double kStepMs = 1000.0 / 30;

struct Fixture {
  fs::path dir;
  fs::path package;
  cw::render::GpuDevice gpu;
  std::vector<std::vector<std::uint8_t>> first_frames;  // the export's first 60, RGBA
  cw::media::WriterOptions options;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "cw-export-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    package = cw::bench::make_export_package(dir);

    auto device = cw::render::create_gpu_device();
    if (!device) std::abort();
    gpu = std::move(*device);
    auto session = cw::session::open_project_package(package, gpu.device, gpu.queue);
    auto compositor = cw::render::create_composite_pipeline(gpu.device, gpu.queue);
    if (!session || !compositor) std::abort();
    for (int i = 0; i < 60; ++i) {
      if (!cw::session::render_frame(*session, *compositor, i * kStepMs, 1920, 1080)) std::abort();
      auto frame = cw::render::read_back_frame(*compositor);
      if (!frame) std::abort();
      first_frames.push_back(std::move(frame->pixels));
    }
    // The options the job hands the writer (H.264, quality 0.75, the sound).
    options.width = 1920;
    options.height = 1080;
    options.fps = 30;
    options.quality = 0.75;
    options.codec = cw::media::VideoCodec::H264;
    options.duration_ms = kFrames * kStepMs;
    cw::media::ExportSource source{session->project(), session->timeline};
    source.project_folder = session->folder();
    source.microphone_files = session->sources.microphone_paths;
    options.audio_inputs = cw::media::export_audio_inputs(source);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// CPU seconds of this process and its waited-for children (the ffmpegs).
double cpu_seconds() {
  return cw::bench::cpu_seconds(RUSAGE_SELF) + cw::bench::cpu_seconds(RUSAGE_CHILDREN);
}

void BM_Export(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const auto wall_before = Clock::now();
    const cw::bench::ExportRun run = cw::bench::run_bench_export(f.package, f.dir / "export.mp4");
    if (run.error) {
      state.SkipWithError(run.error->c_str());
      return;
    }
    state.counters["frames"] = double(run.frames);
    state.counters["cpu_s"] = cpu_seconds() - cpu_before;
    // Cores kept busy on average: how much the stages overlap.
    state.counters["cores_busy"] =
        (cpu_seconds() - cpu_before) / std::chrono::duration<double>(Clock::now() - wall_before).count();
  }
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The export's own video, decoded once to raw 4:2:0 frames on disk (5.6 GB
// at 1080p for the minute): what the writer pipes to ffmpeg, without
// drawing it.
const fs::path& decoded_frames() {
  static const fs::path frames = [] {
    Fixture& f = fixture();
    const fs::path reference = f.dir / "reference.mp4";
    const cw::bench::ExportRun run = cw::bench::run_bench_export(f.package, reference);
    if (run.error) std::abort();
    const fs::path out = f.dir / "frames.yuv";
    cw::bench::run_bench_ffmpeg(
        {"-i", reference.string(), "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "yuv420p", out.string()});
    return out;
  }();
  return frames;
}

// The export's encoder command as the writer builds it (the same options,
// sound inputs and x264 settings), reading the decoded frames from the file
// instead of the pipe.
void BM_BareFfmpegEncode(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path& frames = decoded_frames();
  auto args = cw::media::video_writer_args(f.dir / "bare.mp4", f.options, std::nullopt, {});
  if (!args) std::abort();
  const auto input = std::find(args->begin(), args->end(), "pipe:0");
  if (input == args->end() || input - args->begin() < 3 || *(input - 2) != "pipe") std::abort();
  *input = frames.string();
  *(input - 2) = "file";
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    auto child = cw::media::start_ffmpeg(*args, cw::Stdio::Null, cw::Stdio::Null);
    if (!child) std::abort();
    auto status = child->wait();
    if (!status || !status->success()) state.SkipWithError(child->stderr_bytes().c_str());
    state.counters["cpu_s"] = cpu_seconds() - cpu_before;
  }
}
BENCHMARK(BM_BareFfmpegEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The job's frame loop with a clock around each step, over the whole timeline.
void BM_FrameSplit(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto session = cw::session::open_project_package(f.package, f.gpu.device, f.gpu.queue);
    auto compositor = cw::render::create_composite_pipeline(f.gpu.device, f.gpu.queue);
    auto options = f.options;
    auto writer = cw::media::open_video_writer(f.dir / "split.mp4", options);
    if (!session || !compositor || !writer) std::abort();
    Clock::duration compose{}, draw{}, pipe{};
    for (int i = 0; i < kFrames; ++i) {
      auto t0 = Clock::now();
      auto frame = cw::session::compose_frame(*session, i * kStepMs, 1920, 1080);
      auto t1 = Clock::now();
      if (!frame || !cw::render::draw_layers(*compositor, *frame)) std::abort();
      auto pixels = cw::render::read_back_frame(*compositor);
      auto t2 = Clock::now();
      if (!pixels || !cw::media::write_video_frame(*writer, std::span<const std::uint8_t>(pixels->pixels)))
        std::abort();
      auto t3 = Clock::now();
      compose += t1 - t0;
      draw += t2 - t1;
      pipe += t3 - t2;
    }
    auto ms = [](Clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count() / kFrames;
    };
    state.counters["compose_ms"] = ms(compose);
    state.counters["draw_readback_ms"] = ms(draw);
    state.counters["pipe_write_ms"] = ms(pipe);
    if (!cw::media::finish_video_writer(std::move(*writer))) std::abort();
  }
}
BENCHMARK(BM_FrameSplit)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The job's loop with a clock around each step: the pictures decoded ahead,
// frame i drawn, frame i - 1's pixel buffer mapped for the writer and frame
// i + 1 composed while the GPU draws, then frame i's read-back queued (two
// frames in flight). The write is timed on the loop's thread here; the job
// hands it to a thread of its own.
void BM_FrameSplitPipelined(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto session = cw::session::open_project_package(f.package, f.gpu.device, f.gpu.queue);
    auto compositor = cw::render::create_composite_pipeline(f.gpu.device, f.gpu.queue);
    auto options = f.options;
    auto writer = cw::media::open_video_writer(f.dir / "split.mp4", options);
    if (!session || !compositor || !writer) std::abort();
    session->screen.frames_ahead = 4;
    if (session->camera) session->camera->frames_ahead = 4;
    Clock::duration compose{}, readback{}, draw{}, pipe{}, start{};
    auto compose_at = [&](int i) {
      auto t0 = Clock::now();
      auto frame = cw::session::compose_frame(*session, i * kStepMs, 1920, 1080);
      compose += Clock::now() - t0;
      if (!frame) std::abort();
      return std::move(*frame);
    };
    auto hand_over = [&] {
      auto t0 = Clock::now();
      auto mapped = cw::render::map_read_back(*compositor);
      if (!mapped) std::abort();
      auto t1 = Clock::now();
      if (!cw::media::write_video_frame(*writer, mapped->pixels())) std::abort();
      readback += t1 - t0;
      pipe += Clock::now() - t1;
      cw::render::give_back_read_back(*compositor, std::move(*mapped));
    };
    cw::render::ComposedFrame next = compose_at(0);
    for (int i = 0; i < kFrames; ++i) {
      auto t0 = Clock::now();
      if (!cw::session::draw_composed_frame(*session, *compositor, std::move(next), i * kStepMs))
        std::abort();
      draw += Clock::now() - t0;
      if (i > 0) hand_over();
      if (i + 1 < kFrames) next = compose_at(i + 1);
      t0 = Clock::now();
      if (!cw::render::start_read_back(*compositor)) std::abort();
      start += Clock::now() - t0;
    }
    hand_over();
    auto ms = [](Clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count() / kFrames;
    };
    state.counters["compose_ms"] = ms(compose);
    state.counters["readback_ms"] = ms(readback);
    state.counters["draw_submit_ms"] = ms(draw);
    state.counters["readback_start_ms"] = ms(start);
    state.counters["pipe_write_ms"] = ms(pipe);
    if (!cw::media::finish_video_writer(std::move(*writer))) std::abort();
  }
}
BENCHMARK(BM_FrameSplitPipelined)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DrawByLayer(benchmark::State& state) {
  using cw::render::ComposedFrame;
  using cw::render::DrawLayer;
  Fixture& f = fixture();
  auto session = cw::session::open_project_package(f.package, f.gpu.device, f.gpu.queue);
  auto compositor = cw::render::create_composite_pipeline(f.gpu.device, f.gpu.queue);
  if (!session || !compositor) std::abort();
  std::vector<ComposedFrame> frames;
  for (int i = 0; i < 20; ++i) {
    // Spread over the timeline, the zoom's stretch included.
    auto frame = cw::session::compose_frame(*session, (i * 97 % kFrames) * kStepMs, 1920, 1080);
    if (!frame) std::abort();
    frames.push_back(std::move(*frame));
  }
  std::vector<std::uint8_t> pixels(std::size_t{1920} * 1080 * 4);
  // The median of three draws with read-back, in ms.
  auto timed = [&](const ComposedFrame& frame) {
    std::vector<double> ms;
    for (int k = 0; k < 3; ++k) {
      const auto t0 = Clock::now();
      if (!cw::render::draw_layers(*compositor, frame) ||
          !cw::render::read_back_frame_into(*compositor, pixels))
        std::abort();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[1];
  };
  constexpr const char* kinds[] = {"screen", "camera", "sprite", "solid", "mask", "click", "bitmap"};
  auto shadow_of = [](DrawLayer& layer) -> std::optional<cw::render::LayerShadow>* {
    return std::visit(
        [](auto& v) -> std::optional<cw::render::LayerShadow>* {
          if constexpr (requires { v.shadow; })
            return &v.shadow;
          else
            return nullptr;
        },
        layer.value);
  };
  // A screen or camera as an opaque solid of its shape: the same pieces,
  // blending and edges, so the difference is what reading its texture
  // (and a camera's grade) costs.
  auto opaque_shape = [](const DrawLayer& layer) -> std::optional<DrawLayer::SolidRect> {
    const cw::render::Color grey{0.5f, 0.5f, 0.5f, 1.0f};
    if (const auto* s = std::get_if<DrawLayer::Screen>(&layer.value); s && !s->inset_width)
      return DrawLayer::SolidRect{std::nullopt, s->rect, grey, s->radius};
    if (const auto* c = std::get_if<DrawLayer::Camera>(&layer.value))
      return DrawLayer::SolidRect{std::nullopt, c->rect, grey, c->radius};
    return std::nullopt;
  };
  double bare = 0, backdrop = 0, whole = 0;
  std::map<std::string, double> by_kind;  // summed over the frames
  for (auto _ : state) {
    for (const ComposedFrame& frame : frames) {
      ComposedFrame clear;
      clear.width = frame.width;
      clear.height = frame.height;
      bare += timed(clear);
      whole += timed(frame);
      ComposedFrame ground = clear;
      ground.backdrop = frame.backdrop;
      const double ground_ms = timed(ground);
      backdrop += ground_ms;
      for (const DrawLayer& layer : frame.layers) {
        ComposedFrame one = ground;
        one.layers = {layer};
        const std::string kind = kinds[layer.value.index()];
        const double with_ms = timed(one);
        double layer_ms = with_ms;
        if (auto* shadow = shadow_of(one.layers[0]); shadow && shadow->has_value()) {
          shadow->reset();
          layer_ms = timed(one);
          by_kind[kind + "_shadow_ms"] += with_ms - layer_ms;
        }
        by_kind[kind + "_ms"] += layer_ms - ground_ms;
        if (auto shape = opaque_shape(layer)) {
          ComposedFrame solid = ground;
          solid.layers = {DrawLayer{std::move(*shape)}};
          by_kind[kind + "_sampling_ms"] += layer_ms - timed(solid);
        }
      }
    }
  }
  const double n = static_cast<double>(frames.size());
  state.counters["bare_clear_ms"] = bare / n;
  state.counters["backdrop_ms"] = (backdrop - bare) / n;
  state.counters["whole_ms"] = whole / n;
  state.counters["whole_over_bare"] = whole / bare;
  for (const auto& [name, ms] : by_kind) state.counters[name] = ms / n;
}
BENCHMARK(BM_DrawByLayer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter(
      {{"bare ffmpeg / export (target >= 0.7 on four cores, >= 0.8 on all)", "BM_BareFfmpegEncode",
        "BM_Export", true}},
      [] {
        std::printf("realtime factor = %d s / BM_Export's wall time (target >= 2, floor 1)\n", kSeconds);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
