/*
 * Checks that a recording's metadata is read the same way from JSON text and from an already
 * parsed value, and that bad documents give exact messages. Most tests parse a small text or a
 * data file and compare either the resulting record or the error. Errors from text carry a line
 * and column, while errors from a value leave the line at 0, so some tests compare the full string
 * and others just the message. Keys a record does not know are kept in its extras where it has
 * them, and dropped in plain ones such as Rect.
 */
#include "cw/project/recording_metadata.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cw/core/records.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using fixtures::parse;
using fixtures::read_data;

// Gives the message together with its position. A text that parses returns "no error", so a case
// that wrongly succeeds shows up as an ordinary mismatch.
std::string error_of(std::string_view text) {
  auto m = RecordingMetadata::from_json(text);
  return m ? "no error" : m.error().to_string();
}

TEST(RecordingMetadata, CompleteFile) {
  auto m = RecordingMetadata::from_json(read_data("metadata_complete.json"));
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->log_filename, "omnirecorder.log");
  EXPECT_EQ(m->omnirecorder_version, "2.4.1");
  EXPECT_EQ(m->state, "complete");
  // The checks below index recorders 0 to 3, so the test has to stop here if the count differs.
  ASSERT_EQ(m->recorders.size(), 4u);

  const Recorder& display = m->recorders[0];
  EXPECT_EQ(display.id, "channel-1-display");
  EXPECT_EQ(display.type, "display");
  // Taken whole, in file order; a repeated key keeps its first place.
  EXPECT_EQ(
      json::to_compact(json::Value(display.configuration)),
      R"({"displayId":1,"cropRect":{"x":0,"y":0,"width":1920,"height":1080},"cwParts":[{"startMs":0,"rect01":[0,0,1,1]}],"fps":30})");
  EXPECT_EQ(json::to_compact(json::Value(display.extras)), R"({"label":"Screen"})");
  ASSERT_EQ(display.sessions.size(), 1u);
  // The expected session is built by hand and compared as a whole, so a field left unset here must
  // also be unset after reading, and the unknown key "codec" must land in the extras with its
  // value.
  RecorderSession s;
  s.duration_ms = 5000;
  s.process_time_start_ms = 100.5;
  s.process_time_end_ms = 5100.5;
  s.unix_start_ms = 1714550400000;
  s.unix_end_ms = 1714550405000;
  s.output_filename = "channel-1-display-0.m3u8";
  s.bounds = Rect{0, 0, 1920, 1080};
  s.display_refresh_rate = 60;
  s.recording_scale = 2;
  s.extras.insert("codec", json::Value("h264"));
  EXPECT_EQ(display.sessions[0], s);

  const Recorder& mic = m->recorders[1];
  EXPECT_EQ(mic.id, "channel-2-microphone");
  EXPECT_TRUE(mic.configuration.empty());
  ASSERT_EQ(mic.sessions.size(), 1u);
  // A start time below zero is taken as it stands; the reader puts no lower limit on it.
  EXPECT_EQ(mic.sessions[0].process_time_start_ms, -20);
  EXPECT_EQ(mic.sessions[0].bounds, (Rect{10, 20, 30, 40}));  // the unknown key inside is dropped
  EXPECT_TRUE(mic.sessions[0].extras.empty());

  const RecorderSession& input = m->recorders[2].sessions.at(0);
  EXPECT_EQ(input.key_strokes_filename, "keystrokes-0.json");
  EXPECT_EQ(input.mouse_clicks_filename, "mouseclicks-0.json");
  EXPECT_EQ(input.mouse_moves_filename, "mousemoves-0.json");
  // Optional keys that the file does not give stay unset instead of turning into 0 or an empty
  // text, so a caller can tell "not given" from a real value.
  EXPECT_FALSE(input.bounds);
  EXPECT_FALSE(input.display_refresh_rate);
  EXPECT_FALSE(input.output_filename);

  const Recorder& cursor = m->recorders[3];
  EXPECT_EQ(cursor.cursor_images_folder, "cursors");
  EXPECT_EQ(cursor.cursors_info_file, "cursors.json");
  EXPECT_TRUE(cursor.sessions.empty());
  // An unknown key with a null value is still kept as null in the extras. A known optional key
  // with null is different: it just counts as unset and leaves no trace there.
  EXPECT_EQ(json::to_compact(json::Value(cursor.extras)), R"({"cursorImagesFolder2":null})");

  ASSERT_EQ(m->sessions.size(), 1u);
  EXPECT_EQ(m->sessions[0].unix_end_ms, 1714550405000);
  EXPECT_EQ(json::to_compact(json::Value(m->sessions[0].extras)), R"({"paused":false})");
  // Program keys at the top level are plain extras; a repeated key keeps its first place.
  EXPECT_EQ(json::to_compact(json::Value(m->extras)),
            R"({"cwParts":[1],"extra":2,"window":{"title":"Editor"}})");
  // The addresses are compared, not the contents: the result points into the recorders list
  // itself, so it is of use only while that list lives and is not rearranged.
  EXPECT_EQ(m->screen_recorder(), &m->recorders[0]);
}

TEST(RecordingMetadata, ErrorsInFilesCarryTheirPosition) {
  EXPECT_EQ(error_of(read_data("metadata_bad_session.json")),
            "invalid type: string \"2x\", expected f64 at line 13 column 32");
  EXPECT_EQ(error_of(read_data("metadata_bad_syntax.json")), "trailing comma at line 3 column 77");
  EXPECT_EQ(error_of(read_data("metadata_trailing.json")), "trailing characters at line 5 column 3");

  // The reader stops just behind the object; what follows is the caller's business.
  std::string text = read_data("metadata_trailing.json");
  // Given a reader instead of a text, the parser does not insist on reaching the end. The same
  // data that fails above with "trailing characters" succeeds here.
  json::TextReader reader(text);
  auto m = RecordingMetadata::from_json(reader);
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->state, "partial");
  EXPECT_EQ(text.substr(reader.offset(), 5), "\n  ]\n");
}

TEST(RecordingMetadata, Errors) {
  // Columns count the characters read so far. A wrong scalar is reported at its end: the null in
  // {"recorders": null} ends at column 18. A wrong array is reported before its bracket is read,
  // which gives column 0 for "[]". A missing field is noticed at the closing brace, so "{}" gives
  // column 2.
  struct Case {
    const char* text;
    const char* error;
  };
  // A repeated known key is an error even if its first value was null: the second "state" is
  // refused at column 23, where the key itself ends. The two lists may not be null, although
  // "sessions" may be left out, while "state" accepts null.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct RecordingMetadata at line 1 column 0"},
      {"{}", "missing field `recorders` at line 1 column 2"},
      {R"({"recorders": null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {R"({"recorders": [], "sessions": null})",
       "invalid type: null, expected a sequence at line 1 column 34"},
      {R"({"recorders": [[]]})", "invalid type: sequence, expected struct Recorder at line 1 column 15"},
      {R"({"recorders": [], "sessions": [1]})",
       "invalid type: integer `1`, expected struct Session at line 1 column 32"},
      {R"({"state": null, "state": "x", "recorders": []})", "duplicate field `state` at line 1 column 23"},
      {R"({"recorders": [], "recorders": []})", "duplicate field `recorders` at line 1 column 29"},
      {R"({"recorders": [], "state": 1})",
       "invalid type: integer `1`, expected a string at line 1 column 28"},
      {R"({"recorders": [], "sessions": [{"durationMs": "x"}]})",
       "invalid type: string \"x\", expected f64 at line 1 column 49"},
      {R"({"recorders": [], "sessions": [{"processTimeStartMs": 1, "processTimeEndMs": 2, "unixStartMs": 3}]})",
       "missing field `durationMs` at line 1 column 97"},
      {R"({"recorders": [{"type": "display"}]})", "missing field `id` at line 1 column 34"},
      {R"({"recorders": [{}]})", "missing field `id` at line 1 column 17"},
      {R"({"recorders": [{"id": "a"}]})", "missing field `type` at line 1 column 26"},
      {R"({"recorders": [{"id": 1, "type": "t"}]})",
       "invalid type: integer `1`, expected a string at line 1 column 23"},
      {R"({"recorders": [{"id": "a", "type": "t", "configuration": null}]})",
       "invalid type: null, expected a map at line 1 column 61"},
      {R"({"recorders": [{"id": "a", "type": "t", "sessions": null}]})",
       "invalid type: null, expected a sequence at line 1 column 56"},
      {R"({"recorders": [{"id": "a", "type": "t", "sessions": [[]]}]})",
       "invalid type: sequence, expected struct RecorderSession at line 1 column 53"},
      {R"({"recorders": [{"id": "a", "type": "t", "sessions": [1]}]})",
       "invalid type: integer `1`, expected struct RecorderSession at line 1 column 54"},
      {R"({"recorders": [{"id": "a", "type": "t", "cursorsInfoFile": 2}]})",
       "invalid type: integer `2`, expected a string at line 1 column 60"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// One session of a display recorder, with the given keys after the five times.
std::string session_error(std::string_view keys) {
  std::string text = R"({"recorders": [{"id": "a", "type": "display", "sessions": [{"durationMs": 1, )"
                     R"("processTimeStartMs": 2, "processTimeEndMs": 3, "unixStartMs": 4, "unixEndMs": 5, )";
  // The text so far ends with a comma, so the keys must hold at least one member and must not
  // start with a comma of their own.
  text += keys;
  // Closes, from the inside out, the session, the sessions list, the recorder, the recorders list
  // and the document.
  text += "}]}]}";
  auto m = RecordingMetadata::from_json(text);
  if (m) return "no error";
  // Positions are checked above; here only the messages.
  std::string e = m.error().message;
  return e;
}

TEST(RecordingMetadata, SessionKeys) {
  struct Case {
    const char* keys;
    const char* error;
  };
  // The times are already in the text, so "durationMs": 9 is a repeat. Known keys may not be given
  // twice, even with equal values as for "outputFilename", but the unknown "extra" may. A
  // rectangle in array form needs exactly four numbers, and too few and too many give different
  // messages.
  const Case cases[] = {
      {R"("bounds": null)", "no error"},
      {R"("bounds": [1, 2, 3, 4])", "no error"},
      {R"("bounds": [1, 2, 3])", "invalid length 3, expected struct Rect with 4 elements"},
      {R"("bounds": [1, 2, 3, 4, 5])", "invalid length 5, expected fewer elements in array"},
      {R"("bounds": "r")", "invalid type: string \"r\", expected struct Rect"},
      {R"("bounds": {"x": 1, "x": 2, "y": 0, "width": 0, "height": 0})", "duplicate field `x`"},
      {R"("bounds": {"x": 1, "y": 0, "height": 0})", "missing field `width`"},
      {R"("outputFilename": "a.mp4", "outputFilename": "a.mp4")", "duplicate field `outputFilename`"},
      {R"("outputFilename": 3)", "invalid type: integer `3`, expected a string"},
      {R"("displayRefreshRate": 60, "recordingScale": null)", "no error"},
      {R"("recordingScale": "2")", "invalid type: string \"2\", expected f64"},
      {R"("durationMs": 9)", "duplicate field `durationMs`"},
      {R"("mouseMovesFilename": null, "extra": 1, "extra": 2)", "no error"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_error(c.keys), c.error) << c.keys;
}

TEST(RecordingMetadata, MinimalAndScreenRecorder) {
  auto m = RecordingMetadata::from_json(R"({"recorders": []})");
  ASSERT_TRUE(m);
  // "recorders" is the one key the document must have; with an empty list the result equals a
  // default record. There is then no screen recorder, and callers get a null pointer they have to
  // check.
  EXPECT_EQ(*m, RecordingMetadata{});
  EXPECT_EQ(m->screen_recorder(), nullptr);

  // The window stands before the display in the list, yet the display is chosen: the type decides
  // before the position. A window is taken when there is no display, as the next text shows, and
  // the camera at the front is passed over.
  auto w = RecordingMetadata::from_json(
      R"({"recorders": [{"id": "c", "type": "camera"}, {"id": "w", "type": "window"}, {"id": "d", "type": "display"}]})");
  ASSERT_TRUE(w);
  ASSERT_NE(w->screen_recorder(), nullptr);
  EXPECT_EQ(w->screen_recorder()->id, "d");
  auto only_window = RecordingMetadata::from_json(R"({"recorders": [{"id": "w", "type": "window"}]})");
  ASSERT_TRUE(only_window);
  EXPECT_EQ(only_window->screen_recorder()->id, "w");
  EXPECT_TRUE(only_window->recorders[0].configuration.empty());
  EXPECT_FALSE(only_window->recorders[0].cursor_images_folder);
}

TEST(RecordingParts, ObjectAndArrayForms) {
  // Read directly, the parts keep the order of the text, 5000 before 0; the sorting seen with
  // recording_parts is not done by this step. The unknown key "z" is dropped.
  auto parts = json::deserialize<std::vector<Part>>(
      parse(R"([{"startMs": 5000, "rect01": {"x": 0, "y": 0, "width": 0.5, "height": 1}, "z": 1},
                       [0, [0, 0, 1, 1]]])"));
  ASSERT_TRUE(parts) << parts.error().to_string();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0], (Part{5000, Rect{0, 0, 0.5, 1}}));
  EXPECT_EQ((*parts)[1], (Part{0, Rect{0, 0, 1, 1}}));
  // These inputs are parsed values, so the errors have no position and the full string is the bare
  // message.
  auto missing = json::deserialize<Part>(parse(R"({"startMs": 1})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing field `rect01`");
  // In array form the members go by position, so a lone 1 fills the start and leaves no rectangle.
  // That is reported as a wrong length, not as a missing field.
  auto short_form = json::deserialize<Part>(parse("[1]"));
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error().to_string(), "invalid length 1, expected struct Part with 2 elements");
}

}  // namespace
}  // namespace cw::project

namespace cw::project {
namespace {

// The writer reads its document back from the value it built: the same
// messages as the text reader, without a position.
TEST(RecordingMetadata, FromValueGivesTheTextReadersMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The four times other than durationMs, which the cases add themselves so that they can give it
  // a wrong type.
  const std::string session =
      R"("processTimeStartMs": 2, "processTimeEndMs": 3, "unixStartMs": 4, "unixEndMs": 5)";
  auto entry = [](std::string keys) {
    // The recorder already has its id and type, so the error in a case comes from the keys it adds
    // and not from a missing field of the recorder.
    return R"({"recorders": [{"id": "a", "type": "display", )" + keys + "}]}";
  };
  auto in_session = [&](std::string keys) { return entry(R"("sessions": [{)" + keys + "}]"); };
  // The texts are put together while the test runs, so the table holds strings that own them.
  // Where a text has two faults, the order shows: a wrong type in durationMs is reported before
  // the missing unixEndMs, and of two missing times processTimeEndMs is named before unixEndMs.
  // Names are case-sensitive, so "ID" does not count as "id".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "invalid type: sequence, expected struct RecordingMetadata"},
      {"{}", "missing field `recorders`"},
      {R"({"recorders": [], "sessions": [{"durationMs": 1}]})", "missing field `processTimeStartMs`"},
      {R"({"recorders": [], "sessions": [[]]})", "invalid type: sequence, expected struct Session"},
      {R"({"recorders": [7]})", "invalid type: integer `7`, expected struct Recorder"},
      {R"({"recorders": [], "logFilename": false})", "invalid type: boolean `false`, expected a string"},
      {entry(R"("configuration": null)"), "invalid type: null, expected a map"},
      {entry(R"("sessions": null)"), "invalid type: null, expected a sequence"},
      {entry(R"("sessions": [[1]])"), "invalid type: sequence, expected struct RecorderSession"},
      {in_session(R"("durationMs": "2000", )" + session), "invalid type: string \"2000\", expected f64"},
      {in_session(R"("durationMs": 1, "processTimeStartMs": 2, "unixStartMs": 4)"),
       "missing field `processTimeEndMs`"},
      {in_session(R"("durationMs": "x", "processTimeStartMs": 2, "processTimeEndMs": 3, "unixStartMs": 4)"),
       "invalid type: string \"x\", expected f64"},
      {in_session(R"("durationMs": 1, )" + session + R"(, "bounds": [0, 0, 1])"),
       "invalid length 3, expected struct Rect with 4 elements"},
      {in_session(R"("durationMs": 1, )" + session + R"(, "bounds": {"x": 0, "y": 0, "width": 1})"),
       "missing field `height`"},
      {in_session(R"("durationMs": 1, )" + session + R"(, "bounds": true)"),
       "invalid type: boolean `true`, expected struct Rect"},
      {R"({"recorders": [{"ID": "a", "type": "display"}]})", "missing field `id`"},
      {R"({"recorders": [{}]})", "missing field `id`"},
  };
  for (const auto& [text, message] : cases) {
    auto from_value = RecordingMetadata::from_value(parse(text));
    ASSERT_FALSE(from_value) << text;
    EXPECT_EQ(from_value.error().message, message) << text;
    EXPECT_EQ(from_value.error().line, 0u) << text;
    auto from_text = RecordingMetadata::from_json(text);
    ASSERT_FALSE(from_text) << text;
    EXPECT_EQ(from_text.error().message, message) << text;
    EXPECT_GT(from_text.error().line, 0u) << text;
  }
  // Five numbers: the value reader names the length; the text reader stops at the fifth.
  auto five = RecordingMetadata::from_value(
      parse(in_session(R"("durationMs": 1, )" + session + R"(, "bounds": [0, 0, 1, 1, 1])")));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().message, "invalid length 5, expected fewer elements in array");
}

TEST(RecordingMetadata, FromValueReadsWhatTheTextReaderReads) {
  // Mixes the forms that are easy to read differently: a rectangle as array and as object, null
  // for optional keys, unknown keys on several levels, and a key that differs from a known one
  // only in case.
  const char* text = R"({
    "recorders": [
      {"id": "channel-1-display", "type": "display", "sessions": [
        {"durationMs": -5, "processTimeStartMs": 2, "processTimeEndMs": 3, "unixStartMs": 1714550400123,
         "unixEndMs": 1714550400124.5, "bounds": [0, 0, 1920, 1080], "displayRefreshRate": 60,
         "recordingScale": null, "outputFilename": "a.m3u8"},
        {"durationMs": 1, "processTimeStartMs": 2, "processTimeEndMs": 3, "unixStartMs": 4, "unixEndMs": 5,
         "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080, "yAxis": "down"}}]},
      {"id": "b", "type": "input", "cursorsInfoFile": null, "Id": 3,
       "first": {"b": 1, "a": 2}, "second": [true]}
    ],
    "state": null,
    "cwParts": [[0, [0, 0, 1, 1]]]
  })";
  auto from_value = RecordingMetadata::from_value(parse(text));
  ASSERT_TRUE(from_value) << from_value.error().to_string();
  auto from_text = RecordingMetadata::from_json(text);
  ASSERT_TRUE(from_text) << from_text.error().to_string();
  // Comparing the whole records also covers the fields and extras that are not checked one by one
  // below.
  EXPECT_EQ(*from_value, *from_text);

  const auto& m = *from_value;
  EXPECT_TRUE(m.sessions.empty());
  EXPECT_FALSE(m.state);
  EXPECT_EQ(json::to_compact(json::Value(m.extras)), R"({"cwParts":[[0,[0,0,1,1]]]})");
  const auto& s = m.recorders[0].sessions;
  // The length is not checked against the start and end times, so a negative one is read as it
  // stands.
  EXPECT_EQ(s[0].duration_ms, -5);
  EXPECT_EQ(s[0].unix_start_ms, 1714550400123.0);
  EXPECT_EQ(s[0].display_refresh_rate, 60.0);
  EXPECT_FALSE(s[0].recording_scale);
  // The array form and the object form give equal rectangles, since the extra "yAxis" in the
  // object is dropped.
  EXPECT_EQ(s[0].bounds, s[1].bounds);
  EXPECT_EQ(s[1].bounds, (Rect{0, 0, 1920, 1080}));
  const auto& b = m.recorders[1];
  EXPECT_FALSE(b.cursors_info_file);
  EXPECT_TRUE(b.sessions.empty());
  // "Id" is not "id" and so stays an extra, while "cursorsInfoFile" is a known key with null and
  // does not appear. Nested objects keep the order of the text too: "b" stays ahead of "a".
  EXPECT_EQ(json::to_compact(json::Value(b.extras)), R"({"Id":3,"first":{"b":1,"a":2},"second":[true]})");
}

}  // namespace
}  // namespace cw::project
