/*
 * Checks how a scene's sound is laid out on lanes and edited there. Slices or stored audio clips,
 * voice-overs and music become items placed on a Timeline, and audio_lane_items joins them into
 * one view. Packing, moving and storing lanes write changes back into the scene's own lists, and a
 * failed call must leave the scene as it was. The Timeline is built from the scene's slices before
 * these calls, so a test that edits the slices builds a new one.
 */
#include "cw/engine/lanes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "scene_builders.hpp"

namespace cw::engine {
namespace {

using project::AudioClip;
using project::AudioClipTrack;
using testing::audio_clip;
using testing::card;
using testing::recording;
using testing::scene_of;
using testing::take;

constexpr AudioChannel mic = AudioChannel::microphone;
constexpr AudioChannel sys = AudioChannel::system_audio;

project::AudioConfig with_music() {
  project::AudioConfig a;
  a.background_audio_file_name = "bg.mp3";
  return a;
}

std::vector<std::uint32_t> layers(const std::vector<AudioClip>& clips) {
  std::vector<std::uint32_t> out;
  for (const auto& c : clips) out.push_back(c.layer);
  return out;
}

TEST(RecordingParts, FromSlicesPerChannelSkippingCards) {
  // C plays 1,000 ms at scale 0.5, so it takes 500 ms at rate 2. It starts at 6,000, after the
  // 4,000 of A and the 2,000 of the card.
  auto scene = scene_of({recording("A", 0, 4000), card("B", 4000, 2000), recording("C", 9000, 10'000, 0.5)});
  scene.slices[0].volume = 0.5;
  scene.slices[0].system_audio_volume = 0.25;
  project::AudioConfig audio;
  audio.volume = 0.8;
  audio.cw_microphone_boost_db = 30;
  audio.mute_system_audio = true;
  const AudioChannel channels[] = {mic, sys};
  auto parts = recording_audio_parts(scene, channels, audio);
  ASSERT_EQ(parts.size(), 4u);
  // The slice's volume of 0.5 times the config's 0.8 gives 0.4, and the boost of 30 is held at 24.
  // The system channel takes neither: its 0.25 stays and its boost is 0.
  EXPECT_EQ(parts[0], (LaneItem{"A", 0, 4000, 0, 4000, 1, 0.4, 24, 0, mic, false}));
  EXPECT_EQ(parts[1], (LaneItem{"A", 0, 4000, 0, 4000, 1, 0.25, 0, 0, sys, true}));
  EXPECT_EQ(parts[2], (LaneItem{"C", 6000, 6500, 9000, 10'000, 2, 0.8, 24, 0, mic, false}));
  EXPECT_EQ(parts[3].id, "C");
  EXPECT_EQ(parts[3].channel, sys);
}

TEST(RecordingParts, StoredClipsReplaceTheSlicesEvenWhenEmpty) {
  auto scene = scene_of({recording("A", 0, 4000)});
  const AudioChannel channels[] = {mic, sys};
  // An empty stored list means no recorded sound, which differs from no stored list, where the
  // slices are used.
  EXPECT_TRUE(scene.set_audio_clips(std::vector<AudioClip>{}));
  EXPECT_TRUE(recording_audio_parts(scene, channels, {}).empty());

  AudioClip voice = audio_clip("v", 1000, 3000, 2);
  voice.volume = 0.5;
  voice.cw_boost_db = -3;
  AudioClip system = audio_clip("s", 0, 1000, 0, AudioClipTrack::SystemAudio);
  system.muted = true;
  system.speed = 2;
  EXPECT_TRUE(scene.set_audio_clips(std::vector{voice, system}));
  project::AudioConfig audio;
  audio.volume = 0.5;
  audio.cw_microphone_boost_db = 6;
  audio.mute_microphone = true;
  auto parts = recording_audio_parts(scene, channels, audio);
  ASSERT_EQ(parts.size(), 2u);
  // The volume is 0.5 * 0.5 = 0.25 and the config's mute applies, but the boost is 0, with neither
  // the clip's -3 nor the config's 6.
  EXPECT_EQ(parts[0], (LaneItem{"v", 1000, 4000, 0, 3000, 1, 0.25, 0, 2, mic, true}));
  // At speed 2, 1,000 ms of source fills 500 ms. The config's volume leaves system audio at 1, and
  // the mute here is the clip's own.
  EXPECT_EQ(parts[1], (LaneItem{"s", 0, 500, 0, 1000, 2, 1, 0, 0, sys, true}));

  const AudioChannel only_system[] = {sys};
  EXPECT_EQ(recording_audio_parts(scene, only_system, audio).size(), 1u);
}

TEST(RecordingParts, StoppedClipsStillHaveAFiniteLength) {
  auto scene = scene_of({recording("A", 0, 4000)});
  AudioClip stopped = audio_clip("z", 100, 1000);
  AudioClip backwards = audio_clip("b", 100, 1000);
  // Dividing the duration by a speed of 0 or -1 would give an infinite or negative length, so both
  // speeds are raised to min_audio_speed.
  stopped.speed = 0;
  backwards.speed = -1;
  EXPECT_TRUE(scene.set_audio_clips(std::vector{stopped, backwards}));
  const AudioChannel channels[] = {mic};
  for (const auto& part : recording_audio_parts(scene, channels, {})) {
    EXPECT_EQ(part.timeline_end_ms, 100 + 1000 / min_audio_speed) << part.id;
    EXPECT_EQ(part.rate, min_audio_speed);
  }
}

TEST(VoiceOvers, PlacedFromTheirAnchorAndCutAtTheEnd) {
  auto scene = scene_of({recording("A", 0, 4000), recording("B", 8000, 10'000)});  // 4,000 to 8,000 is cut
  // B starts at 4,000 on the timeline, so source time 9,500 is at 5,500. The 2,000 ms would run to
  // 7,500 and are cut at the end, 6,000. The offset of -50 becomes 0 and the boost of 40 becomes
  // 24.
  auto late = take("late", 9500, 2000);
  late.cw_file_offset_ms = -50;
  late.cw_boost_db = 40;
  late.cw_layer = 2;
  auto slow = take("slow", 1000, 500);
  slow.time_scale = 2;
  auto early_tie = take("tie", 1000, 100);
  // Four of the seven are not placed: "cut" starts in the removed range, "nofile" has an empty
  // file name, "silent" has no length, and "at-end" starts where the last slice ends. The rest
  // come out by start time, so "late" goes from first to last.
  scene.voice_overs = {late,
                       take("cut", 5000, 1000),
                       slow,
                       early_tie,
                       take("nofile", 0, 100, ""),
                       take("silent", 0, 0),
                       take("at-end", 10'000, 100)};
  Timeline timeline(scene.slices);
  auto placed = placed_voice_overs(scene, timeline);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0], (PlacedVoiceOver{"slow", "take.m4a", 1000, 2000, 0, 1, 0, 0, false}));
  EXPECT_EQ(placed[1].id, "tie");  // equal starts keep the scene's order
  EXPECT_EQ(placed[2], (PlacedVoiceOver{"late", "take.m4a", 5500, 6000, 0, 1, 24, 2, false}));
}

TEST(Music, DefaultClipSpansTheTimelineOnlyWithABackgroundFile) {
  auto scene = scene_of({recording("A", 0, 4000), card("B", 4000, 2000)});
  Timeline timeline(scene.slices);
  EXPECT_TRUE(music_clips(scene, {}, timeline).empty());
  auto music = music_clips(scene, with_music(), timeline);
  ASSERT_EQ(music.size(), 1u);
  project::MusicClip expected;
  expected.id = "music";
  expected.duration_ms = 6000;
  EXPECT_EQ(music[0], expected);
  EXPECT_EQ(music[0].fade_in_ms, 1000);
  EXPECT_FALSE(music[0].file_name);

  project::MusicClip stored;
  stored.id = "m2";
  stored.duration_ms = 10;
  EXPECT_TRUE(scene.set_music_clips(std::vector{stored}));
  // A stored clip too is given only with a background file. It then replaces the default and keeps
  // its own 10 ms.
  EXPECT_TRUE(music_clips(scene, {}, timeline).empty());
  EXPECT_EQ(music_clips(scene, with_music(), timeline), std::vector{stored});
}

TEST(LaneView, ShowsEveryKindAndPutsTheDefaultMusicOnAFreeLane) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  EXPECT_TRUE(scene.set_audio_clips(std::vector{audio_clip("a", 0, 3000, 0)}));
  auto vo = take("t", 5000, 1000);
  vo.cw_layer = 1;
  scene.voice_overs = {vo};
  // Ids in the view carry a prefix, vo: or mu:, for items that are not audio clips, so a take and
  // a clip with the same id stay apart.
  auto view = audio_lane_items(scene, with_music(), Timeline(scene.slices));
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view[0].id, "a");
  EXPECT_EQ(view[1].id, "vo:t");
  EXPECT_EQ(view[1].output_start_ms, 5000);
  EXPECT_EQ(view[1].source_end_ms, 1000);
  EXPECT_EQ(view[1].layer, 1u);
  EXPECT_EQ(view[2].id, "mu:music");
  EXPECT_EQ(view[2].source_end_ms, 10'000);
  EXPECT_EQ(view[2].layer, 2u);  // lanes 0 and 1 are taken somewhere along it
  EXPECT_EQ(lane_count(view), 3u);
}

TEST(LaneCount, HighestLanePlusOne) {
  EXPECT_EQ(lane_count(std::vector{audio_clip("a", 0, 1, 0), audio_clip("b", 0, 1, 3)}), 4u);
  EXPECT_EQ(lane_count(std::vector<AudioClip>{}), 1u);
}

TEST(Packing, SeparatesOverlapsAndClosesGaps) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  // "early" starts first and gets lane 0, which pushes "late", from 2,000 to 5,000, off the lane
  // that "early" holds until 4,000. The list itself keeps its order.
  EXPECT_TRUE(scene.set_audio_clips(
      std::vector{audio_clip("late", 2000, 3000, 0), audio_clip("early", 1000, 3000, 0)}));
  Timeline timeline(scene.slices);
  // Compared with true, not just tested: the result holds either an error or a bool that tells
  // whether a lane changed. EXPECT_TRUE alone would ask only whether there was no error.
  EXPECT_EQ(true, pack_audio_lanes(scene, {}, timeline));
  auto clips = *scene.audio_clips();
  EXPECT_EQ(clips[0].id, "late");
  EXPECT_EQ(layers(clips), (std::vector<std::uint32_t>{1, 0}));

  // These two do not overlap, yet b is not pulled down beside a: just the empty lanes 1 and 2 are
  // closed, so lane 3 becomes 1.
  EXPECT_TRUE(
      scene.set_audio_clips(std::vector{audio_clip("a", 0, 1000, 0), audio_clip("b", 5000, 1000, 3)}));
  EXPECT_EQ(true, pack_audio_lanes(scene, {}, timeline));
  EXPECT_EQ(layers(*scene.audio_clips()), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(false, pack_audio_lanes(scene, {}, timeline));  // already packed
}

// Takes are placed after every clip, so they land among spans already placed
// on a lane, before, between and after them.
TEST(Packing, PlacesEachItemOnTheLowestLaneFreeOverItsWholeSpan) {
  struct Case {
    const char* name;
    std::vector<AudioClip> clips;
    std::vector<project::VoiceOver> takes;
    std::vector<std::uint32_t> clip_layers;
    std::vector<std::uint32_t> take_layers;
  };
  // In the second case d starts at 3,000, just as a ends, and takes lane 0 again. In the fifth,
  // "over-take", from 3,200 to 3,300, meets a on lane 0 and "over-a" on lane 1, so it goes to 2.
  const std::vector<Case> cases = {
      {"touching spans share a lane",
       {audio_clip("a", 0, 1000), audio_clip("b", 1000, 1000), audio_clip("c", 2000, 1000)},
       {},
       {0, 0, 0},
       {}},
      {"each overlap takes the next lane, a freed lane is reused",
       {audio_clip("a", 0, 3000), audio_clip("b", 1000, 3000), audio_clip("c", 2000, 3000),
        audio_clip("d", 3000, 500)},
       {},
       {0, 1, 2, 0},
       {}},
      {"a long clip keeps its lane busy past shorter ones on the next",
       {audio_clip("long", 0, 9000), audio_clip("s1", 1000, 1000), audio_clip("s2", 3000, 1000),
        audio_clip("s3", 8000, 2000)},
       {},
       {0, 1, 1, 1},
       {}},
      {"takes go into gaps before, between and after the clips",
       {audio_clip("a", 2000, 2000), audio_clip("b", 6000, 2000)},
       {take("before", 0, 2000), take("between", 4000, 2000), take("after", 8000, 1000)},
       {0, 0},
       {0, 0, 0}},
      {"a take over a clip, or over an earlier take, moves up",
       {audio_clip("a", 2000, 2000), audio_clip("b", 6000, 2000)},
       {take("over-a", 3000, 500), take("over-gap-and-b", 5000, 2000), take("over-take", 3200, 100)},
       {0, 0},
       {1, 1, 2}},
      {"a take over an earlier take placed before the clips moves up",
       {audio_clip("a", 4000, 2000)},
       {take("first", 0, 1000), take("inside-first", 500, 200), take("after-first", 2000, 500)},
       {0},
       {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scene = scene_of({recording("A", 0, 10'000)});
    EXPECT_TRUE(scene.set_audio_clips(c.clips));
    scene.voice_overs = c.takes;
    ASSERT_TRUE(pack_audio_lanes(scene, {}, Timeline(scene.slices)));
    EXPECT_EQ(layers(*scene.audio_clips()), c.clip_layers);
    std::vector<std::uint32_t> take_layers;
    for (const auto& t : scene.voice_overs) take_layers.push_back(t.cw_layer);
    EXPECT_EQ(take_layers, c.take_layers);
  }
}

TEST(Packing, LeavesTheDefaultMusicFollowingTheTimeline) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  EXPECT_TRUE(scene.set_audio_clips(std::vector{audio_clip("a", 0, 1000, 0)}));
  auto before = scene;
  // The default music is worked out when asked for and is not stored in the scene, so packing has
  // nothing to write for it and reports no change.
  EXPECT_EQ(false, pack_audio_lanes(scene, with_music(), Timeline(scene.slices)));
  EXPECT_EQ(scene, before);

  // Another item moving does not freeze the music either.
  EXPECT_TRUE(scene.set_audio_clips(std::vector{audio_clip("a", 0, 1000, 0), audio_clip("b", 500, 1000, 0)}));
  EXPECT_EQ(true, pack_audio_lanes(scene, with_music(), Timeline(scene.slices)));
  EXPECT_FALSE(scene.music_clips());
  // A longer slice shows that the music still follows the timeline: a stored clip would have kept
  // its 10,000.
  scene.slices[0].source_end_ms = 20'000;
  EXPECT_EQ(music_clips(scene, with_music(), Timeline(scene.slices))[0].duration_ms, 20'000);
}

TEST(Packing, NeverWritesOverAListThatCannotBeRead) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  // The two clips overlap on lane 0, so packing would have a change to write; without that, an
  // unchanged scene would prove nothing.
  EXPECT_TRUE(
      scene.set_audio_clips(std::vector{audio_clip("a", 0, 3000, 0), audio_clip("b", 1000, 3000, 0)}));
  json::Value broken = json::Array{json::Value("not a music clip")};
  scene.extras.insert("cwMusicClips", broken);
  const auto before = scene;
  Timeline timeline(scene.slices);
  const std::string why =
      "the scene's cwMusicClips cannot be read: invalid type: string \"not a music clip\", "
      "expected struct MusicClip";
  auto packed = pack_audio_lanes(scene, with_music(), timeline);
  ASSERT_FALSE(packed);
  EXPECT_EQ(to_string(packed.error()), why);
  auto moved = move_audio_item_to_layer(scene, with_music(), timeline, "b", 1);
  ASSERT_FALSE(moved);
  EXPECT_EQ(to_string(moved.error()), why);
  auto stored =
      store_audio_lanes(scene, with_music(), timeline, audio_lane_items(scene, with_music(), timeline));
  ASSERT_FALSE(stored);
  EXPECT_EQ(to_string(stored.error()), why);
  // The edit is not made in part either.
  EXPECT_EQ(scene, before);
  EXPECT_EQ(*scene.extras.find("cwMusicClips"), broken);
}

TEST(MoveLane, PlacesIntoTheNearestGap) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  // The gap between x and y, 1,000 to 1,500, is too short for the 1,000 ms of m, so m ends up at
  // 2,500, where y ends.
  EXPECT_TRUE(scene.set_audio_clips(std::vector{audio_clip("x", 0, 1000, 0), audio_clip("y", 1500, 1000, 0),
                                                audio_clip("m", 1200, 1000, 1)}));
  Timeline timeline(scene.slices);
  // Lane 0 is busy at 1,200; the nearest start that fits is after y.
  EXPECT_EQ(move_audio_item_to_layer(scene, {}, timeline, "m", -1), 0u);
  auto clips = *scene.audio_clips();
  EXPECT_EQ(clips[2].layer, 0u);
  EXPECT_EQ(clips[2].output_start_ms, 2500);
  EXPECT_EQ(layers(clips), (std::vector<std::uint32_t>{0, 0, 0}));  // lane 1 emptied and closed

  EXPECT_EQ(move_audio_item_to_layer(scene, {}, timeline, "x", 5), 1u);  // at most one past the highest
  // An unknown id is no error: the call succeeds and gives nullopt.
  EXPECT_EQ(move_audio_item_to_layer(scene, {}, timeline, "nobody", 1), std::nullopt);
}

TEST(MoveLane, RewritesOnlyTheClipThatMoved) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  EXPECT_TRUE(
      scene.set_audio_clips(std::vector{audio_clip("x", 0, 1000, 0), audio_clip("y", 2000, 1000, 1)}));
  // x as a newer version stored it, with a key this one does not know.
  json::Array& stored = scene.extras.find("cwAudioClips")->as_array();
  stored[0].as_object().insert("laterKey", json::Value("kept"));
  const json::Value x_before = stored[0];
  EXPECT_EQ(move_audio_item_to_layer(scene, {}, Timeline(scene.slices), "y", -1), 0u);
  const json::Array& after = scene.extras.find("cwAudioClips")->as_array();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], x_before);
  EXPECT_EQ(layers(*scene.audio_clips()), (std::vector<std::uint32_t>{0, 0}));
}

TEST(StoreLanes, ReanchorsAVoiceOverMovedMoreThanHalfAMillisecond) {
  auto scene = scene_of({recording("A", 0, 10'000)});
  scene.voice_overs = {take("t", 2000, 1000)};
  Timeline timeline(scene.slices);
  // 0.4 is under the limit: the lane is stored but the anchor stays at 2,000. 1.0 is over it and
  // the anchor becomes 2,001, as source and timeline times are equal in this scene.
  for (double drag : {0.4, 1.0}) {
    auto s = scene;
    auto view = audio_lane_items(s, {}, timeline);
    view[0].output_start_ms += drag;
    view[0].layer = 2;
    EXPECT_TRUE(store_audio_lanes(s, {}, timeline, view));
    EXPECT_EQ(s.voice_overs[0].cw_layer, 2u);
    EXPECT_EQ(s.voice_overs[0].source_start_ms, drag < 0.5 ? 2000 : 2000 + drag);
  }
}

TEST(SplitVoiceOver, KeepsBothPartsAtLeast200Ms) {
  auto scene = scene_of({recording("A", 0, 20'000)});
  auto t = take("t", 1000, 5000);
  t.cw_file_offset_ms = 1000;
  t.extras.insert("futureKey", json::Value(true));
  scene.voice_overs = {t, take("other", 0, 100)};
  Timeline timeline(scene.slices);
  // The take runs from 1,000 to 6,000, so this cut would leave a first part of 150 ms, and the
  // next one a last part of 150 ms. Both are refused.
  EXPECT_EQ(split_voice_over_at(scene, timeline, "t", 1150), std::nullopt);
  EXPECT_EQ(split_voice_over_at(scene, timeline, "t", 5850), std::nullopt);
  EXPECT_EQ(split_voice_over_at(scene, timeline, "missing", 3000), std::nullopt);

  // The cut is 2,000 ms into the take: the first part keeps 2,000 of the 5,000 ms, the second gets
  // 3,000 and reads the file from 1,000 + 2,000 = 3,000. It is inserted right after the first,
  // with an id of its own and the same extras.
  auto id = split_voice_over_at(scene, timeline, "t", 3000);
  ASSERT_TRUE(id);
  ASSERT_EQ(scene.voice_overs.size(), 3u);
  const auto& first = scene.voice_overs[0];
  const auto& second = scene.voice_overs[1];
  EXPECT_EQ(first.id, "t");
  EXPECT_EQ(first.voiceover_duration_ms, 2000);
  EXPECT_EQ(first.cw_file_offset_ms, 1000);
  EXPECT_EQ(second.id, *id);
  EXPECT_EQ(second.source_start_ms, 3000);
  EXPECT_EQ(second.voiceover_duration_ms, 3000);
  EXPECT_EQ(second.cw_file_offset_ms, 3000);
  EXPECT_EQ(second.extras, t.extras);
  EXPECT_EQ(scene.voice_overs[2].id, "other");
}

TEST(SplitVoiceOver, StretchedTakesSplitWithoutGapOrOverlap) {
  auto scene = scene_of({recording("A", 0, 20'000)});
  auto t = take("t", 1000, 2000);
  t.time_scale = 2;  // placed over 4,000 ms of timeline
  scene.voice_overs = {t};
  Timeline timeline(scene.slices);
  // Durations and file offsets are counted in the take's own time: 1,000 ms of timeline at scale 2
  // are 500 ms of the take. The other 1,500 fill 3,000 on the timeline, from 2,000 to 5,000, so
  // the parts meet at the cut.
  auto id = split_voice_over_at(scene, timeline, "t", 2000);
  ASSERT_TRUE(id);
  EXPECT_EQ(scene.voice_overs[0].voiceover_duration_ms, 500);
  EXPECT_EQ(scene.voice_overs[1].voiceover_duration_ms, 1500);
  EXPECT_EQ(scene.voice_overs[1].cw_file_offset_ms, 500);
  auto placed = placed_voice_overs(scene, timeline);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].timeline_start_ms, 1000);
  EXPECT_EQ(placed[0].timeline_end_ms, 2000);
  EXPECT_EQ(placed[1].timeline_start_ms, 2000);
  EXPECT_EQ(placed[1].timeline_end_ms, 5000);
}

}  // namespace
}  // namespace cw::engine
