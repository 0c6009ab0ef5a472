// The recording pill's frame while recording, with the microphone's meter
// live and a new 1280 × 720 camera picture converted and uploaded into the
// bubble's texture every frame, against a bare frame: whole frames in real
// windows (the pill's and the bubble's: facade, OpenGL draw, texture upload
// and swap), and the same frames headless. Needs the tests' X and sound
// servers: run it under scripts/test-services.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "cw/testing/files.hpp"
#include "cw/ui/window.hpp"
#include "null_textures.hpp"
#include "start/recorder.hpp"
#include "start/recording_hud.hpp"
#include "window_frames.hpp"

namespace {

using namespace cw;

struct Fixture {
  bench::NullTextures textures;
  cw::testing::TempFolder folder;
  studio::RecordingState state;
  std::shared_ptr<recording::CameraFeed> feed;
  std::vector<recording::CameraPicture> pictures;
  std::size_t next = 0;
  bool ok = false;

  Fixture() {
    auto camera = recording::CameraRecorder::open(recording::CameraInput::test_pattern(), "Bench Camera",
                                                  recording::RecorderLog::without_file());
    if (!camera) {
      std::fprintf(stderr, "camera: %s\n", camera.error().to_string().c_str());
      return;
    }
    feed = camera->feed();
    studio::RecordingRequest choice;
    choice.kind = studio::SourceKind::Display;
    choice.microphone = "cw_pipe_source";
    choice.capture_input = false;
    state.choice = choice;
    state.output_dir = folder.path() / "recording";
    state.camera.emplace();
    state.camera->camera = *camera;
    if (auto failed = studio::start_recorder(state)) {
      std::fprintf(stderr, "%s\n", failed->c_str());
      return;
    }
    // Two different pictures, so each frame has a new one to convert.
    for (std::uint8_t shade : {40, 200})
      pictures.push_back(
          std::make_shared<const std::vector<std::uint8_t>>(recording::i420_size(1280, 720), shade));
    ok = true;
  }
  ~Fixture() {
    if (ok) studio::delete_recording(state);
  }

  void hud(ui::Ui& root, ui::WindowFrame& window, bool new_picture) {
    if (new_picture) feed->store(pictures[next++ % 2]);
    benchmark::DoNotOptimize(studio::recording_hud(state, root, window));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RecordingHud(benchmark::State& st) {
  Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no recorder (run under scripts/test-services)");
    return;
  }
  bench::FrameRun run;
  run.size = {520, 110};
  run.frames = 1000;
  // A bare frame shows no bubble, and the runner closes an extra window on
  // a frame that does not show it: each kind runs as one block.
  run.interleaved = false;
  run.setup = [&](ui::Context& ctx) {
    if (ctx.textures() == nullptr) ctx.set_texture_manager(&f.textures);
    ui::apply_palette(ctx);
  };
  auto hud_kind = [&](std::string name, bool new_picture) {
    return bench::FrameKind{
        std::move(name),
        [&f, new_picture](ui::Ui& root) {
          ui::WindowFrame window;
          f.hud(root, window, new_picture);
        },
        [&f, new_picture](ui::Ui& root, ui::WindowFrame& window) { f.hud(root, window, new_picture); }};
  };
  // "still": the same pill without a new picture, what conversion and upload add.
  const std::vector<bench::FrameKind> kinds{bench::bare_frame(), hud_kind("hud", true),
                                            hud_kind("still", false)};
  for (auto _ : st) {
    const auto times = bench::bench_frames(st, run, kinds);
    if (!times) return;
    std::fprintf(stderr,
                 "recording pill frame with a new camera picture / bare frame, p50: %.2f (at most 3)\n",
                 times->window.ratio(1, 0, 0.5));
  }
}
BENCHMARK(BM_RecordingHud)->Iterations(1)->Unit(benchmark::kMillisecond);

// The conversion alone, of one 1280 × 720 picture: the whole 360 × 202
// image, against the centre 202 × 202 that the bubble shows.
recording::CameraFrame bench_picture() {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(recording::i420_size(1280, 720));
  std::uint32_t x = 1;
  for (auto& b : *bytes) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return {bytes, 1280, 720};
}

void BM_ConvertWhole(benchmark::State& st) {
  const recording::CameraFrame frame = bench_picture();
  for (auto _ : st) benchmark::DoNotOptimize(recording::camera_frame_to_rgba(frame, 360, true));
}
BENCHMARK(BM_ConvertWhole)->Unit(benchmark::kMicrosecond);

void BM_ConvertCentre(benchmark::State& st) {
  const recording::CameraFrame frame = bench_picture();
  recording::RgbaImage image;
  for (auto _ : st) {
    recording::camera_frame_centre_to_rgba(frame, 360, true, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_ConvertCentre)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
