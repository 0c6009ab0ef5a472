/*
 * Checks how JSON becomes a transcript record, for fixture files and for texts written inline.
 * Fixtures pass through the envelope first, while inline texts are the bare record and go straight
 * to deserialization. The tests cover optional fields, unknown keys, date spellings and the exact
 * wording of errors. That wording is compared in full, so a changed message or a changed order of
 * checks shows up here.
 */
#include "cw/project/transcript.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cw/project/envelope.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using fixtures::parse;
using fixtures::read_data;

// An envelope error is passed on unchanged, so a caller sees one result type whichever of the two
// steps failed.
json::Result<TranscriptFile> read_file(const std::string& name) {
  auto envelope = Envelope::from_json(read_data(name));
  if (!envelope) return std::unexpected(envelope.error());
  return TranscriptFile::deserialize(std::move(envelope->json));
}

// A text that is not valid JSON already fails the test inside parse, and a null value is then
// deserialized.
json::Result<TranscriptFile> read_text(std::string_view document) {
  return TranscriptFile::deserialize(parse(document));
}

TEST(Transcripts, MicrophoneSession) {
  auto t = read_file("transcript_microphone.json");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->location.type, "microphone-session");
  EXPECT_EQ(t->location.session_index, 0u);
  EXPECT_FALSE(t->location.file_name);
  // The seconds count from the Unix epoch, here 2024-05-01 10:00:00 UTC, with the fraction held
  // apart.
  EXPECT_EQ(t->generated_at, (UtcTime{1714557600, 250'000'000}));
  EXPECT_EQ(t->generator.type, "whisper");
  EXPECT_EQ(t->generator.model, "base");
  EXPECT_EQ(t->generator.language, "en");
  EXPECT_FALSE(t->generator.prompt);
  // An unknown key stays in the extras of the object that held it, so each level is checked
  // separately.
  EXPECT_EQ(json::to_compact(json::Value(t->generator.extras)), R"({"threads":4})");
  // A `language` beside the generator belongs to the file, not the generator.
  EXPECT_EQ(json::to_compact(json::Value(t->extras)), R"({"language":"de"})");

  ASSERT_EQ(t->transcript.size(), 3u);
  // The whole item is compared, so its type must be absent and its extras empty as well.
  TranscriptItem first;
  first.index = 0;
  first.start_ms = 120;
  first.end_ms = 980.5;
  first.text = "Hello there.";
  EXPECT_EQ(t->transcript[0], first);
  EXPECT_EQ(t->transcript[1].type, "sound-label");
  EXPECT_EQ(json::to_compact(json::Value(t->transcript[1].extras)), R"({"confidence":0.9})");
  // Repeated indices and an end before the start are kept as they are.
  EXPECT_EQ(t->transcript[2].index, 1u);
  EXPECT_EQ(t->transcript[2].end_ms, 800);
  EXPECT_FALSE(t->transcript[2].type);
}

TEST(Transcripts, VoiceOverTake) {
  auto t = read_file("transcript_voice_over.json");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ(t->location.type, "voice-over-file");
  EXPECT_EQ(t->location.file_name, "take-3.wav");
  // The take is identified by its file name, and the session index stays absent instead of
  // becoming 0.
  EXPECT_FALSE(t->location.session_index);
  EXPECT_EQ(t->generated_at, (UtcTime{1714557600, 0}));
  // An empty list is valid; a missing one is an error, as the Errors test shows.
  EXPECT_TRUE(t->transcript.empty());
  EXPECT_FALSE(t->generator.model);
}

TEST(Transcripts, DateVariantsGiveTheSameInstant) {
  // The separator may be T, t or a space, and UTC may be written as Z, z or the word in either
  // case. Offsets are taken off: 02:00 at +02:00 is midnight, and 19:30 at -04:30 is 24:00 on 31
  // December, the same instant.
  const char* texts[] = {
      "2020-01-01T00:00:00.000Z",   "2020-01-01 00:00:00.000Z",  "2020-01-01t00:00:00.000Z",
      "2020-01-01T02:00:00+02:00",  "2019-12-31T19:30:00-04:30", "2020-01-01T00:00:00UTC",
      "2020-01-01T00:00:00.000utc", "2020-01-01T00:00:00z",
  };
  for (const char* text : texts) {
    auto t =
        read_text(std::string(R"({"location":{"type":"x"},"generator":{"type":"whisper"},"transcript":[],)") +
                  R"("generatedAt":")" + text + "\"}");
    ASSERT_TRUE(t) << text << ": " << t.error().to_string();
    EXPECT_EQ(t->generated_at, (UtcTime{1577836800, 0})) << text;
  }
}

TEST(Transcripts, Errors) {
  const std::string location = R"("location":{"type":"microphone-session"})";
  const std::string generator = R"("generator":{"type":"whisper"})";
  const std::string at = R"("generatedAt":"2020-01-01T00:00:00Z")";
  // Puts the extra text after three valid fields, so the error can come from that text alone.
  auto with = [&](const std::string& extra) {
    return "{" + location + "," + at + "," + generator + "," + extra + "}";
  };
  struct Case {
    std::string document;
    std::string error;
  };
  // Many documents have more than one fault, and the expected message fixes which is told first. A
  // bad value wins over a field missing elsewhere: an empty location is reported for its `type`
  // although generatedAt and generator are absent too. Among several missing fields the earlier
  // one is named, as `index` is for an item with just a text. A whole float such as 1.0 is still
  // no u32, and null is refused for required fields.
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct TranscriptFile"},
      {"{" + at + R"(,"transcript":[]})", "missing field `location`"},
      {"{" + location + "," + at + R"(,"transcript":[]})", "missing field `generator`"},
      {"{" + location + "," + at + "," + generator + "}", "missing field `transcript`"},
      {"{" + location + "," + generator + R"(,"transcript":[]})", "missing field `generatedAt`"},
      {R"({"location":null,"transcript":[]})", "invalid type: null, expected struct Location"},
      {R"({"location":{},"transcript":[]})", "missing field `type`"},
      {"{" + location + R"(,"generatedAt":0})",
       "invalid type: integer `0`, expected an RFC 3339 formatted date and time string"},
      {"{" + location + R"(,"generatedAt":"2020-01-01"})", "premature end of input"},
      {"{" + location + R"(,"generator":{"model":"base"}})", "missing field `type`"},
      {"{" + location + R"(,"generator":[]})", "invalid type: sequence, expected struct Generator"},
      {"{" + location + R"(,"generator":{"type":"whisper","model":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"location":{"type":"m","sessionIndex":1.0}})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"location":{"type":"m","sessionIndex":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"location":{"type":"m","fileName":3}})", "invalid type: integer `3`, expected a string"},
      {with(R"("transcript":null)"), "invalid type: null, expected a sequence"},
      {with(R"("transcript":[5])"), "invalid type: integer `5`, expected struct TranscriptItem"},
      {with(R"("transcript":[{"index":3,"startMs":120,"endMs":980.5}])"), "missing field `text`"},
      {with(R"("transcript":[{"index":3,"startMs":120,"endMs":null,"text":"a"}])"),
       "invalid type: null, expected f64"},
      {with(R"("transcript":[{"index":null,"startMs":1,"endMs":2,"text":"a"}])"),
       "invalid type: null, expected u32"},
      {with(R"("transcript":[{"text":"a"}])"), "missing field `index`"},
      {with(R"("transcript":[{"index":0,"startMs":1,"endMs":2,"text":"a","type":1}])"),
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto t = read_text(c.document);
    ASSERT_FALSE(t) << c.document;
    EXPECT_EQ(t.error().to_string(), c.error) << c.document;
  }
}

}  // namespace
}  // namespace cw::project
