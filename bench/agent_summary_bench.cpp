// The assistant's audio summary of a busy scene (300 slices, 1,000 detached
// clips, 200 music parts, 200 takes of which half are narration), read and
// written as the compact text the model gets, against a bare compact write
// of the same stored records in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cw/agent/audio_summary.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace cw;

agent::ToolContext busy_context() {
  agent::ToolContext c;
  c.recorded_audio = {agent::RecordedAudioKind::Microphone, agent::RecordedAudioKind::SystemAudio};
  project::Scene scene;
  for (int i = 0; i < 300; ++i) {
    project::Slice s;
    s.id = "slice" + std::to_string(i);
    s.source_start_ms = i * 12000.0;  // 2 s cut between slices
    s.source_end_ms = s.source_start_ms + 10000;
    // Every third slice has another time scale, so the timeline is not a plain sum of source
    // lengths.
    s.time_scale = i % 3 == 0 ? 0.5 : 1;
    scene.slices.push_back(s);
  }
  std::vector<project::AudioClip> clips;
  for (int i = 0; i < 1000; ++i) {
    project::AudioClip a;
    a.id = "clip" + std::to_string(i);
    a.track = i % 2 ? project::AudioClipTrack::SystemAudio : project::AudioClipTrack::Microphone;
    // The quarter millisecond gives most starts a fraction to be written: clip 1 starts at
    // 2500.25, clip 4 at 10001. The step also exceeds the 2400 ms of source each clip takes.
    a.output_start_ms = i * 2500.25;
    a.source_start_ms = i * 3000.0;
    a.source_end_ms = a.source_start_ms + 2400;
    a.speed = i % 5 == 0 ? 2 : 1;
    a.volume = 0.8;
    // The layer follows the track: microphone clips are on layer 0, system audio on layer 1.
    a.layer = static_cast<std::uint32_t>(i % 2);
    // Multiples of four are even, so the boost falls on microphone clips alone.
    if (i % 4 == 0) a.cw_boost_db = 6;
    clips.push_back(a);
  }
  std::vector<project::MusicClip> parts;
  for (int i = 0; i < 200; ++i) {
    project::MusicClip m;
    m.id = "music" + std::to_string(i);
    m.output_start_ms = i * 12000.5;
    m.duration_ms = 11000;
    // File name and volume are set on different cycles, so the parts cover all four combinations:
    // part 0 has both, part 1 neither, part 2 just a volume and part 3 just a file name.
    if (i % 3 == 0) m.file_name = "track" + std::to_string(i) + ".mp3";
    if (i % 2 == 0) m.volume = 0.4;
    parts.push_back(m);
  }
  for (int i = 0; i < 200; ++i) {
    project::VoiceOver v;
    v.id = "take" + std::to_string(i);
    v.file_name = "voiceover-" + std::to_string(i) + ".wav";
    // Even takes start 100 ms into a slice and odd ones 6100 ms: take 1 starts at 18100, inside
    // slice 1, which covers 12000 to 22000. No take starts in a cut.
    v.source_start_ms = i * 18000.0 + 100;
    v.voiceover_duration_ms = 4000;
    v.source = i % 2 ? json::Value(json::Object{{"type", "kokoro"},
                                                {"text", "Here is what this part of the video shows."},
                                                {"voiceId", "af_heart"}})
                     : json::Value(json::Object{{"type", "microphone"}});
    scene.voice_overs.push_back(v);
  }
  (void)scene.set_audio_clips(clips);
  (void)scene.set_music_clips(parts);
  c.project.config.audio.background_audio_file_name = "Chill/lofi.mp3";
  c.project.scenes.push_back(std::move(scene));
  return c;
}

// Both benchmarks read this one context, built on the first call, so the ratio compares work on
// the same records.
const agent::ToolContext& context() {
  static const agent::ToolContext c = busy_context();
  return c;
}

void BM_Summary(benchmark::State& state) {
  const agent::ToolContext& c = context();
  // Made before the loop, so the summary's time leaves out building the timeline.
  const engine::Timeline timeline(c.project.scenes.front().slices);
  for (auto _ : state) {
    std::string text = agent::summarize_audio(c, timeline);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Summary);

// The stored records as they are: the detached clips and music parts the
// scene keeps, and its takes, written compact.
void BM_BareWrite(benchmark::State& state) {
  const project::Scene& scene = context().project.scenes.front();
  json::Array takes;
  for (const project::VoiceOver& v : scene.voice_overs) takes.push_back(json::serialize(v));
  // Both finds are dereferenced unchecked, so the scene must hold these two keys; busy_context
  // fills them by setting non-empty clips and parts. The whole value is assembled before the loop,
  // which leaves the text write as the timed work.
  const json::Value records(json::Object{{"cwAudioClips", *scene.extras.find("cwAudioClips")},
                                         {"cwMusicClips", *scene.extras.find("cwMusicClips")},
                                         {"voiceOvers", std::move(takes)}});
  for (auto _ : state) {
    std::string text = json::to_compact(records);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BareWrite);

}  // namespace

int main(int argc, char** argv) {
  // The summary's time is divided by the bare write's, and the names must match the registered
  // functions.
  cw::bench::RatioReporter reporter(
      {{"summary ratio (summary time / bare compact write, target <= 2)", "BM_Summary", "BM_BareWrite"}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
