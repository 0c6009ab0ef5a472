// Timing the assistant's tools: each iteration works on a fresh copy of one
// context, made and destroyed outside the timing, and the direct edits
// re-pack the audio lanes as run_tool does after a change.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cw/agent/tool_context.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/ids.hpp"

namespace cw::bench {

inline void repack(project::Project& p) {
  const engine::Timeline timeline(p.scenes.front().slices);
  (void)engine::pack_audio_lanes(p.scenes.front(), p.config.audio, timeline);
}

template <typename Body>
void on_copies(benchmark::State& state, const agent::ToolContext& base, Body body) {
  for (auto _ : state) {
    state.PauseTiming();
    agent::ToolContext c = base;
    state.ResumeTiming();
    body(c);
    benchmark::DoNotOptimize(c.project.scenes.front().slices.data());
    state.PauseTiming();
    { agent::ToolContext gone = std::move(c); }
    state.ResumeTiming();
  }
}

// Times one tool call through run_tool; a failing call fails the benchmark.
inline void tool_on_copies(benchmark::State& state, const agent::ToolContext& base, const char* name,
                           const char* input) {
  const json::Value value = json::parse(input).value();
  on_copies(state, base, [&](agent::ToolContext& c) {
    auto r = agent::run_tool(c, name, value);
    if (!r) state.SkipWithError(r.error().c_str());
  });
}

// 300 slices of 10 s with 2 s cut between them, every third at speed 2.
inline std::vector<project::Slice> busy_slices() {
  std::vector<project::Slice> slices;
  for (int i = 0; i < 300; ++i) {
    project::Slice s;
    s.id = "slice" + std::to_string(i);
    s.source_start_ms = i * 12000.0;
    s.source_end_ms = s.source_start_ms + 10000;
    s.time_scale = i % 3 == 1 ? 0.5 : 1;
    slices.push_back(s);
  }
  return slices;
}

// 1,000 detached audio clips 2.5 s apart on two layers, 2.4 s of source each.
inline std::vector<project::AudioClip> busy_audio_clips() {
  std::vector<project::AudioClip> clips;
  for (int i = 0; i < 1000; ++i) {
    project::AudioClip a;
    a.id = "clip" + std::to_string(i);
    a.output_start_ms = i * 2500.25;
    a.source_start_ms = i * 3000.0;
    a.source_end_ms = a.source_start_ms + 2400;
    a.layer = static_cast<std::uint32_t>(i % 2);
    clips.push_back(a);
  }
  return clips;
}

// The dispatcher's busy generated project: 300 slices, 500 zooms, 200 masks,
// 500 titles and 1,000 audio clips.
inline agent::ToolContext busy_tool_context() {
  agent::ToolContext c;
  project::Scene scene;
  scene.slices = busy_slices();
  for (int i = 0; i < 500; ++i) scene.zooms.push_back(project::new_zoom(i * 7200.0, i * 7200.0 + 1000, 2));
  for (int i = 0; i < 200; ++i) {
    scene.masks.push_back(project::new_mask(i * 18000.0, i * 18000.0 + 2000, "highlight", {}));
  }
  project::Track titles;
  titles.kind = project::TrackKind::Text;
  for (int i = 0; i < 500; ++i) titles.clips.push_back(project::new_title_clip(i * 5000.0, 3000, "Title"));
  (void)scene.set_tracks({titles});
  (void)scene.set_audio_clips(busy_audio_clips());
  c.project.scenes.push_back(std::move(scene));
  return c;
}

}  // namespace cw::bench
