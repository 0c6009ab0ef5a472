// What the assistant's tool benchmarks share: the dispatcher's lane re-pack,
// which the direct edits do too, and timing a body on a fresh copy of a
// context each iteration, the copy made and dropped outside the timing.
#pragma once

#include <benchmark/benchmark.h>

#include <utility>

#include "cw/agent/tool_context.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"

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

}  // namespace cw::bench
