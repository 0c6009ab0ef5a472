/*
 * Checks a project at two moments: when it is opened from its saved form and when an edit is about
 * to be accepted. Each test starts from the same small valid project, changes one or a few values
 * and compares the outcome, often down to the exact error text. Opening goes through a full write
 * and read, so the paths in its messages use the saved key names. Times that are too long make
 * opening fail, whereas unsuitable file names are only cleared. The edit check compares two
 * projects in memory and reports just what the newer one adds.
 */
#include "cw/project/checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document_test_support.hpp"

namespace cw::project {
namespace {

using document_testing::document_value;

// A project of one 10 s clip with a zoom and a voice-over take.
Project one_clip() {
  Project p;
  p.version = "4.0.0";
  p.id = "p";
  p.name = "Checks";
  Scene scene;
  scene.type = "recording";
  scene.id = "s";
  Slice slice;
  slice.id = "a";
  // With the time scale left at its default the scene lasts 10000 ms, the base for the timeline
  // length expected below.
  slice.source_end_ms = 10000;
  scene.slices.push_back(slice);
  Zoom zoom;
  zoom.id = "z";
  zoom.source_start_ms = 1000;
  zoom.source_end_ms = 2000;
  scene.zooms.push_back(zoom);
  VoiceOver take;
  take.id = "v";
  take.file_name = "take.wav";
  take.voiceover_duration_ms = 1000;
  scene.voice_overs.push_back(take);
  p.scenes.push_back(std::move(scene));
  return p;
}

// The project as opening reads it from its saved form.
ProjectResult<Project> reopened(const Project& p) {
  return Project::from_value(document_value(p));
}

// The limit applies to the size of a time in either direction, so -10^12 is refused like 10^12,
// and 10^9 itself still opens.
TEST(ProjectChecks, OpeningRefusesTimesPastTheLongest) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    std::string error;  // empty: opens
  };
  const std::string past = " ms, past the longest time the program takes (1000000000 ms)";
  // In the slow clip case each stored time is within the limit, but 10000 ms stretched by 10^6
  // play for 10^10 ms. The length of the whole scene therefore needs a check of its own.
  const std::vector<Case> cases{
      {"a slice ending at 10^12 ms", [](Scene& s) { s.slices[0].source_end_ms = 1e12; },
       "superjson: scenes[0].slices[0].sourceEndMs is 1000000000000" + past},
      {"a slice ending at 10^308 ms", [](Scene& s) { s.slices[0].source_end_ms = 1e308; },
       "superjson: scenes[0].slices[0].sourceEndMs is 1e+308" + past},
      {"a zoom starting at -10^12 ms", [](Scene& s) { s.zooms[0].source_start_ms = -1e12; },
       "superjson: scenes[0].zooms[0].sourceStartMs is -1000000000000" + past},
      {"a take of 10^10 ms", [](Scene& s) { s.voice_overs[0].voiceover_duration_ms = 1e10; },
       "superjson: scenes[0].voiceOvers[0].voiceoverDurationMs is 10000000000" + past},
      {"a slow clip whose timeline is too long", [](Scene& s) { s.slices[0].time_scale = 1e6; },
       "superjson: scenes[0] plays for 10000000000" + past},
      {"a slice ending at the longest time", [](Scene& s) { s.slices[0].source_end_ms = 1e9; }, ""},
  };
  for (const Case& c : cases) {
    // A fresh project for each case, so that no edit carries over into the next.
    Project p = one_clip();
    c.edit(p.scenes[0]);
    auto read = reopened(p);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.name << ": " << to_string(read.error());
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(to_string(read.error()), c.error) << c.name;
    }
  }
}

TEST(ProjectChecks, OpeningClearsFileNamesThatLeaveThePackage) {
  Project p = one_clip();
  // A reference into p, so the assignments further down change the same project before it is read
  // again.
  Background& background = p.config.styles.background;
  background.type = "image";
  background.image = json::Value("../../../../../../etc/passwd");
  background.unsplash =
      json::Value(json::Object{{"image", json::Value("../photo.jpg")}, {"id", json::Value("x")}});
  p.config.audio.background_audio_file_name = "../../../../../../etc/passwd";
  p.config.camera.lut = "/etc/passwd";
  p.scenes[0].voice_overs[0].file_name = "../voiceovers.wav";
  auto read = reopened(p);
  ASSERT_TRUE(read) << to_string(read.error());
  // How a name is cleared depends on its field: optional ones become absent, the image inside
  // unsplash becomes null while its id stays, and the voice-over's plain string becomes empty.
  EXPECT_FALSE(read->config.styles.background.image);
  EXPECT_EQ(json::to_compact(*read->config.styles.background.unsplash), R"({"image":null,"id":"x"})");
  EXPECT_FALSE(read->config.audio.background_audio_file_name);
  EXPECT_FALSE(read->config.camera.lut);
  EXPECT_EQ(read->scenes[0].voice_overs[0].file_name, "");

  // Names the program itself writes stay: a file of assets/, a path inside
  // the package, a track or look of the program's own library.
  background.image = json::Value("assets/wall.png");
  background.unsplash = json::Value(json::Object{{"image", json::Value("unsplash-abc.jpg")}});
  p.config.audio.background_audio_file_name = "Chill/Morning Coffee.mp3";
  p.config.camera.lut = "Warm.cube";
  p.scenes[0].voice_overs[0].file_name = "take 2.wav";
  read = reopened(p);
  ASSERT_TRUE(read) << to_string(read.error());
  // Comparing the whole configuration shows that nothing besides the names was altered either.
  EXPECT_EQ(read->config, p.config);
  EXPECT_EQ(read->scenes[0].voice_overs[0].file_name, "take 2.wav");
}

TEST(ProjectChecks, AnEditIsRefusedForWhatItMakesWorseOnly) {
  Project before = one_clip();
  // The zoom now runs from 1000 to 500. It is in both projects, so it must not block an edit that
  // has nothing to do with it.
  before.scenes[0].zooms[0].source_end_ms = 500;  // an odd zoom the project already had
  Project edited = before;
  EXPECT_EQ(new_edit_problem(before, edited), std::nullopt);

  edited.scenes[0].slices[0].source_start_ms = 12000;
  EXPECT_EQ(new_edit_problem(before, edited),
            "scenes[0].slices[0] ends before it starts (sourceStartMs 12000, sourceEndMs 10000)");
  // Going back to the earlier state before each change keeps one new problem at a time, so every
  // message can belong only to that change.
  edited = before;
  edited.scenes[0].slices[0].time_scale = 0;
  EXPECT_EQ(new_edit_problem(before, edited),
            "scenes[0].slices[0].timeScale is 0; it must be from 0.01 to 100");
  edited = before;
  // Chapters live among the scene's extra keys, so the edit check has to parse them itself to
  // notice an entry without an id.
  edited.scenes[0].extras.insert("cwChapters",
                                 json::Value(json::Array{json::Value(json::Object{{"junk", 1.0}})}));
  EXPECT_EQ(new_edit_problem(before, edited), "scenes[0].cwChapters cannot be read: missing field `id`");
  edited = before;
  edited.config.camera.lut = "/etc/passwd";
  EXPECT_EQ(new_edit_problem(before, edited),
            "config.camera.lut \u201c/etc/passwd\u201d is not the name of a file in the project");
}

}  // namespace
}  // namespace cw::project
