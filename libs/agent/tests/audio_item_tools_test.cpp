/*
 * Checks the tools that remove, detach, change and split a scene's items, mostly by running them
 * by name with JSON input as the assistant would. Most tests are tables: each case starts from a
 * fresh context, compares the tool's answer as one string, and then compares the project's bytes
 * with those taken before the call. A refused call must leave these bytes identical, even when
 * part of its input was valid. Further checks after the tables read the stored values, and there
 * several calls may share one context. Much of it turns on the difference between a list that is
 * absent, stored but empty, or unreadable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "item_scenes.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::parsed;
using fixture::run;

// `error_of` puts "ok: " before the summary of a call that succeeded, so this prefix separates
// success from refusal. Searching backwards from position 0 can match only at the start.
bool ok(const std::string& answer) {
  return answer.rfind("ok: ", 0) == 0;
}

// Lists the stored parts only. The part implied by a music file without a stored list does not
// appear, so an empty result can also mean that nothing is stored.
std::vector<std::string> music_ids(const ToolContext& c) {
  std::vector<std::string> out;
  for (const auto& m : c.project.scenes.front().music_clips().value_or(std::vector<project::MusicClip>())) {
    out.push_back(m.id);
  }
  return out;
}

// Two title tracks of two clips, an overlay track sharing an id with one
// title, zooms, masks, a layout, a take, three detached clips on lanes 0 and
// 2 and two stored music parts.
ToolContext full() {
  // The video is 20 s long. Tests count on these exact ids, times and lanes, so a change here
  // shifts the expected counts and messages below.
  auto c = fixture::plain();
  auto& s = c.project.scenes.front();
  s.zooms = {testing::zoom_with_id("z1"), testing::zoom_with_id("z2", 3000, 4000)};
  s.masks = {testing::mask_at("m1", 0, 1000)};
  s.voice_overs = {testing::take("v1", 1000, 3000)};
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(s.set_tracks(
      {testing::text_track("t1",
                           {testing::title_clip("a", 0, 1000), testing::title_clip("shared", 2000, 1000)}),
       testing::text_track("t2", {testing::title_clip("b", 0, 1000), testing::title_clip("c", 2000, 1000)}),
       testing::video_track("o1", {testing::overlay("shared", 5000, 1000)})}));
  EXPECT_TRUE(s.set_audio_clips(std::vector<project::AudioClip>{
      testing::audio_clip("ac1", 0, 5000, 0), testing::audio_clip("ac2", 5000, 5000, 2),
      testing::audio_clip("ac3", 10000, 10000, 2)}));
  EXPECT_TRUE(s.set_music_clips(std::vector<project::MusicClip>{testing::music_clip("mu1", 0, 8000),
                                                                testing::music_clip("mu2", 8000, 8000)}));
  c.project.config.audio.background_audio_file_name = "song.mp3";
  return c;
}

TEST(RemoveTool, Cases) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // `all` and `ids` add up: two zooms plus mask m1 make 3, and the number 7 is skipped. Titles
  // make 4, two clips on each of two tracks. Kinds are plural and ids are case-sensitive. An `ids`
  // that is not a list, or input that is not an object, matches nothing.
  const std::vector<Case> cases = {
      {R"({"all": "titles"})", "ok: Removed 4 items"},
      {R"({"all": "overlays"})", "ok: Removed 1 item"},
      {R"({"all": "zoom"})", "unknown kind zoom"},
      {R"({"all": "zooms", "ids": ["m1", 7]})", "ok: Removed 3 items"},
      // One id on a title track and an overlay track counts once.
      {R"({"ids": ["shared"]})", "ok: Removed 1 item"},
      {R"({"all": "audio_clips"})", "ok: Removed 3 items"},
      {R"({"all": "music"})", "ok: Removed 2 items"},
      {R"({"ids": ["mu1", "ac2", "v1"]})", "ok: Removed 3 items"},
      {R"({"ids": "z1"})", "nothing matched: check the ids with get_project"},
      {R"({"ids": ["Z1"]})", "nothing matched: check the ids with get_project"},
      {R"([1])", "nothing matched: check the ids with get_project"},
  };
  for (const auto& k : cases) {
    auto c = full();
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(error_of(run(c, "remove", k.input)), k.expected) << k.input;
    if (!ok(k.expected)) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
}

// Looks at the project after a removal: lanes are renumbered so that none is left empty below a
// used one, and the other items of the same kind stay.
TEST(RemoveTool, WhatIsLeft) {
  auto c = full();
  ASSERT_TRUE(run(c, "remove", R"({"ids": ["ac1", "mu1"]})"));
  const auto& s = c.project.scenes.front();
  std::vector<std::uint32_t> lanes;
  for (const auto& clip : s.audio_clips().value_or(std::vector<project::AudioClip>()))
    lanes.push_back(clip.layer);
  EXPECT_EQ(lanes, (std::vector<std::uint32_t>{0, 0}));  // lane 2 became 0
  EXPECT_EQ(music_ids(c), std::vector<std::string>{"mu2"});

  // The implicit part: removing it removes the music.
  auto d = fixture::plain();
  // A music file without stored parts counts as one item under `music`. There is no list to take
  // it from, so removing it clears the file name.
  d.project.config.audio.background_audio_file_name = "song.mp3";
  EXPECT_EQ(error_of(run(d, "remove", R"({"all": "music"})")), "ok: Removed 1 item");
  EXPECT_FALSE(d.project.config.audio.background_audio_file_name);
  EXPECT_FALSE(d.project.scenes.front().music_clips());

  // Stored parts of a project without a music file stay when a zoom goes,
  // and so does the implicit part of one with a file.
  for (const bool with_file : {false, true}) {
    auto e = full();
    if (!with_file) e.project.config.audio.background_audio_file_name.reset();
    if (with_file) {
      // Drops the stored list, leaving only the implicit part. Removing a zoom must not write that
      // part out, so the list of ids is still empty afterwards while the file name stays.
      ASSERT_TRUE(e.project.scenes.front().set_music_clips(std::nullopt));
    }
    ASSERT_TRUE(run(e, "remove", R"({"ids": ["z1"]})"));
    const std::vector<std::string> left =
        with_file ? std::vector<std::string>() : std::vector<std::string>{"mu1", "mu2"};
    EXPECT_EQ(music_ids(e), left);
    EXPECT_EQ(e.project.config.audio.background_audio_file_name.has_value(), with_file);
  }
}

TEST(RemoveTool, LeavesAListThatDoesNotRead) {
  auto c = full();
  // Replaces the good tracks with a text that is no list. An id might belong to a clip on a track,
  // so removing by id needs the tracks and fails as a whole, although z1 is a zoom.
  c.project.scenes.front().extras.insert("cwTracks", json::Value("broken"));
  const auto before = fixture::bytes_of(c.project);
  const auto r = run(c, "remove", R"({"ids": ["z1"]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("the scene's cwTracks cannot be read: ", 0), 0U) << r.error();
  EXPECT_EQ(fixture::bytes_of(c.project), before);
  EXPECT_TRUE(run(c, "remove", R"({"all": "zooms"})"));  // needs no tracks

  // A call that matches nothing does not store the tracks either (which
  // would drop an empty title track).
  auto d = full();
  ASSERT_TRUE(d.project.scenes.front().set_tracks({testing::text_track("empty", {})}));
  const auto kept = fixture::bytes_of(d.project);
  EXPECT_EQ(error_of(run(d, "remove", R"({"ids": ["nope"]})")),
            "nothing matched: check the ids with get_project");
  EXPECT_EQ(fixture::bytes_of(d.project), kept);
}

// Sound is detached when `cwAudioClips` holds a readable list, even an empty one. That is why "[]"
// is already detached and relinking it is a real change, while an absent entry follows the video.
TEST(AudioTools, Detaching) {
  struct Case {
    std::string stored;  // cwAudioClips: "" absent, else JSON text
    std::string input;
    std::string expected;
    // False both for refusals and for calls that succeed with nothing to do. In either case the
    // project's bytes must stay as they were.
    bool changed;
    bool detached_after;
  };
  const std::vector<Case> cases = {
      {"", R"({"detached": "true"})", "`detached` must be true or false", false, false},
      {"", R"({"detached": false})", "ok: Audio already follows the video", false, false},
      {"[]", R"({"detached": true})", "ok: Audio is already detached", false, true},
      {"[]", R"({"detached": false})", "ok: Relinked the audio to the video", true, false},
      {"", R"({"detached": true})", "ok: Detached the audio", true, true},
      // An entry that does not read counts as following: relinking leaves it,
      // detaching replaces it.
      {R"("broken")", R"({"detached": false})", "ok: Audio already follows the video", false, false},
      {R"("broken")", R"({"detached": true})", "ok: Detached the audio", true, true},
  };
  for (const auto& k : cases) {
    auto c = fixture::edited();
    // Detaching needs at least one recorded sound track. Without this line the detaching cases
    // would be refused, as the check after the loop shows.
    c.recorded_audio = {RecordedAudioKind::Microphone};
    if (!k.stored.empty()) c.project.scenes.front().extras.insert("cwAudioClips", parsed(k.stored));
    const auto before = fixture::bytes_of(c.project);
    const auto r = run(c, "set_audio_detached", k.input);
    EXPECT_EQ(error_of(r), k.expected) << k.stored << k.input;
    if (r) {
      EXPECT_EQ(r->project_changed, k.changed) << k.stored << k.input;
    }
    if (!k.changed) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.stored << k.input;
    }
    EXPECT_EQ(c.project.scenes.front().audio_clips().has_value(), k.detached_after) << k.stored << k.input;
  }
  auto c = fixture::edited();
  const auto r = run(c, "set_audio_detached", R"({"detached": true})");
  EXPECT_EQ(error_of(r), "this recording has no microphone or system audio");
  c.recorded_audio = {RecordedAudioKind::Microphone, RecordedAudioKind::SystemAudio};
  const auto d = run(c, "set_audio_detached", R"({"detached": true})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->content, R"({"ok":true,"note":"call get_project for the audio clip ids"})");
  // Each slice of the recording gives one clip per recorded track, so 3 × 2 = 6.
  EXPECT_EQ(c.project.scenes.front().audio_clips()->size(), 6U);  // three recording slices, two tracks
}

// Covers the three kinds of item one id can name. Numbers out of range are clamped and accepted,
// while a value of the wrong type refuses the whole call.
TEST(AudioTools, UpdateAudio) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // In the refused rows a valid value comes before the bad one, so the byte check would catch a
  // half-applied change. The row with the id nope and a text as volume shows that the volume's
  // type is checked before the id is looked up. Later checks use rows 0, 3 and 5 by index, so add
  // new rows at the end.
  const std::vector<Case> cases = {
      {R"({"id": "ac1", "volume": 3, "speed": 0.1, "boost_db": 30, "start_ms": -5, "muted": true})",
       "ok: Changed an audio clip"},
      {R"({"id": "ac1", "speed": 20, "boost_db": -5})", "ok: Changed an audio clip"},
      {R"({"id": "ac1", "volume": 1, "speed": "fast"})", "`speed` must be a number"},
      {R"({"id": "v1", "volume": 3, "start_ms": 99999, "muted": true, "boost_db": 30})",
       "ok: Changed a voice-over"},
      {R"({"id": "v1", "volume": 0.5, "start_ms": 2000, "boost_db": "loud"})", "`boost_db` must be a number"},
      {R"({"id": "mu2", "volume": 3, "duration_ms": 50, "fade_in_ms": -1, "muted": true, "track": "b.mp3"})",
       "ok: Changed the music"},
      {R"({"id": "mu2", "start_ms": 0, "fade_out_ms": "long"})", "`fade_out_ms` must be a number"},
      // Keys the item does not use are not read.
      {R"({"id": "v1", "speed": "fast", "duration_ms": "x"})", "ok: Changed a voice-over"},
      {R"({"id": "nope", "volume": "loud"})", "`volume` must be a number"},
      {R"({"id": "nope"})", "no audio clip, voice-over or music part nope"},
      {R"({"volume": 1})", "`id` is required"},
  };
  for (const auto& k : cases) {
    auto c = full();
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(error_of(run(c, "update_audio", k.input)), k.expected) << k.input;
    if (!ok(k.expected)) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.input;
    }
  }
  auto c = full();
  ASSERT_TRUE(run(c, "update_audio", cases[0].input));
  const auto clip = c.project.scenes.front().audio_clips()->front();
  // Clamped from the first row: volume 3 to 2, speed 0.1 to 0.25, boost 30 to 24 and start -5 to
  // 0.
  EXPECT_DOUBLE_EQ(clip.volume, 2);
  EXPECT_DOUBLE_EQ(clip.speed, 0.25);
  EXPECT_EQ(clip.cw_boost_db, 24);
  EXPECT_DOUBLE_EQ(clip.output_start_ms, 0);
  EXPECT_TRUE(clip.muted);
  ASSERT_TRUE(run(c, "update_audio", cases[3].input));
  const auto& take = c.project.scenes.front().voice_overs.front();
  EXPECT_DOUBLE_EQ(take.volume, 2);
  EXPECT_NEAR(take.source_start_ms, 20000, 1);  // the video's last moment
  // A take has no separate mute, so `muted` sets its disabled flag.
  EXPECT_TRUE(take.is_disabled);
  EXPECT_DOUBLE_EQ(take.cw_boost_db, 24);
  // With both keys given, `disabled` wins: the take is disabled already, and `muted` false would
  // have enabled it.
  ASSERT_TRUE(run(c, "update_audio", R"({"id": "v1", "muted": false, "disabled": true})"));
  EXPECT_TRUE(c.project.scenes.front().voice_overs.front().is_disabled);
  ASSERT_TRUE(run(c, "update_audio", cases[5].input));
  // mu2 is the last part. Music volume stops at 1 rather than 2, the length is raised from 50 to
  // 200 ms, and a negative fade becomes 0. `muted` is not a key for music parts, so sending true
  // changes nothing.
  const auto part = c.project.scenes.front().music_clips()->back();
  EXPECT_EQ(part.volume, 1);
  EXPECT_DOUBLE_EQ(part.duration_ms, 200);
  EXPECT_DOUBLE_EQ(part.fade_in_ms, 0);
  EXPECT_EQ(part.file_name, "b.mp3");
  EXPECT_FALSE(part.muted);

  // The implicit part "music" is stored once changed; without a music file
  // there is none.
  auto d = fixture::plain();
  d.project.config.audio.background_audio_file_name = "song.mp3";
  EXPECT_EQ(error_of(run(d, "update_audio", R"({"id": "music", "fade_in_ms": 0})")), "ok: Changed the music");
  EXPECT_EQ(music_ids(d), std::vector<std::string>{"music"});
  // Once stored, the implicit part has the length of the whole video, 20000 ms.
  EXPECT_DOUBLE_EQ(d.project.scenes.front().music_clips()->front().duration_ms, 20000);
  auto e = fixture::plain();
  EXPECT_EQ(error_of(run(e, "update_audio", R"({"id": "music"})")),
            "no audio clip, voice-over or music part music");
}

TEST(AudioTools, SplitAudioItem) {
  struct Case {
    std::string id;
    double at;
    std::string expected;
  };
  // ac3 runs from 10000 to 20000, so 10040 is only 40 ms from its edge. v1 starts at 1000 and mu1
  // ends at 8000, so 1100 and 7900 each leave a piece of 100 ms and are refused. The last row has
  // both a bad id and a negative time, and the id is what gets reported.
  const std::vector<Case> cases = {
      {"ac3", 10040, "0:10.0 is not inside that audio clip, or too close to its edge"},
      {"ac3", 15000, "ok: Split audio at 0:15.0"},
      {"v1", 2000, "ok: Split voice-over at 0:02.0"},
      {"v1", 1100, "0:01.1 is not inside that voice-over"},
      {"mu1", 4000, "ok: Split music at 0:04.0"},
      {"mu1", 7900, "0:07.9 is not inside that music part, or too close to its edge"},
      {"zz", -500, "no audio clip, voice-over or music part zz"},
  };
  for (const auto& k : cases) {
    auto c = full();
    const auto before = fixture::bytes_of(c.project);
    const auto r = split_audio_item(c, k.id, k.at);
    EXPECT_EQ(error_of(r), k.expected) << k.id;
    if (!r) {
      EXPECT_EQ(fixture::bytes_of(c.project), before) << k.id;
    }
  }
  auto c = full();
  ASSERT_TRUE(split_audio_item(c, "ac3", 15000));
  const auto clips = *c.project.scenes.front().audio_clips();
  ASSERT_EQ(clips.size(), 4U);
  // The right half is added at the end of the list and stays on the lane of the clip it came from.
  // Unlike a removal, a split does not renumber lanes.
  EXPECT_DOUBLE_EQ(clips[3].output_start_ms, 15000);
  EXPECT_EQ(clips[3].layer, 2U);

  auto d = fixture::plain();
  d.project.config.audio.background_audio_file_name = "song.mp3";
  // Goes through the `split` tool, which takes an optional item id. Splitting the implicit part
  // stores both halves: the left keeps the id "music", and the right gets a new one, returned as
  // `right`.
  const auto r = run(d, "split", R"({"at_ms": 5000, "id": "music"})");
  ASSERT_TRUE(r) << r.error();
  const auto parts = *d.project.scenes.front().music_clips();
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].id, "music");
  EXPECT_DOUBLE_EQ(parts[0].duration_ms, 5000);
  EXPECT_DOUBLE_EQ(parts[1].output_start_ms, 5000);
  // The right half starts 5000 ms into the song as well as into the video, so the music runs on
  // across the cut without starting over.
  EXPECT_DOUBLE_EQ(parts[1].file_offset_ms, 5000);
  EXPECT_EQ(r->content, R"({"right":")" + parts[1].id + R"("})");
}

}  // namespace
}  // namespace cw::agent
