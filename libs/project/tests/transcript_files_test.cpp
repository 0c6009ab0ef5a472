/*
 * Checks how transcript records become files under a project's transcripts folder and how they
 * come back. Most tests build or read a record, write it into a fresh temporary folder, and
 * compare the path, the bytes or the record read back. The record's own location decides which
 * file a write takes, so a record read from a file can go back to it without a path being passed.
 * Reading has three outcomes: an error, success without a record, and success with one. That is
 * why results are tested and dereferenced in two steps.
 */
#include "cw/project/transcript_files.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "store_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

Generator whisper() {
  Generator g;
  g.type = "whisper";
  g.model = "base";
  g.language = "de";
  return g;
}

// Start and end times mix whole and fractional values, and the second item alone has a type, so a
// round trip covers both number forms and an absent optional field.
std::vector<TranscriptItem> two_items() {
  TranscriptItem speech;
  speech.index = 0;
  speech.start_ms = 0;
  speech.end_ms = 1500.0;
  speech.text = "Hallo zusammen";
  TranscriptItem label;
  label.index = 1;
  label.start_ms = 1500.5;
  label.end_ms = 2000;
  label.text = "[Musik]";
  label.type = "sound-label";
  return {speech, label};
}

TEST(TranscriptFiles, Paths) {
  const std::filesystem::path p = "/projects/Demo.clipwright";
  EXPECT_EQ(microphone_transcript_path(p, 2), p / "transcripts" / "microphone-session-2.json");
  struct Case {
    const char* file_name;
    const char* file;
  };
  // A final extension is dropped, so "take.final.wav" keeps "take.final", while a leading dot
  // starts a name and ".wav" stays whole. Folders before the last component and a trailing slash
  // fall away. Where no component is left, slashes turn into underscores: "../.." gives ".._..",
  // and adding ".json" makes the three dots in the expected name.
  const Case cases[] = {
      {"take.wav", "voice-over-take.json"},
      {"take.final.wav", "voice-over-take.final.json"},
      {"take", "voice-over-take.json"},
      {".wav", "voice-over-.wav.json"},
      {"take.", "voice-over-take.json"},
      {"..wav", "voice-over-..json"},
      {"voiceovers/take.m4a", "voice-over-take.json"},
      {"take.m4a/", "voice-over-take.json"},
      {"", "voice-over-.json"},
      // No last component: the name stands, but never as a way out of the folder.
      {"../..", "voice-over-.._...json"},
      {"/", "voice-over-_.json"},
  };
  for (const auto& c : cases) {
    auto path = voice_over_transcript_path(p, c.file_name);
    EXPECT_EQ(path, p / "transcripts" / c.file) << c.file_name;
    // Checked apart from the full path to state the rule itself: no take name may add or leave a
    // folder level.
    EXPECT_EQ(path.parent_path(), p / "transcripts") << c.file_name;
  }
}

TEST(TranscriptFiles, WritesTheGoldenFile) {
  TempFolder dir;
  TranscriptFile t = transcript_for_microphone_session(2, whisper(), two_items());
  EXPECT_FALSE(t.location.file_name);
  // The time is fixed before writing because the whole file is compared byte for byte with the
  // golden one.
  t.generated_at = *parse_rfc3339("2026-03-01T09:30:00.123Z");
  auto written = write_transcript_file(dir.path(), t);
  ASSERT_TRUE(written) << to_string(written.error());
  EXPECT_EQ(*written, dir / "transcripts" / "microphone-session-2.json");
  EXPECT_EQ(read_bytes(*written), fixtures::read_data("store/transcript_written_golden.json"));
  // A finished write leaves no temporary sibling beside the transcript.
  EXPECT_FALSE(std::filesystem::exists(dir / "transcripts" / "microphone-session-2.tmp"));

  auto read = read_transcript_file(*written);
  ASSERT_TRUE(read) << to_string(read.error());
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, t);
}

TEST(TranscriptFiles, WhichFileARecordTakes) {
  TempFolder dir;
  auto mic = transcript_for_microphone_session(0, whisper(), two_items());
  ASSERT_TRUE(write_transcript_file(dir.path(), mic));
  // Kept to prove later that the refused write left this file untouched.
  const std::string mic_bytes = read_bytes(dir / "transcripts" / "microphone-session-0.json");

  auto take = transcript_for_voice_over("take.final.wav", whisper(), {});
  auto take_path = write_transcript_file(dir.path(), take);
  ASSERT_TRUE(take_path);
  EXPECT_EQ(*take_path, dir / "transcripts" / "voice-over-take.final.json");

  // A voice-over record that lost its file name is refused; it must not
  // replace the microphone transcript.
  TranscriptFile nameless = take;
  // The copy still has the voice-over type, so the missing name alone causes the refusal.
  nameless.location.file_name.reset();
  auto refused = write_transcript_file(dir.path(), nameless);
  ASSERT_FALSE(refused);
  // The error names the folder, as there is no file name to build a full path from.
  EXPECT_EQ(to_string(refused.error()),
            "I/O error at " + (dir / "transcripts").string() +
                ": a voice-over transcript without the take's file name cannot be stored");
  EXPECT_EQ(read_bytes(dir / "transcripts" / "microphone-session-0.json"), mic_bytes);

  // Any other type is a microphone transcript, of session 0 without an index.
  TranscriptFile other = mic;
  other.location.type = "something-else";
  // Index 4 shows that an unknown type still follows its session index instead of falling straight
  // back to 0.
  other.location.session_index = 4;
  EXPECT_EQ(write_transcript_file(dir.path(), other).value(),
            dir / "transcripts" / "microphone-session-4.json");
  other.location.session_index.reset();
  // Without an index this write lands on the session 0 file from the start of the test. Emptying
  // the items makes the replacement visible when the file is read back.
  other.transcript.clear();
  EXPECT_EQ(write_transcript_file(dir.path(), other).value(),
            dir / "transcripts" / "microphone-session-0.json");
  auto back = read_transcript_file(dir / "transcripts" / "microphone-session-0.json");
  ASSERT_TRUE(back && *back);
  EXPECT_TRUE((*back)->transcript.empty());
}

TEST(TranscriptFiles, ANumberThatIsNotFiniteWritesNothing) {
  TempFolder dir;
  auto t = transcript_for_microphone_session(1, whisper(), two_items());
  t.transcript[1].end_ms = std::numeric_limits<double>::quiet_NaN();
  auto written = write_transcript_file(dir.path(), t);
  ASSERT_FALSE(written);
  EXPECT_EQ(to_string(written.error()), "superjson: the transcript holds a number that is not finite");
  // Not even the folder exists, so the numbers must be checked before anything is created on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "transcripts"));
}

TEST(TranscriptFiles, UnknownKeysAndNullsSurviveAReadAndAWrite) {
  TempFolder dir;
  auto path = dir / "transcripts" / "microphone-session-0.json";
  // Each object level carries one unknown key: extra, room, temp and speaker. The nulls sit on
  // optional fields.
  write_bytes(
      path,
      R"({"json": {"extra": true, "location": {"type": "microphone-session", "sessionIndex": 0, "room": "A"},
    "generatedAt": "2026-03-01T10:30:00+01:00", "generator": {"type": "whisper", "model": null, "temp": 0.0},
    "transcript": [{"index": 0, "startMs": 1, "endMs": 2.0, "text": "a", "type": null, "speaker": "B"}]}})");
  auto read = read_transcript_file(path);
  ASSERT_TRUE(read && *read);
  EXPECT_FALSE((*read)->generator.model);
  // The location read from the file is microphone session 0, so this write replaces the same file
  // that is read again below.
  ASSERT_TRUE(write_transcript_file(dir.path(), **read));
  auto text = read_bytes(path);
  auto again = fixtures::parse(text);
  // Unknown keys follow the known ones within their object, so "extra" moves from first to last.
  // Null fields are left out, 0.0 and 2.0 become integers, and 10:30 at +01:00 is stored as 09:30
  // in UTC.
  EXPECT_EQ(json::to_compact(*again.get("json")),
            R"({"location":{"type":"microphone-session","sessionIndex":0,"room":"A"},)"
            R"("generatedAt":"2026-03-01T09:30:00Z","generator":{"type":"whisper","temp":0},)"
            R"("transcript":[{"index":0,"startMs":1,"endMs":2,"text":"a","speaker":"B"}],"extra":true})");
}

TEST(TranscriptFiles, ReadingOutcomes) {
  TempFolder dir;
  auto path = dir / "transcripts" / "microphone-session-0.json";
  auto missing = read_transcript_file(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // A folder standing where the file should be counts as no transcript, just like a missing path.
  std::filesystem::create_directories(path);
  auto folder = read_transcript_file(path);
  ASSERT_TRUE(folder);
  EXPECT_FALSE(*folder);
  // The folder has to go before the cases below can write a file at the same path.
  std::filesystem::remove(path);

  // Stops right before the index so that each case can supply its own number.
  const std::string good_location = R"("location": {"type": "microphone-session", "sessionIndex": )";
  struct Case {
    std::string text;
    std::string error;
  };
  // The first text lacks the outer "json" object, and column 112 is its closing brace, where the
  // key is found missing. 4294967296 is one more than the largest u32, and 3.5 fails by type
  // rather than by range.
  const Case cases[] = {
      {R"({"location": {"type": "x"}, "generatedAt": "2026-03-01T09:30:00Z", "generator": {"type": "w"}, "transcript": []})",
       "missing field `json` at line 1 column 112"},
      {"{\"json\": {" + good_location +
           "-1}, \"generatedAt\": \"2026-03-01T09:30:00Z\", \"generator\": {\"type\": \"w\"}, "
           "\"transcript\": []}}",
       "invalid value: integer `-1`, expected u32"},
      {"{\"json\": {" + good_location +
           "4294967296}, \"generatedAt\": \"2026-03-01T09:30:00Z\", \"generator\": {\"type\": \"w\"}, "
           "\"transcript\": []}}",
       "invalid value: integer `4294967296`, expected u32"},
      {"{\"json\": {" + good_location +
           "3.5}, \"generatedAt\": \"2026-03-01T09:30:00Z\", \"generator\": {\"type\": \"w\"}, "
           "\"transcript\": []}}",
       "invalid type: floating point `3.5`, expected u32"},
      {"{\"json\": {" + good_location +
           "0}, \"generatedAt\": \"yesterday\", \"generator\": {\"type\": \"w\"}, \"transcript\": []}}",
       "input contains invalid characters"},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.text);
    auto read = read_transcript_file(path);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(to_string(read.error()), "JSON error in " + path.string() + ": " + c.error) << c.text;
  }

  // The byte 0xFF cannot occur in UTF-8. Such a file is reported as an I/O error, unlike the JSON
  // errors above.
  write_bytes(path, "{\"json\": {\"location\": \"\xff\"}}");
  auto not_utf8 = read_transcript_file(path);
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().is<ProjectError::Io>());
}

}  // namespace
}  // namespace cw::project
