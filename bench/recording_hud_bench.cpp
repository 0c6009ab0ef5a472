// The recording pill's frame while recording, with the microphone's meter
// live and a new 1280 × 720 camera picture converted and uploaded into the
// bubble's texture every frame, against a bare frame of the same context.
// Needs the tests' X and sound servers: run it under scripts/test-services.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "cw/testing/files.hpp"
#include "cw/ui/window.hpp"
#include "ratio_reporter.hpp"
#include "start/recorder.hpp"
#include "start/recording_hud.hpp"

namespace {

using namespace cw;

class NullTextures : public ui::TextureManager {
 public:
  ui::TextureId create(std::string_view, int, int, std::span<const std::uint8_t>,
                       ui::TextureOptions) override {
    return ++next_;
  }
  void free(ui::TextureId) override {}
  bool update(ui::TextureId, int, int, std::span<const std::uint8_t>) override { return true; }

 private:
  ui::TextureId next_ = 0;
};

struct Fixture {
  ui::Context ctx;
  NullTextures textures;
  ui::FrameInput input;
  cw::testing::TempFolder folder;
  studio::RecordingState state;
  std::shared_ptr<recording::CameraFeed> feed;
  std::vector<recording::CameraPicture> pictures;
  std::size_t next = 0;
  bool ok = false;

  Fixture() {
    ctx.set_texture_manager(&textures);
    ui::apply_palette(ctx);
    input.screen_size = {520, 110};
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
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_HudFrame(benchmark::State& st) {
  Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no recorder (run under scripts/test-services)");
    return;
  }
  for (auto _ : st) {
    f.feed->store(f.pictures[f.next++ % 2]);
    f.input.time += 1.0 / 30;  // the meter takes a sample every frame
    ui::WindowFrame frame;
    f.ctx.run_frame(f.input,
                    [&](ui::Ui& ui) { benchmark::DoNotOptimize(studio::recording_hud(f.state, ui, frame)); });
  }
}

// The same pill without a new picture: what the conversion and upload add.
void BM_HudFrameNoNewPicture(benchmark::State& st) {
  Fixture& f = fixture();
  if (!f.ok) {
    st.SkipWithError("no recorder (run under scripts/test-services)");
    return;
  }
  for (auto _ : st) {
    f.input.time += 1.0 / 30;
    ui::WindowFrame frame;
    f.ctx.run_frame(f.input,
                    [&](ui::Ui& ui) { benchmark::DoNotOptimize(studio::recording_hud(f.state, ui, frame)); });
  }
}

void BM_BareFrame(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) {
    f.input.time += 1.0 / 30;
    f.ctx.run_frame(f.input, [&](ui::Ui& ui) { benchmark::DoNotOptimize(&ui); });
  }
}

BENCHMARK(BM_HudFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HudFrameNoNewPicture)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareFrame)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"recording pill frame with a new camera picture / bare frame, median (at most 3)", "BM_HudFrame",
       "BM_BareFrame"},
      {"recording pill frame without a new picture / bare frame, median", "BM_HudFrameNoNewPicture",
       "BM_BareFrame"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
