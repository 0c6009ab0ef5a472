// Frame composition against decoding alone, in the same run: 600
// consecutive 1920 × 1080 frames of a 1080p30 package (the screen over a
// picture backdrop, with its shadow and a zoom) composed one after the other,
// against a FrameReader that decodes the same screen frames with the
// options composition opens it with (RGBA at 60 frames a second). A third
// run times the screen's frame source alone (decoding and texture writes).
// The layered runs compose the same 600 frames with a 1280 × 720 camera
// showing a face (face tracking on), the cursor with click rings, a blur
// mask, a title's word entrance and captions, against decoding the screen
// and the camera frames alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/reader.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/compose.hpp"
#include "cw/session/project_from_recording.hpp"
#include "package_fixture.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 600;
constexpr double kStepMs = 1000.0 / 30;

struct Fixture {
  fs::path dir;
  fs::path package;
  fs::path layered;
  fs::path screen;
  fs::path camera;
  cw::render::GpuDevice gpu;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "cw-compose-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    auto made = cw::bench::make_1080p30_package(dir);
    package = made.folder;
    screen = package / "recording" / "channel-1-display-0.mp4";

    // The layered package: the same recording with every layer on.
    layered = dir / "projects" / "Layered.clipwright";
    fs::copy(package, layered, fs::copy_options::recursive);
    auto second = cw::project::load_project_folder(layered);
    if (!second) std::abort();
    auto& p = second->project;
    p.config.camera.enable_face_tracking = true;
    p.config.cursor.click_effect = cw::project::ClickEffect{cw::project::ClickEffect::Ripple{}};
    p.config.cursor.set.id = "macos";
    p.config.captions.enable_transcript = true;
    cw::project::Mask mask;
    mask.type = "sensitive-data";
    mask.source_start_ms = 0;
    mask.source_end_ms = 30000;
    mask.bounds = {{200, 200, 400, 120}};
    p.scenes[0].masks = {mask};
    cw::project::Track titles;
    titles.kind = cw::project::TrackKind::Text;
    cw::project::Clip title;
    title.id = "title";
    title.source_end_ms = 30000;
    title.anim_in = cw::project::ClipAnim{"words", 3000};
    cw::project::TextStyle style;
    style.content = "Composing *every* layer at once";
    title.text = style;
    titles.clips = {title};
    if (!p.scenes[0].set_tracks({titles})) std::abort();
    if (!cw::project::save_project(*second)) std::abort();
    camera = dir / "camera.mp4";
    cw::Command face{*cw::media::ffmpeg_path(),
                     {"-hide_banner",
                      "-loglevel",
                      "error",
                      "-nostdin",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "color=gray:size=1280x720:rate=30:duration=21",
                      "-i",
                      "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                      "-filter_complex",
                      "[1:v]scale=720:720[p];[0:v][p]overlay=400:0",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p",
                      camera.string()}};
    auto made_camera = cw::run_status(face);
    if (!made_camera || !made_camera->success()) std::abort();
    auto device = cw::render::create_gpu_device();
    if (!device) std::abort();
    gpu = std::move(*device);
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

void BM_ComposeFrames(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Opening (one probe, the asset roots) is not composition.
    state.PauseTiming();
    auto session = cw::session::open_project_package(f.package, f.gpu.device, f.gpu.queue);
    state.ResumeTiming();
    if (!session) {
      state.SkipWithError(session.error().to_string().c_str());
      return;
    }
    for (int i = 0; i < kFrames; ++i) {
      auto frame = cw::session::compose_frame(*session, i * kStepMs, 1920, 1080);
      if (!frame) {
        state.SkipWithError(frame.error().to_string().c_str());
        return;
      }
      benchmark::DoNotOptimize(frame->layers.data());
    }
  }
}
BENCHMARK(BM_ComposeFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_DecodeFrames(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    cw::media::ReaderOptions options;
    options.fps = 60;
    auto reader = cw::media::open_frame_reader(f.screen, cw::media::Origin::Recording, options);
    if (!reader) {
      state.SkipWithError(reader.error().to_string().c_str());
      return;
    }
    // Composition shows the frame nearest to each step's time: it reads
    // every frame up to the last step's.
    const double last = (kFrames - 1) * kStepMs;
    while (true) {
      auto frame = cw::media::read_video_frame(*reader);
      if (!frame || !*frame) break;
      benchmark::DoNotOptimize((*frame)->pixels.get());
      if (last < (*frame)->time_ms + 500.0 / 60) break;
    }
  }
}
BENCHMARK(BM_DecodeFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// Opens the layered package with its camera, and gives it a cursor that
// moves and clicks and a caption line every second.
std::optional<cw::session::ProjectSession> open_layered(Fixture& f) {
  ::setenv("CW_DEBUG_CAMERA", f.camera.c_str(), 1);
  auto session = cw::session::open_project_package(f.layered, f.gpu.device, f.gpu.queue);
  ::unsetenv("CW_DEBUG_CAMERA");
  if (!session) return std::nullopt;
  auto& log = session->input_log;
  const auto& display = session->sources.screen_rect;
  log.cursor_ids = {"arrow"};
  for (int i = 0; i < 2000; ++i)
    log.moves.push_back({display.width * (0.2 + 0.6 * (i % 200) / 200.0), display.height * 0.5, 0, i * 10.0});
  for (int i = 0; i < 40; ++i)
    log.clicks.push_back({i * 500.0, display.width * 0.5, display.height * 0.5, true, false});
  for (int i = 0; i < 20; ++i)
    for (int w = 0; w < 5; ++w)
      session->captions.words.push_back(
          {"word" + std::to_string(w), i * 1000.0 + w * 180, i * 1000.0 + w * 180 + 150});
  cw::session::relayout_captions(session->captions, false, true);
  return std::move(*session);
}

void BM_ComposeLayered(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto session = open_layered(f);
    state.ResumeTiming();
    if (!session || !session->camera) {
      state.SkipWithError("the layered package did not open with its camera");
      return;
    }
    for (int i = 0; i < kFrames; ++i) {
      auto frame = cw::session::compose_frame(*session, i * kStepMs, 1920, 1080);
      if (!frame) {
        state.SkipWithError(frame.error().to_string().c_str());
        return;
      }
      benchmark::DoNotOptimize(frame->layers.data());
    }
    state.PauseTiming();
    state.counters["faces"] = session->face_tracker.face ? 1 : 0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ComposeLayered)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_DecodeScreenAndCamera(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    cw::media::ReaderOptions options;
    options.fps = 60;
    auto screen = cw::media::open_frame_reader(f.screen, cw::media::Origin::Recording, options);
    auto camera = cw::media::open_frame_reader(f.camera, cw::media::Origin::Recording, options);
    if (!screen || !camera) {
      state.SkipWithError("decoder did not open");
      return;
    }
    const double last = (kFrames - 1) * kStepMs;
    for (auto* reader : {&*screen, &*camera})
      while (true) {
        auto frame = cw::media::read_video_frame(*reader);
        if (!frame || !*frame) break;
        benchmark::DoNotOptimize((*frame)->pixels.get());
        if (last < (*frame)->time_ms + 500.0 / 60) break;
      }
  }
}
BENCHMARK(BM_DecodeScreenAndCamera)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// The screen's frame source alone: the same decoding plus the texture
// write of every new picture, without the rest of composition.
void BM_SourceFrames(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto source = cw::session::new_video_frame_source(f.gpu.device, *f.gpu.queue, f.screen, "screen");
    if (!source) {
      state.SkipWithError(source.error().to_string().c_str());
      return;
    }
    source->origin = cw::media::Origin::Recording;
    for (int i = 0; i < kFrames; ++i) {
      auto got = cw::session::fetch_video_frame(*source, f.gpu.device, *f.gpu.queue, i * kStepMs);
      if (!got) {
        state.SkipWithError(got.error().to_string().c_str());
        return;
      }
    }
  }
}
BENCHMARK(BM_SourceFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter(
      {{"compose / decode alone (target <= 1.25)", "BM_ComposeFrames", "BM_DecodeFrames", true},
       {"compose / frame source alone", "BM_ComposeFrames", "BM_SourceFrames", true},
       {"frame source / decode alone", "BM_SourceFrames", "BM_DecodeFrames", true},
       {"layered compose / screen and camera decode (target <= 1.4)", "BM_ComposeLayered",
        "BM_DecodeScreenAndCamera", true}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
