// The projects the tool tests run on, built from the shared record builders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/testing/records.hpp"

namespace cw::agent::fixture {

inline json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A context whose project holds the scene stored in tests/data/<name>.
inline ToolContext from_scene_file(std::string_view name) {
  ToolContext c;
  const auto text = cw::read_file(std::filesystem::path(CW_TEST_DATA) / name);
  EXPECT_TRUE(text) << name;
  auto scene = project::Scene::deserialize(parsed(text ? *text : std::string("null")));
  EXPECT_TRUE(scene) << name << ": " << (scene ? std::string() : scene.error().to_string());
  if (scene) c.project.scenes.push_back(std::move(*scene));
  c.recording_width = 1920;
  c.recording_height = 1080;
  return c;
}

// One 10 s clip of the recording.
inline ToolContext one_clip() {
  return from_scene_file("one_clip.scene.json");
}

// 60 s: a 0-20 s (source 0-20 s), b 20-30 s (source 30-50 s at speed 2), a
// 2 s title card at 30 s, c 32-60 s (source 60-88 s, faded in). Five
// chapters, two of them in cut parts of the recording; zooms, masks and a
// camera layout; two audio clips stored on one lane that overlap, and a
// narration at 34 s beside a music part at 31-33 s.
inline ToolContext sixty_seconds() {
  ToolContext c = from_scene_file("sixty_seconds.scene.json");
  c.project.config.audio.background_audio_file_name = "music.mp3";  // its part is at 31-33 s
  return c;
}

// The 60 s project with a stored chapter list that does not read.
inline ToolContext unreadable_chapters() {
  return from_scene_file("unreadable_chapters.scene.json");
}

inline std::string bytes_of(const project::Project& p) {
  auto v = project::Project::serialize(p);
  EXPECT_TRUE(v);
  return v ? json::to_compact(json::Value(*v)) : std::string();
}

inline ToolResult run(ToolContext& c, std::string_view name, std::string_view input) {
  return run_tool(c, name, input.empty() ? json::Value() : parsed(input));
}

inline std::string error_of(const ToolResult& r) {
  return r ? "ok: " + r->summary : r.error();
}

}  // namespace cw::agent::fixture
