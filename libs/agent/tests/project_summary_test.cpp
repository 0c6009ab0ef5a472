/*
 * Checks the JSON that describes a project to the model, using a project folder kept with the test
 * data. `summary_context` loads that folder and fills in the transcript, suggestions and earlier
 * answers; the tests then compare the whole result with a stored file, empty the timeline to see
 * which times disappear, and match the keys named in the tool catalogue against the results of
 * `get_project` and `describe_options`.
 */
#include "cw/agent/project_summary.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cw/agent/options.hpp"
#include "cw/agent/tool_catalogue.hpp"
#include "cw/project/store.hpp"
#include "recording_host.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

const std::filesystem::path data = CW_TEST_DATA;

// The package's project with one word, one zoom suggestion and two earlier answers.
ToolContext summary_context() {
  // Uses EXPECT, not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. If loading fails, the failure is recorded and the caller gets a context with a default
  // project.
  ToolContext c;
  auto package = project::load_project_folder(data / "summary.clipwright");
  EXPECT_TRUE(package) << (package ? std::string() : package.error().to_string());
  if (package) c.project = std::move(package->project);
  c.transcript = {{"hello", 500, 900}};
  c.auto_zooms = {testing::zoom_with_id("suggested")};
  // Must come after the project was moved in, or the two snapshots would hold the default project.
  c.answer_snapshots = {c.project, c.project};
  c.recorded_audio = {RecordedAudioKind::Microphone, RecordedAudioKind::SystemAudio};
  return c;
}

TEST(ProjectSummary, ReadsTheTimelineAsAViewerSeesIt) {
  auto c = summary_context();
  const auto want = cw::read_file(data / "summary.json");
  ASSERT_TRUE(want);
  auto r = run_tool(c, "get_project", json::Value());
  ASSERT_TRUE(r) << r.error();
  // Compares the exact text, so key order and number formatting count: any intended change to the
  // summary also needs a new summary.json.
  EXPECT_EQ(r->content, *want);
  EXPECT_EQ(r->summary, "Read the timeline");
  EXPECT_FALSE(r->project_changed);
}

// With no slices, source times have no place on the timeline: the items stay listed, but their
// start and end become null instead of 0.
TEST(ProjectSummary, WithoutSlicesNothingIsOnTheTimeline) {
  auto c = summary_context();
  c.project.scenes.front().slices.clear();
  const auto v = json::parse(summarize_project(c)).value();
  // Compared as text to pin the written form; as numbers, 0 and 0.0 would be equal.
  EXPECT_EQ(json::to_compact(*v.get("durationMs")), "0.0");
  EXPECT_TRUE(v.get("clips")->as_array().empty());
  for (const char* list : {"zooms", "masks", "cameraLayouts"}) {
    for (const auto& item : v.get(list)->as_array()) {
      EXPECT_TRUE(item.get("startMs")->is_null()) << list;
      EXPECT_TRUE(item.get("endMs")->is_null()) << list;
    }
  }
  const auto& titles = v.get("titles")->as_array();
  // Index 1 is a title whose place was cut away with the slices, while index 2 keeps the start it
  // holds itself.
  EXPECT_TRUE(titles[1].get("hiddenBecauseCut")->as_bool());
  EXPECT_TRUE(titles[1].get("startMs")->is_null());
  EXPECT_EQ(json::to_compact(*titles[2].get("startMs")), "500.0");  // unpinned: its own start

  ToolContext empty;
  EXPECT_EQ(summarize_project(empty), R"({"error":"the project has no scene"})");
}

// The tool descriptions send the model to these keys: each must be a key of
// the result that gives it.
TEST(ProjectSummary, KeysTheCatalogueCitesAreInTheResults) {
  // The catalogue is searched as plain text, because the keys are mentioned inside descriptions
  // and are not keys of the catalogue itself.
  const std::string catalogue = json::to_compact(tool_definitions());
  auto c = summary_context();
  const std::string project = run_tool(c, "get_project", json::Value())->content;
  fixture::RecordingHost host;
  // Must be set before `describe_options` runs, since that reads the host's catalogue.
  host.catalogue_value = fixture::thirteen_key_catalogue();
  const auto options = describe_options(&host);
  for (const char* key : {"answersToUndo", "hasTranscript", "titleCard", "aiVoice"}) {
    EXPECT_NE(project.find("\"" + std::string(key) + "\":"), std::string::npos) << key;
  }
  for (const char* key : {"answersToUndo", "titleCard", "aiVoice", "favoriteMusic", "narrationVoice",
                          "narrationLanguage", "cloudVoices", "myVoices", "safeArea01"}) {
    EXPECT_NE(catalogue.find(key), std::string::npos) << key;
  }
  for (const char* key : {"music", "favoriteMusic", "presets", "narrationVoice", "narrationLanguage",
                          "cloudVoices", "myVoices"}) {
    EXPECT_NE(options.get(key), nullptr) << key;
  }
  for (const auto& format : options.get("formats")->as_array()) EXPECT_NE(format.get("safeArea01"), nullptr);
}

}  // namespace
}  // namespace cw::agent
