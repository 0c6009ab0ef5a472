/*
 * Checks how the agent's music tools combine one background track with an optional stored list of
 * parts, each of which may play a file of its own. The tests call set_music and add_music by name
 * with JSON text, then compare the reply with the audio settings and the stored parts. A part
 * without a file plays the background track, so changing that track also has to deal with the
 * parts. Refused calls must leave the project's bytes as they were.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "item_scenes.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::run;

// `stored` keeps a scene without a part list apart from one whose list is empty, since
// `part_files` is empty in both.
struct MusicState {
  std::optional<std::string> file;
  double volume = 0;
  bool muted = false;
  std::vector<std::optional<std::string>> part_files;  // none: no stored list
  bool stored = false;
};

MusicState state_of(const ToolContext& c) {
  MusicState s;
  s.file = c.project.config.audio.background_audio_file_name;
  s.volume = c.project.config.audio.background_audio_volume;
  s.muted = c.project.config.audio.mute_background_audio;
  if (auto parts = c.project.scenes.front().music_clips()) {
    s.stored = true;
    for (const auto& p : *parts) s.part_files.push_back(p.file_name);
  }
  return s;
}

// The plain scene with `song.mp3` at volume 0.1, muted, and one stored part
// playing its own file.
ToolContext with_music() {
  // The scene starts quiet, muted and with a part that has its own file, so a change to any of the
  // three shows up in the cases below.
  auto c = fixture::plain();
  auto& audio = c.project.config.audio;
  audio.background_audio_file_name = "song.mp3";
  audio.background_audio_volume = 0.1;
  audio.mute_background_audio = true;
  auto part = testing::music_clip("p1", 0, 5000);
  part.file_name = "other.mp3";
  EXPECT_TRUE(c.project.scenes.front().set_music_clips(std::vector<project::MusicClip>{part}));
  return c;
}

TEST(MusicTools, SetMusic) {
  struct Case {
    std::string input;
    std::string expected;
    std::optional<std::string> file;
    double volume;
    bool muted;
    bool stored;
  };
  // A null track removes the file and the stored parts and ignores the volume beside it. A new
  // track raises 0.1 to the floor of 0.3 and turns muting off unless `muted` says otherwise; the
  // reply names only the file while the full path is stored. Volumes are limited to 0-1, and a
  // `muted` that is no boolean counts as not given.
  const std::vector<Case> cases = {
      {R"({"track": null, "volume": 0.5})", "ok: Removed the music", std::nullopt, 0.1, true, false},
      {R"({"track": "folder/song.mp3", "muted": true})", "ok: Music: song.mp3, music muted",
       "folder/song.mp3", 0.3, true, true},
      // The floor applies unless a volume key is given, whatever it holds.
      {R"({"track": "b.mp3", "volume": null})", "ok: Music: b.mp3", "b.mp3", 0.1, false, true},
      {R"({"volume": 1.5})", "ok: music volume 100%", "song.mp3", 1, true, true},
      {R"({"volume": -1, "muted": false})", "ok: music volume 0%, music on", "song.mp3", 0, false, true},
      {R"({"muted": "yes"})", "give a track, volume or muted", "song.mp3", 0.1, true, true},
      // A bad volume comes before the track is set.
      {R"({"track": "b.mp3", "volume": "loud"})", "`volume` must be a number", "song.mp3", 0.1, true, true},
  };
  for (const auto& k : cases) {
    auto c = with_music();
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(error_of(run(c, "set_music", k.input)), k.expected) << k.input;
    const auto s = state_of(c);
    EXPECT_EQ(s.file, k.file) << k.input;
    EXPECT_DOUBLE_EQ(s.volume, k.volume) << k.input;
    EXPECT_EQ(s.muted, k.muted) << k.input;
    EXPECT_EQ(s.stored, k.stored) << k.input;
    if (k.expected.rfind("ok: ", 0) != 0) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
  // A new track is what every stored part plays.
  auto c = with_music();
  // "p1" had other.mp3; its file is cleared, so it now follows the background.
  ASSERT_TRUE(run(c, "set_music", R"({"track": "b.mp3"})"));
  EXPECT_EQ(state_of(c).part_files, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST(MusicTools, AddMusic) {
  struct Case {
    bool has_music;
    std::string input;
    std::string expected;
    std::size_t parts;  // stored afterwards
  };
  // The range is limited to the 20 s scene before its length is checked: -1000 to 150 leaves only
  // 150 ms and is refused, and 15000 to 30000 ends at 20000. With music but no stored list, a
  // success stores two parts, the existing music and the new one.
  const std::vector<Case> cases = {
      {true, R"({"start_ms": 5000, "end_ms": 4000})", "the range is too short for music", 0},
      {true, R"({"start_ms": -1000, "end_ms": 150})", "the range is too short for music", 0},
      {true, R"({"start_ms": 5000})", "`end_ms` must be a number", 0},
      {false, R"({"start_ms": 1000, "end_ms": 4000})",
       "there is no music yet: give a track (get_options music)", 0},
      {true, R"({"start_ms": 15000, "end_ms": 30000, "track": "b.mp3"})", "ok: Music 0:15.0 – 0:20.0", 2},
      {false, R"({"start_ms": 1000, "end_ms": 4000, "track": "b.mp3"})", "ok: Music 0:01.0 – 0:04.0", 1},
  };
  for (const auto& k : cases) {
    auto c = fixture::plain();
    // Only the file is set, so the music exists without any stored part.
    if (k.has_music) c.project.config.audio.background_audio_file_name = "song.mp3";
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(error_of(run(c, "add_music", k.input)), k.expected) << k.input;
    EXPECT_EQ(c.project.scenes.front().music_clips().value_or(std::vector<project::MusicClip>()).size(),
              k.parts)
        << k.input;
    if (k.parts == 0) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
  // The implicit part is stored first; the new part plays its own track.
  auto c = fixture::plain();
  c.project.config.audio.background_audio_file_name = "song.mp3";
  // The first part keeps its full 20000 ms although the new one lies inside it, at 2000-6000.
  ASSERT_TRUE(run(c, "add_music", R"({"start_ms": 2000, "end_ms": 6000, "track": "b.mp3"})"));
  const auto parts = *c.project.scenes.front().music_clips();
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].id, "music");
  EXPECT_DOUBLE_EQ(parts[0].duration_ms, 20000);
  EXPECT_EQ(parts[1].file_name, "b.mp3");
  EXPECT_DOUBLE_EQ(parts[1].duration_ms, 4000);
  // Without music the track becomes the background, raised from 0.05.
  auto d = fixture::plain();
  ASSERT_TRUE(run(d, "add_music", R"({"start_ms": 0, "end_ms": 6000, "track": "b.mp3"})"));
  EXPECT_EQ(d.project.config.audio.background_audio_file_name, "b.mp3");
  EXPECT_DOUBLE_EQ(d.project.config.audio.background_audio_volume, 0.3);
  // The new part has no file of its own because its track has become the background.
  EXPECT_FALSE(d.project.scenes.front().music_clips()->front().file_name);
}

TEST(MusicTools, LeaveAPartListThatDoesNotRead) {
  // Setting and removing a track both rewrite the parts, so both must stop when the list cannot be
  // read.
  for (const char* input : {R"({"track": "b.mp3"})", R"({"track": null})"}) {
    auto c = with_music();
    c.project.scenes.front().extras.insert("cwMusicClips", json::Value(7));
    const auto before = fixture::bytes_of(c.project);
    const auto r = run(c, "set_music", input);
    ASSERT_FALSE(r) << input;
    // Only the start of the message is compared, as the reason that follows comes from the reader.
    EXPECT_EQ(r.error().rfind("the scene's cwMusicClips cannot be read: ", 0), 0U) << r.error();
    EXPECT_EQ(fixture::bytes_of(c.project), before) << input;
  }
}

}  // namespace
}  // namespace cw::agent
