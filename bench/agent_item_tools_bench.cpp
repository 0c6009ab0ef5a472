// The assistant's item tools through run_tool against the direct edit each
// performs (the audio lane re-pack included), on a generated project of 300
// slices, 200 masks, 1,000 detached audio clips and 100 music parts. Every
// iteration starts from a fresh copy of the context, made outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/ids.hpp"
#include "ratio_reporter.hpp"
#include "tool_context_copies.hpp"

namespace {

using namespace cw;

// Times adding a mask, changing an audio clip and removing a mask, each as a tool call and as a
// direct edit. The context built here is kept once by base() and copied for the runs, so an edit
// never meets the result of an earlier one. The tool calls address items by id, which is why the
// ids set here must match those in their JSON. main pairs the benchmarks by name.
agent::ToolContext busy_context() {
  agent::ToolContext c;
  c.recording_width = 1920;
  c.recording_height = 1080;
  c.project.config.audio.background_audio_file_name = "song.mp3";
  project::Scene scene;
  scene.slices = cw::bench::busy_slices();
  // One 2 s mask every 18 s: the first covers 6-8 s, the last starts at 3,588 s.
  for (int i = 0; i < 200; ++i) {
    auto m = project::new_mask(i * 18000.0 + 6000, i * 18000.0 + 8000, "highlight", {{0, 0, 100, 100}});
    // Replaces the id from new_mask with a predictable one, so that the removals can name mask100.
    m.id = "mask" + std::to_string(i);
    scene.masks.push_back(m);
  }
  (void)scene.set_audio_clips(cw::bench::busy_audio_clips());
  std::vector<project::MusicClip> music;
  // Each part lasts 20 s and starts 25 s after the one before, so 5 s gaps remain and none
  // overlap.
  for (int i = 0; i < 100; ++i) {
    project::MusicClip m;
    m.id = "music" + std::to_string(i);
    m.output_start_ms = i * 25000.0;
    m.duration_ms = 20000;
    music.push_back(m);
  }
  (void)scene.set_music_clips(music);
  c.project.scenes.push_back(std::move(scene));
  return c;
}

const agent::ToolContext& base() {
  static const agent::ToolContext c = busy_context();
  return c;
}

template <typename Body>
void on_copies(benchmark::State& state, Body body) {
  cw::bench::on_copies(state, base(), body);
}

void tool(benchmark::State& state, const char* name, const char* input) {
  cw::bench::tool_on_copies(state, base(), name, input);
}

// Timeline 0-10 s is slice 0 at speed 1, with no mask before 6 s.
void BM_ToolAddMask(benchmark::State& s) {
  tool(s, "add_mask",
       R"({"start_ms": 1000, "end_ms": 4000, "areas": [{"x": 0.1, "y": 0.1, "width": 0.3, "height": 0.2}]})");
}
void BM_ToolUpdateAudio(benchmark::State& s) {
  tool(s, "update_audio", R"({"id": "clip500", "volume": 0.5, "speed": 1.5})");
}
void BM_ToolRemove(benchmark::State& s) {
  tool(s, "remove", R"({"ids": ["mask100"]})");
}

void BM_DirectAddMask(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    const engine::Timeline timeline(scene.slices);
    // The pixel box equals the fractions given to the tool on the 1920 x 1080 recording: 0.1 *
    // 1920 = 192, 0.1 * 1080 = 108, 0.3 * 1920 = 576 and 0.2 * 1080 = 216.
    scene.masks.push_back(project::new_mask(*timeline.to_source(1000), *timeline.to_source(3999.5) + 0.5,
                                            "sensitive-data", {{192, 108, 576, 216}}));
    cw::bench::repack(c.project);
  });
}

void BM_DirectUpdateAudio(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    auto clips = *scene.audio_clips();
    // The iterator is used without a check, so busy_audio_clips() has to supply a clip with the id
    // clip500.
    auto clip = std::ranges::find(clips, "clip500", &project::AudioClip::id);
    clip->volume = 0.5;
    // At speed 1.5 a clip plays in two thirds of its time, so this must be stored in the scene
    // before the lanes are packed again.
    clip->speed = 1.5;
    (void)scene.set_audio_clips(std::move(clips));
    cw::bench::repack(c.project);
  });
}

void BM_DirectRemove(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    std::erase_if(scene.masks, [](const project::Mask& m) { return m.id == "mask100"; });
    // Removing a mask changes no clip, yet copying the clips, compacting their layers and storing
    // them again is part of the work timed here.
    auto clips = *scene.audio_clips();
    project::compact_audio_layers(clips);
    (void)scene.set_audio_clips(std::move(clips));
    cw::bench::repack(c.project);
  });
}

BENCHMARK(BM_ToolAddMask);
BENCHMARK(BM_DirectAddMask);
BENCHMARK(BM_ToolUpdateAudio);
BENCHMARK(BM_DirectUpdateAudio);
BENCHMARK(BM_ToolRemove);
BENCHMARK(BM_DirectRemove);

}  // namespace

int main(int argc, char** argv) {
  // Each row holds a label, the tool benchmark and then its direct counterpart, so the printed
  // figure is tool time over direct time.
  cw::bench::RatioReporter reporter({
      {"add_mask (run_tool / direct edit, target <= 2)", "BM_ToolAddMask", "BM_DirectAddMask"},
      {"update_audio (run_tool / direct edit, target <= 2)", "BM_ToolUpdateAudio", "BM_DirectUpdateAudio"},
      {"remove by id (run_tool / direct edit, target <= 2)", "BM_ToolRemove", "BM_DirectRemove"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
