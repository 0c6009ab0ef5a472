/*
 * Checks the JSON text that `summarize_audio` builds from a context and its timeline: detached
 * clips, music, voice-over takes and recorded tracks. Each row of the main table changes a fresh
 * three-slice project, summarizes it, and compares the value of one key as compact text, so number
 * formats and nulls count too. Another test compares a whole summary with a stored file, and the
 * last checks that summarizing leaves the project alone. The helpers follow that path: build the
 * context, store items in its scene, make the timeline, then parse the answer.
 */
#include "cw/agent/audio_summary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/testing/records.hpp"

namespace cw::agent {
namespace {

using project::AudioClipTrack;
using testing::audio_clip;
using testing::music_clip;
using testing::take;

// On bad JSON the test is marked as failed but goes on with a null value, since a function that
// returns a value cannot use ASSERT.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A cut between two stretches of the recording, the second played at 2x,
// then a title card: a 0-10000, b 10000-15000 (source 20000-30000), card
// 15000-17000.
ToolContext three_slices() {
  ToolContext c;
  // The source between 10000 and 20000 is cut out, so a take placed there has no time on the
  // timeline. The factor 0.5 turns the 10 s of source in b into 5 s, which makes the whole video
  // 17000 ms long.
  c.project.scenes.push_back(
      testing::scene_of({testing::recording("a", 0, 10000), testing::recording("b", 20000, 30000, 0.5),
                         testing::card("c", 30000, 2000)}));
  return c;
}

// Returns a reference into the context, so that a row's setup changes the project itself and not a
// copy.
project::Scene& scene(ToolContext& c) {
  return c.project.scenes.front();
}

// Stores the list even when it is empty, which differs from storing nothing: an empty list still
// means detached sound.
void store_clips(ToolContext& c, std::vector<project::AudioClip> clips) {
  ASSERT_TRUE(scene(c).set_audio_clips(std::move(clips)));
}

void store_parts(ToolContext& c, std::vector<project::MusicClip> parts) {
  ASSERT_TRUE(scene(c).set_music_clips(std::move(parts)));
}

json::Value source(std::string_view text) {
  return parsed(text);
}

std::string summary_text(const ToolContext& c) {
  // Built from the slices at the time of the call, so changes made by a row's setup are reflected
  // in every computed time.
  const engine::Timeline timeline(c.project.scenes.front().slices);
  return summarize_audio(c, timeline);
}

json::Object summary(const ToolContext& c) {
  json::Value v = parsed(summary_text(c));
  // Anything but an object becomes an empty one, so the lookup of the row's key fails in the test
  // instead of reading a wrong type.
  return v.is_object() ? std::move(v.as_object()) : json::Object();
}

// One case: `setup` changes the project, and `key` picks the part of the summary to compare.
// `name` is there for the failure message, since many rows share a key.
struct Row {
  const char* name;
  std::function<void(ToolContext&)> setup;
  const char* key;
  std::string_view expected;  // the key's value as compact text
};

TEST(SummarizeAudio, EachEntryFollowsTheStoredItems) {
  const Row rows[] = {
      // Detached sound.
      {"no cwAudioClips", [](ToolContext&) {}, "detached", "false"},
      {"no cwAudioClips, no clips", [](ToolContext&) {}, "audioClips", "[]"},
      {"stored []", [](ToolContext& c) { store_clips(c, {}); }, "detached", "true"},
      {"stored [], no clips", [](ToolContext& c) { store_clips(c, {}); }, "audioClips", "[]"},
      {"unreadable text", [](ToolContext& c) { scene(c).extras.insert("cwAudioClips", "oops"); }, "detached",
       "false"},
      {"unreadable element",
       [](ToolContext& c) { scene(c).extras.insert("cwAudioClips", parsed(R"([{"id":5}])")); }, "audioClips",
       "[]"},

      // Audio clips.
      {"speed 0 has no end",
       [](ToolContext& c) {
         auto clip = audio_clip("s0", 100, 1000);
         // The end is the start plus the source length divided by the speed. At speed 0 there is
         // no finite end, and JSON has no number for infinity, so null is written.
         clip.speed = 0;
         store_clips(c, {clip});
       },
       "audioClips",
       R"([{"id":"s0","track":"microphone","startMs":100.0,"endMs":null,"volume":1.0,"muted":false,)"
       R"("speed":0.0,"boostDb":null}])"},
      {"source end before start ends at its start",
       [](ToolContext& c) {
         auto clip = audio_clip("rev", 500, 0, 3, AudioClipTrack::SystemAudio);
         // The source range would be -1000 ms long. It counts as 0, so the clip ends where it
         // starts, at 500.
         clip.source_start_ms = 2000;
         clip.source_end_ms = 1000;
         clip.volume = 0.5;
         clip.muted = true;
         clip.cw_boost_db = 3;
         store_clips(c, {clip});
       },
       "audioClips",
       R"([{"id":"rev","track":"systemAudio","startMs":500.0,"endMs":500.0,"volume":0.5,"muted":true,)"
       R"("speed":1.0,"boostDb":3.0}])"},
      {"a fast clip is shorter",
       [](ToolContext& c) {
         auto clip = audio_clip("x2", 1000, 4000);
         // 4000 ms of source at speed 2 last 2000 ms, so the clip ends at 1000 + 2000 = 3000.
         clip.speed = 2;
         store_clips(c, {clip});
       },
       "audioClips",
       R"([{"id":"x2","track":"microphone","startMs":1000.0,"endMs":3000.0,"volume":1.0,"muted":false,)"
       R"("speed":2.0,"boostDb":null}])"},
      {"times to tenths, halves away from zero",
       [](ToolContext& c) {
         // 1234.25 is exact in binary, so it is a true half: 12342.5 tenths round up to 12343,
         // giving 1234.3. Rounding halves to even would give 1234.2.
         store_clips(c, {audio_clip("r1", 1234.56, 1000), audio_clip("r2", 1234.25, 1000)});
       },
       "audioClips",
       R"([{"id":"r1","track":"microphone","startMs":1234.6,"endMs":2234.6,"volume":1.0,"muted":false,)"
       R"("speed":1.0,"boostDb":null},{"id":"r2","track":"microphone","startMs":1234.3,"endMs":2234.3,)"
       R"("volume":1.0,"muted":false,"speed":1.0,"boostDb":null}])"},

      // Music.
      {"no music file: no parts whatever is stored",
       [](ToolContext& c) { store_parts(c, {music_clip("m1", 0, 5000)}); }, "music",
       R"({"track":null,"volume":0.05,"muted":false,"parts":[]})"},
      {"a music file and no parts: one part over the whole length in tenths",
       [](ToolContext& c) {
         c.project.config.audio.background_audio_file_name = "song.mp3";
         // Makes the video 10000.26 + 5000 + 2000 = 17000.26 ms long, so the implicit part's end
         // shows that it is rounded to tenths as well.
         scene(c).slices.front().source_end_ms = 10000.26;
       },
       "music",
       R"({"track":"song.mp3","volume":0.05,"muted":false,"parts":[{"id":"music","startMs":0.0,)"
       R"("endMs":17000.3,"track":null,"volume":null,"muted":false,"fadeInMs":1000.0,"fadeOutMs":1000.0}]})"},
      {"stored parts as stored",
       [](ToolContext& c) {
         auto& audio = c.project.config.audio;
         audio.background_audio_file_name = "song.mp3";
         audio.background_audio_volume = 0.5;
         audio.mute_background_audio = true;
         // Start and end are rounded separately: 100.04 gives 100.0, and 100.04 + 900 gives
         // 1000.0. The values set on the part are shown beside the project's own track, volume and
         // mute, without being combined with them.
         auto part = music_clip("p1", 100.04, 900, 2);
         part.file_name = "own.mp3";
         part.volume = 0.3;
         part.muted = true;
         part.fade_in_ms = 0;
         part.fade_out_ms = 250;
         store_parts(c, {part});
       },
       "music",
       R"({"track":"song.mp3","volume":0.5,"muted":true,"parts":[{"id":"p1","startMs":100.0,"endMs":1000.0,)"
       R"("track":"own.mp3","volume":0.3,"muted":true,"fadeInMs":0.0,"fadeOutMs":250.0}]})"},
      {"a stored empty list is the whole music",
       [](ToolContext& c) {
         c.project.config.audio.background_audio_file_name = "song.mp3";
         // The file name alone would bring in the implicit part. A stored empty list prevents
         // that, so no part is shown.
         store_parts(c, {});
       },
       "music", R"({"track":"song.mp3","volume":0.05,"muted":false,"parts":[]})"},
      {"unreadable parts count as none stored",
       [](ToolContext& c) {
         c.project.config.audio.background_audio_file_name = "song.mp3";
         // One start time that is not a number makes the whole list unreadable. The summary then
         // falls back to the implicit part over all 17000 ms.
         scene(c).extras.insert("cwMusicClips", parsed(R"([{"id":"p1","outputStartMs":"soon"}])"));
       },
       "music",
       R"({"track":"song.mp3","volume":0.05,"muted":false,"parts":[{"id":"music","startMs":0.0,)"
       R"("endMs":17000.0,"track":null,"volume":null,"muted":false,"fadeInMs":1000.0,"fadeOutMs":1000.0}]})"},

      // Voice-over takes.
      {"take boosts: none gives 0, 30 dB shows 24",
       [](ToolContext& c) {
         // The start is converted from source to timeline: 10000 + (22000 - 20000) / 2 = 11000.
         // The length is not halved, because a take plays at its own speed, so it ends at 12000.
         auto loud = take("t2", 22000, 1000);  // in the 2x slice: timeline 11000
         loud.cw_boost_db = 30;
         scene(c).voice_overs = {take("t1", 2000, 1000), loud};
       },
       "voiceOvers",
       R"([{"id":"t1","startMs":2000.0,"endMs":3000.0,"volume":1.0,"boostDb":0.0,"disabled":false},)"
       R"({"id":"t2","startMs":11000.0,"endMs":12000.0,"volume":1.0,"boostDb":24.0,"disabled":false}])"},
      {"takes in a cut, without a file or without length are left out",
       [](ToolContext& c) {
         // The first take starts inside the source range that was cut out, the second has an empty
         // file name and the third a length of 0. Only the last has a place and something to play.
         scene(c).voice_overs = {take("cut", 15000, 1000), take("nofile", 1000, 1000, ""),
                                 take("empty", 1000, 0), take("ok", 3000, 500)};
       },
       "voiceOvers",
       R"([{"id":"ok","startMs":3000.0,"endMs":3500.0,"volume":1.0,"boostDb":0.0,"disabled":false}])"},
      {"narration: no text gives null, a number is copied, other sources carry neither",
       [](ToolContext& c) {
         // A take shows `aiVoice` and `text` only if its source is an object of type kokoro with a
         // text as `voiceId`. The text itself may be missing, which gives null, or be another JSON
         // type, which is copied as it is.
         auto n1 = take("n1", 1000, 500);
         n1.source = source(R"({"type":"kokoro","voiceId":"af_heart"})");
         auto n2 = take("n2", 2000, 500);
         n2.source = source(R"({"type":"kokoro","voiceId":"am_puck","text":42})");
         auto mic = take("mic", 3000, 500);
         mic.source = source(R"({"type":"microphone","voiceId":"af_heart","text":"x"})");
         auto odd = take("odd", 4000, 500);
         odd.source = source(R"({"type":"kokoro","voiceId":7,"text":"x"})");
         auto flat = take("flat", 5000, 500);
         flat.source = source(R"("kokoro")");
         scene(c).voice_overs = {n1, n2, mic, odd, flat};
       },
       "voiceOvers",
       R"([{"id":"n1","startMs":1000.0,"endMs":1500.0,"volume":1.0,"boostDb":0.0,"disabled":false,)"
       R"("aiVoice":"af_heart","text":null},)"
       R"({"id":"n2","startMs":2000.0,"endMs":2500.0,"volume":1.0,"boostDb":0.0,"disabled":false,)"
       R"("aiVoice":"am_puck","text":42},)"
       R"({"id":"mic","startMs":3000.0,"endMs":3500.0,"volume":1.0,"boostDb":0.0,"disabled":false},)"
       R"({"id":"odd","startMs":4000.0,"endMs":4500.0,"volume":1.0,"boostDb":0.0,"disabled":false},)"
       R"({"id":"flat","startMs":5000.0,"endMs":5500.0,"volume":1.0,"boostDb":0.0,"disabled":false}])"},
      {"two takes with one id both read the first take's voice and text",
       [](ToolContext& c) {
         auto first = take("dup", 1000, 500);
         first.source = source(R"({"type":"kokoro","voiceId":"am_puck","text":"first"})");
         // Stored second but starting earlier, so it is listed first: takes are sorted by start.
         // Voice and text are looked up by id, and that finds the first stored take for both
         // entries.
         auto second = take("dup", 500, 200);
         second.source = source(R"({"type":"kokoro","voiceId":"el_eric","text":"second"})");
         scene(c).voice_overs = {first, second};
       },
       "voiceOvers",
       R"([{"id":"dup","startMs":500.0,"endMs":700.0,"volume":1.0,"boostDb":0.0,"disabled":false,)"
       R"("aiVoice":"am_puck","text":"first"},)"
       R"({"id":"dup","startMs":1000.0,"endMs":1500.0,"volume":1.0,"boostDb":0.0,"disabled":false,)"
       R"("aiVoice":"am_puck","text":"first"}])"},

      // Recorded tracks.
      {"no recorded sound", [](ToolContext&) {}, "recordedTracks", "[]"},
      {"recorded tracks in order",
       [](ToolContext& c) {
         // The summary keeps the context's order and does not sort the tracks.
         c.recorded_audio = {RecordedAudioKind::SystemAudio, RecordedAudioKind::Microphone};
       },
       "recordedTracks", R"(["systemAudio","microphone"])"},
  };
  for (const Row& row : rows) {
    // A new context for each row, so no setup can affect the rows after it.
    ToolContext c = three_slices();
    row.setup(c);
    const json::Object s = summary(c);
    const json::Value* got = s.find(row.key);
    // Stops the whole test, not just this row, because the next line would read through a null
    // pointer.
    ASSERT_NE(got, nullptr) << row.name;
    EXPECT_EQ(json::to_compact(*got), row.expected) << row.name;
  }
}

// Combines two of each kind of item, to check the complete text with all its keys together instead
// of one key at a time.
TEST(SummarizeAudio, AWholeProjectReadsAsWrittenByHand) {
  ToolContext c = three_slices();
  c.recorded_audio = {RecordedAudioKind::Microphone, RecordedAudioKind::SystemAudio};
  auto mic = audio_clip("c1", 0, 10000);
  auto system = audio_clip("c2", 10000, 0, 1, AudioClipTrack::SystemAudio);
  // Created with length 0 and then given its own source range: 10000 ms at speed 2 last 5000 ms,
  // so the clip covers 10000 to 15000, the same stretch as slice b.
  system.source_start_ms = 20000;
  system.source_end_ms = 30000;
  system.speed = 2;
  system.volume = 0.8;
  system.muted = true;
  system.cw_boost_db = 6;
  store_clips(c, {mic, system});
  c.project.config.audio.background_audio_file_name = "Chill/lofi.mp3";
  c.project.config.audio.background_audio_volume = 0.2;
  auto p1 = music_clip("p1", 0, 9000);
  p1.fade_out_ms = 500;
  auto p2 = music_clip("p2", 9000, 8000, 1);
  p2.file_name = "other.mp3";
  p2.volume = 0.5;
  store_parts(c, {p1, p2});
  // Source time 24000 lies in the 2x slice, at 10000 + 4000 / 2 = 12000 on the timeline. It is
  // stored before the recorded take but starts after it, so the sorting is tested here too.
  auto narration = take("n1", 24000, 2000, "narration-1.wav");
  narration.source = source(R"({"type":"kokoro","text":"Welcome to the demo","voiceId":"af_heart"})");
  narration.cw_boost_db = 6;
  narration.is_disabled = true;
  auto recorded = take("v1", 1500, 2500, "voiceover-1.m4a");
  recorded.source = source(R"({"type":"microphone"})");
  recorded.volume = 0.9;
  scene(c).voice_overs = {narration, recorded};

  auto golden = cw::read_file(std::filesystem::path(CW_TEST_DATA) / "audio_summary.json");
  ASSERT_TRUE(golden);
  // The stored file is parsed and written again in compact form, so it can be laid out with line
  // breaks and indents for reading.
  EXPECT_EQ(summary_text(c), json::to_compact(parsed(*golden)));
}

TEST(SummarizeAudio, ReadsTheContextOnly) {
  ToolContext c = three_slices();
  store_clips(c, {audio_clip("c1", 0, 1000)});
  c.project.config.audio.background_audio_file_name = "song.mp3";
  // A full copy taken before the call. The music file without stored parts makes the summary work
  // out an implicit part, which must exist only in its output.
  const ToolContext before = c;
  (void)summary_text(c);
  EXPECT_EQ(c.project, before.project);  // the implicit music part is not stored
}

}  // namespace
}  // namespace cw::agent
