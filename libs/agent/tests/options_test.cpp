/*
 * Checks the options given to the agent without a host, with one, and with a host whose catalogue
 * is null, holding the fixed part to a stored JSON file byte for byte.
 */
#include "cw/agent/options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_host.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; an unreadable file
// gives an empty text.
std::string expected_without_host() {
  auto text = cw::read_file(std::filesystem::path(CW_TEST_DATA) / "options_without_host.json");
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

TEST(Options, WithoutAHostTheFixedPartsOnly) {
  auto c = fixture::one_clip();
  auto r = run_tool(c, "get_options", json::Value());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content, expected_without_host());
  EXPECT_EQ(r->summary, "Read the options");
  EXPECT_FALSE(r->project_changed);
  const std::string_view guide = settings_guide();
  // Pins the length in bytes, so an edit to the guide's wording has to change this number as well.
  EXPECT_EQ(guide.size(), 5207u);
  EXPECT_TRUE(guide.starts_with("Settings in the project file (patch_project paths;"));
  EXPECT_TRUE(guide.ends_with("Project name: /name."));
}

TEST(Options, TheHostsCatalogueComesFirst) {
  auto host = std::make_shared<fixture::RecordingHost>();
  host->catalogue_value = fixture::thirteen_key_catalogue();
  const auto v = describe_options(host.get());
  std::vector<std::string> keys;
  for (const auto& [key, value] : v.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "wallpapers", "music", "favoriteMusic", "myVoices", "cloudVoices", "narrationLanguage",
                      "narrationVoice", "cursorSets", "cameraLooks", "presets", "recordedAudio", "hasCamera",
                      "hasTranscript", "gradients", "settings", "deviceFrames", "formats"}));
  // Past the catalogue, the same bytes as without a host.
  json::Object rest;
  // Starts at 13 to skip the catalogue's keys, wallpapers to hasTranscript; "gradients" is the
  // first fixed one. A change to the fixture's key count must change this too.
  for (std::size_t i = 13; i < v.as_object().size(); ++i) {
    const auto& [key, value] = v.as_object().at_index(i);
    rest.push_back(key, value);
  }
  EXPECT_EQ(json::to_compact(json::Value(std::move(rest))), expected_without_host());

  // A null catalogue makes the whole answer null, fixed parts included.
  host->catalogue_value = json::Value();
  EXPECT_TRUE(describe_options(host.get()).is_null());
}

}  // namespace
}  // namespace cw::agent
