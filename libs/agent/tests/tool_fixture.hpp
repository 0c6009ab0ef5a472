// The projects the tool tests run on, built from the shared record builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/project/ids.hpp"
#include "cw/testing/records.hpp"

namespace cw::agent::fixture {

inline json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// One 10 s clip of the recording.
inline ToolContext one_clip() {
  ToolContext c;
  c.project.scenes.push_back(testing::scene_of({testing::recording("a", 0, 10'000)}));
  c.recording_width = 1920;
  c.recording_height = 1080;
  return c;
}

// 60 s: a 0-20 s (source 0-20 s), b 20-30 s (source 30-50 s at speed 2), a
// 2 s title card at 30 s, c 32-60 s (source 60-88 s, faded in). Five
// chapters, two of them in cut parts of the recording; zooms, masks and
// layouts; two audio clips stored on one lane that overlap.
inline ToolContext sixty_seconds() {
  ToolContext c;
  auto card = testing::card("card", 50'000, 2000);
  auto last = testing::recording("c", 60'000, 88'000);
  last.cw_transition = project::Transition{"fade", 500};
  auto scene = testing::scene_of(
      {testing::recording("a", 0, 20'000), testing::recording("b", 30'000, 50'000, 0.5), card, last});
  scene.zooms = {testing::zoom_with_id("z1", 1000, 3000), testing::zoom_with_id("z2", 40'000, 44'000)};
  scene.masks = {testing::mask_at("m1", 5000, 8000), testing::mask_at("gone", 22'000, 26'000)};
  scene.layouts = {project::new_layout(10'000, 12'000, "camera-overlay")};
  auto on_card = testing::chapter("on_card", 50'000);
  on_card.card = "card";
  EXPECT_TRUE(
      scene.set_chapters({testing::chapter("intro", 0), testing::chapter("cut1", 25'000),
                          testing::chapter("fast", 40'000), on_card, testing::chapter("cut2", 55'000)}));
  EXPECT_TRUE(scene.set_audio_clips(
      std::vector{testing::audio_clip("voice", 1000, 3000, 0), testing::audio_clip("music", 2000, 3000, 0)}));
  c.project.scenes.push_back(std::move(scene));
  c.recording_width = 1920;
  c.recording_height = 1080;
  return c;
}

// The 60 s project with a stored chapter list that does not read.
inline ToolContext unreadable_chapters() {
  ToolContext c = sixty_seconds();
  c.project.scenes.front().extras.insert("cwChapters", json::Array{json::Value("not a chapter")});
  return c;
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
