// The two scenes the item tool tests run on: a plain 20 s recording, and one
// edited with a cut, a fast part and a title card. The recording is 1920 × 1080.
#pragma once

#include "cw/agent/tools.hpp"
#include "cw/testing/records.hpp"
#include "tool_fixture.hpp"

namespace cw::agent::fixture {

inline ToolContext with_scene(project::Scene scene) {
  ToolContext c;
  c.project.scenes.push_back(std::move(scene));
  c.recording_width = 1920;
  c.recording_height = 1080;
  return c;
}

// Timeline = recording, 0-20 s.
inline ToolContext plain() {
  return with_scene(testing::scene_of({testing::recording("a", 0, 20000)}));
}

// Timeline 0-4 s = recording 0-4 s; 4-6 s of the recording is cut; 4-8 s =
// 6-10 s; a 2 s title card at 8-10 s; 10-15 s = 10-20 s at 2× speed.
inline ToolContext edited() {
  return with_scene(
      testing::scene_of({testing::recording("a", 0, 4000), testing::recording("b", 6000, 10000),
                         testing::card("t", 10000, 2000), testing::recording("c", 10000, 20000, 0.5)}));
}

enum class SceneKind { Plain, Edited };

inline ToolContext scene(SceneKind kind) {
  return kind == SceneKind::Plain ? plain() : edited();
}

}  // namespace cw::agent::fixture
