// add_narration and update_narration against an in-test host: a catalogue
// written here, and a `speak` that writes a real WAV into the package's
// voiceovers folder and records what it was asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/testing/files.hpp"
#include "item_scenes.hpp"
#include "narration_host.hpp"

namespace cw::agent {
namespace {

namespace fs = std::filesystem;
using fixture::error_of;
using fixture::NarrationHost;
using fixture::parsed;
using fixture::run;
using fixture::SceneKind;
using fixture::Spoken;

// Gives the tests a temporary project folder and a host that writes its readings into that same
// folder. GoogleTest builds a new fixture object for each test, so the takes, answers and files of
// one test do not reach the next. Within one test the host is shared by the rows of a table, which
// is why the loops reset it.
class NarrationTools : public ::testing::Test {
 protected:
  // The folder set here is the one the host got as its package, so a WAV that `speak` writes under
  // voiceovers/ is there when the tool looks for it. With `with_host` false the tool gets past its
  // argument checks and then refuses for want of an editor.
  ToolContext context(SceneKind kind, bool with_host = true) {
    ToolContext c = fixture::scene(kind);
    c.folder = folder.path();
    if (with_host) c.host = host;
    return c;
  }
  // The project's JSON, and whether the call left it as it was.
  static std::string bytes(const ToolContext& c) { return fixture::bytes_of(c.project); }

  // Must stay declared before `host`: members are initialised in declaration order, and the host's
  // initialiser calls folder.path().
  cw::testing::TempFolder folder;
  // The context holds this same object, so a change to length_ms, failure or voices made by a test
  // reaches the next call, and `asked` can be read after it.
  std::shared_ptr<NarrationHost> host = std::make_shared<NarrationHost>(folder.path());
};

// A failed call gives a null value here, so the test asserts success before it looks up a key.
json::Value result_of(const ToolResult& r) {
  return r ? parsed(r->content) : json::Value();
}

// One row per call: what the user asked, the project's voice, the input,
// then the summary or error and the reading's voice, speed and language.
TEST_F(NarrationTools, AddNarration) {
  struct Case {
    std::string request;
    std::optional<std::string> project_voice;
    std::string input;
    std::string expected;
    std::optional<Spoken> spoken;  // none: speak is not asked
  };
  // The text has a space at both ends and the expected script has none, so these rows also show
  // the trimming. With the host's default length of 2000 ms a start at 1000 ends at 3000, hence
  // 0:01.0 – 0:03.0. The braces are left out so that a row can add its own keys.
  const std::string hello = R"("text": " Hello there ", "start_ms": 1000)";
  // The first three rows hold the project's voice at am_michael and vary the request. Saying hello
  // names no voice, so el_brian in the input gives way to am_michael; "use Brian" lets el_brian
  // through, and so does "generic" for el_eric, as it contains "eric". With no project voice,
  // cv_rose brings its catalogue language "fr", and a call without a voice falls to am_fenrir. A
  // start must lie before the end: 20000 is refused on a 20 s timeline, 19000 is taken.
  const std::vector<Case> cases = {
      {"add a voice-over saying hello", "am_michael", "{" + hello + R"(, "voice": "el_brian"})",
       "ok: Narration 0:01.0 – 0:03.0", Spoken{"Hello there", "am_michael", 1, std::nullopt}},
      {"use Brian", "am_michael", "{" + hello + R"(, "voice": "el_brian"})", "ok: Narration 0:01.0 – 0:03.0",
       Spoken{"Hello there", "el_brian", 1, std::nullopt}},
      {"something generic", "am_michael", "{" + hello + R"(, "voice": "el_eric"})",
       "ok: Narration 0:01.0 – 0:03.0", Spoken{"Hello there", "el_eric", 1, std::nullopt}},
      {"", std::nullopt, "{" + hello + R"(, "voice": "EL_ERIC"})",
       "unknown voice EL_ERIC; the user's own voices are Anna", std::nullopt},
      {"", std::nullopt, "{" + hello + R"(, "voice": "cv_rose"})", "ok: Narration 0:01.0 – 0:03.0",
       Spoken{"Hello there", "cv_rose", 1, "fr"}},
      {"", std::nullopt, "{" + hello + R"(, "language": " ES "})", "ok: Narration 0:01.0 – 0:03.0",
       Spoken{"Hello there", "am_fenrir", 1, "es"}},
      {"", std::nullopt, "{" + hello + R"(, "language": "Spanish"})",
       R"(`language` is a two-letter language code ("es", "de", "ja"), not spanish)", std::nullopt},
      {"", std::nullopt, "{" + hello + R"(, "speed": 1.8})", "ok: Narration 0:01.0 – 0:03.0",
       Spoken{"Hello there", "am_fenrir", 1.8, std::nullopt}},
      {"", std::nullopt, "{" + hello + R"(, "speed": 2.5})", "`speed` is 0.7–1.3 (1 = normal)", std::nullopt},
      {"", std::nullopt, "{" + hello + R"(, "speed": "fast"})", "`speed` must be a number", std::nullopt},
      {"", std::nullopt, R"({"text": "  ", "start_ms": 1000})", "`text` is required", std::nullopt},
      {"", std::nullopt, R"({"text": "Hi", "start_ms": "soon"})", "`start_ms` must be a number",
       std::nullopt},
      {"", std::nullopt, R"({"text": "Hi", "start_ms": 20000})",
       "0:20.0 is not on the timeline (it is 0:20.0 long)", std::nullopt},
      {"", std::nullopt, R"({"text": "Hi", "start_ms": -1})",
       "0:00.0 is not on the timeline (it is 0:20.0 long)", std::nullopt},
      // Runs past the end: added, with the note; the summary ends with the video.
      {"", std::nullopt, R"({"text": "Hi", "start_ms": 19000})", "ok: Narration 0:19.0 – 0:20.0",
       Spoken{"Hi", "am_fenrir", 1, std::nullopt}},
  };
  for (const auto& k : cases) {
    // The host outlives the row. Without this the count checked below would grow past one, and so
    // would the number in the file name, which is taken from it.
    host->asked.clear();
    // A new scene for each row, so the check for a single voice-over counts this row's take alone.
    ToolContext c = context(SceneKind::Plain);
    c.request_text = k.request;
    c.project.config.audio.cw_narration_voice = k.project_voice;
    // Taken after the request and the project's voice are set, so a later difference can only come
    // from the tool.
    const std::string before = bytes(c);
    const auto r = run(c, "add_narration", k.input);
    // error_of gives "ok: " and the summary for a call that worked, so one column covers both
    // outcomes.
    EXPECT_EQ(error_of(r), k.expected) << k.input;
    if (k.spoken) {
      // An ASSERT, because front() on an empty vector is undefined and an EXPECT would go on to
      // it.
      ASSERT_EQ(host->asked.size(), 1u) << k.input;
      EXPECT_EQ(host->asked.front(), *k.spoken) << k.input;
      EXPECT_EQ(c.project.scenes.front().voice_overs.size(), 1u) << k.input;
    } else {
      // A refusal has to come before the host is asked; otherwise a WAV would be written for a
      // take that is not added.
      EXPECT_TRUE(host->asked.empty()) << k.input;
      EXPECT_EQ(bytes(c), before) << k.input;
    }
  }
  // Known ids are compared exactly; without own voices the text is short.
  host->voices = json::Object{};
  ToolContext c = context(SceneKind::Plain);
  EXPECT_EQ(error_of(run(c, "add_narration", "{" + hello + R"(, "voice": "EL_ERIC"})")),
            "unknown voice EL_ERIC");
}

// Follows a reading into the stored take and the returned JSON, first on a scene with a cut and a
// faster part, then on a plain one that the reading overruns.
TEST_F(NarrationTools, ANewTakeReadsLikeOneThePanelPlaces) {
  ToolContext c = context(SceneKind::Edited);
  // The fraction shows where rounding happens: the take keeps 2500.4 as its duration, while 5000 +
  // 2500.4 is reported as an endMs of 7500.
  host->length_ms = 2500.4;
  // 5 s on the timeline is 7 s of the recording (4-6 s is cut).
  const auto r = run(c, "add_narration", R"({"text": "Welcome", "start_ms": 5000, "language": "de"})");
  ASSERT_TRUE(r) << r.error();
  const auto& takes = c.project.scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u);
  const project::VoiceOver& take = takes.front();
  EXPECT_EQ(take.file_name, "narration-1.wav");
  EXPECT_EQ(take.source_start_ms, 7000);
  EXPECT_EQ(take.voiceover_duration_ms, 2500.4);
  EXPECT_EQ(take.kokoro_voice(), "am_fenrir");
  // The stored source holds the script and the voice, without the "de" that the call gave. The
  // text is compared whole, so the order of the keys counts too.
  EXPECT_EQ(json::to_compact(take.source), R"({"type":"kokoro","text":"Welcome","voiceId":"am_fenrir"})");
  EXPECT_EQ(r->content, json::to_compact(json::Object{{"id", take.id},
                                                      {"startMs", 5000.0},
                                                      {"endMs", 7500.0},
                                                      {"voice", "am_fenrir"},
                                                      {"language", "de"}}));

  // 12 s of the timeline is 14 s of the recording, in the part played at 2×.
  ASSERT_TRUE(run(c, "add_narration", R"({"text": "Hi", "start_ms": 12000})"));
  // The second add may move the vector's storage and leave `take` dangling, so the new take is
  // read afresh through back().
  EXPECT_EQ(c.project.scenes.front().voice_overs.back().source_start_ms, 14000);

  ToolContext late = context(SceneKind::Plain);
  host->length_ms = 3000;
  const auto past = run(late, "add_narration", R"({"text": "Hi", "start_ms": 19000})");
  ASSERT_TRUE(past);
  EXPECT_EQ(
      result_of(past).get("note")->as_string(),
      "The narration runs 2.0 s past the end of the video and is cut there; shorten the text, speed it up, "
      "or start it earlier.");
  // 19000 + 3000: endMs is where the reading itself ends, 2 s past the 20 s video, whereas the
  // summary of an overrunning take stops at 0:20.0.
  EXPECT_EQ(result_of(past).get("endMs")->as_number(), 22000);
}

// Without a host the arguments are still checked first; what the host
// answers comes back unchanged, and only a plain name of a file that is in
// voiceovers/ becomes a take's file.
TEST_F(NarrationTools, AFailingReadingAddsNothing) {
  // `failure` and `answer_name` are copied into the host; an empty optional leaves its normal
  // answer in place.
  struct Case {
    bool with_host;
    std::optional<std::string> failure;
    std::optional<std::string> answer_name;
    std::string input;
    std::string expected;
  };
  // The first two rows have no host and a bad argument, and get the argument's error; the third
  // has good arguments and gets the one about the editor. In the last three the host does write
  // its WAV but answers another name: one with a path in it, one that no file has, and an empty
  // one.
  const std::vector<Case> cases = {
      {false, {}, {}, R"({"text": "Hi", "start_ms": 1000, "speed": 9})", "`speed` is 0.7–1.3 (1 = normal)"},
      {false,
       {},
       {},
       R"({"text": "Hi", "start_ms": 99000})",
       "1:39.0 is not on the timeline (it is 0:20.0 long)"},
      {false, {}, {}, R"({"text": "Hi", "start_ms": 1000})", "not available here (no editor)"},
      {true, "cancelled", {}, R"({"text": "Hi", "start_ms": 1000})", "cancelled"},
      {true,
       "The voice service is busy (503).",
       {},
       R"({"text": "Hi", "start_ms": 1000})",
       "The voice service is busy (503)."},
      {true,
       {},
       "../project.json",
       R"({"text": "Hi", "start_ms": 1000})",
       "the narration file did not reach the project"},
      {true,
       {},
       "never-written.wav",
       R"({"text": "Hi", "start_ms": 1000})",
       "the narration file did not reach the project"},
      {true, {}, "", R"({"text": "Hi", "start_ms": 1000})", "the narration file did not reach the project"},
  };
  for (const auto& k : cases) {
    // Both fields are set for each row, empty or not, so an answer from an earlier row does not
    // linger.
    host->failure = k.failure;
    host->answer_name = k.answer_name;
    ToolContext c = context(SceneKind::Plain, k.with_host);
    const std::string before = bytes(c);
    EXPECT_EQ(error_of(run(c, "add_narration", k.input)), k.expected) << k.input;
    // Compares the project alone, not the folder: in the last three rows the host has already
    // written a WAV by now.
    EXPECT_EQ(bytes(c), before) << k.input;
  }
}

// Adds a project that already has takes to the folder and host of the base fixture, for the tool
// that replaces a reading in place.
class UpdateNarration : public NarrationTools {
 protected:
  // The plain scene with a narration take by af_bella at 2 s (4 s long,
  // quieter, its file read from 120 ms) and a microphone take.
  ToolContext with_takes() {
    ToolContext c = context(SceneKind::Plain);
    project::VoiceOver read;
    read.id = "n1";
    read.file_name = "old.wav";
    read.source_start_ms = 2000;
    read.voiceover_duration_ms = 4000;
    read.volume = 0.5;
    // Not zero, so that a test can see it return to 0 with a new file.
    read.cw_file_offset_ms = 120;
    read.source = parsed(R"({"type": "kokoro", "text": "Old words", "voiceId": "af_bella"})");
    project::VoiceOver mic;
    mic.id = "m1";
    mic.file_name = "mic.wav";
    mic.source = parsed(R"({"type": "microphone"})");
    // The narration take goes first because a test below reaches it through front().
    c.project.scenes.front().voice_overs = {read, mic};
    // Differs from the take's af_bella, so the rows that expect af_bella show the take's own voice
    // coming before the project's.
    c.project.config.audio.cw_narration_voice = "am_michael";
    return c;
  }
};

TEST_F(UpdateNarration, ReadsATakeAgain) {
  struct Case {
    std::string request;
    std::string input;
    std::string expected;
    std::optional<Spoken> spoken;
  };
  // Blank text alone counts as nothing to change. Together with a speed there is a change to make,
  // but the blank script is then refused and "Old words" is not used in its place.
  const std::vector<Case> cases = {
      {"", R"({"id": "n1", "text": "New words"})", "ok: Narration at 0:02.0 read again",
       Spoken{"New words", "af_bella", 1, std::nullopt}},
      // Only a language key, even null: the old script and voice.
      {"", R"({"id": "n1", "language": null})", "ok: Narration at 0:02.0 read again",
       Spoken{"Old words", "af_bella", 1, std::nullopt}},
      // A voice the words do not ask for keeps the take's own.
      {"make it shorter", R"({"id": "n1", "voice": "el_brian", "speed": 1.2})",
       "ok: Narration at 0:02.0 read again", Spoken{"Old words", "af_bella", 1.2, std::nullopt}},
      {"use Brian", R"({"id": "n1", "voice": "el_brian"})", "ok: Narration at 0:02.0 read again",
       Spoken{"Old words", "el_brian", 1, std::nullopt}},
      {"", R"({"text": "x"})", "`id` is required (a voice-over from get_project)", std::nullopt},
      {"", R"({"id": "n9", "text": "x"})", "no voice-over n9", std::nullopt},
      {"", R"({"id": "m1", "text": "x"})",
       "that take was recorded with a microphone, not read by an AI voice; only narration takes can be read "
       "again",
       std::nullopt},
      {"", R"({"id": "n1", "text": "  "})", "give the new text, voice, speed or language", std::nullopt},
      {"", R"({"id": "n1", "text": "  ", "speed": 1})", "this take has no text to read; give `text`",
       std::nullopt},
      {"", R"({"id": "n1", "speed": 3})", "`speed` is 0.7–1.3 (1 = normal)", std::nullopt},
      {"", R"({"id": "n1", "language": "e5"})",
       R"(`language` is a two-letter language code ("es", "de", "ja"), not e5)", std::nullopt},
  };
  for (const auto& k : cases) {
    host->asked.clear();
    // Built anew for each row, since a successful row replaces the script and file of n1.
    ToolContext c = with_takes();
    c.request_text = k.request;
    const std::string& input = k.input;
    const std::string before = bytes(c);
    EXPECT_EQ(error_of(run(c, "update_narration", input)), k.expected) << input;
    if (k.spoken) {
      ASSERT_EQ(host->asked.size(), 1u) << input;
      EXPECT_EQ(host->asked.front(), *k.spoken) << input;
    } else {
      EXPECT_TRUE(host->asked.empty()) << input;
      EXPECT_EQ(bytes(c), before) << input;
    }
  }
}

TEST_F(UpdateNarration, KeepsWhatTheReadingDoesNotChange) {
  ToolContext c = with_takes();
  host->length_ms = 19000;  // now runs 1 s past the end
  const auto r = run(c, "update_narration", R"({"id": "n1", "text": "A much longer script"})");
  ASSERT_TRUE(r) << r.error();
  const project::VoiceOver& take = c.project.scenes.front().voice_overs.front();
  EXPECT_EQ(take.id, "n1");
  EXPECT_EQ(take.file_name, "narration-1.wav");
  EXPECT_EQ(take.voiceover_duration_ms, 19000);
  // The 120 ms offset belonged to old.wav; the new file is read from its start.
  EXPECT_EQ(take.cw_file_offset_ms, 0);
  EXPECT_EQ(take.source_start_ms, 2000);
  EXPECT_EQ(take.volume, 0.5);
  EXPECT_EQ(json::to_compact(take.source),
            R"({"type":"kokoro","text":"A much longer script","voiceId":"af_bella"})");
  // 2000 + 19000 gives 21000, 1 s past the 20 s video. The language is reported as "en" although
  // neither the input nor the fixture sets one.
  EXPECT_EQ(r->content,
            json::to_compact(json::Object{{"id", "n1"},
                                          {"startMs", 2000.0},
                                          {"endMs", 21000.0},
                                          {"voice", "af_bella"},
                                          {"language", "en"},
                                          {"note",
                                           "The narration now runs 1.0 s past the end of the video and is "
                                           "cut there."}}));

  host->failure = "cancelled";
  // Taken after the first update, so the failed second one has to leave the new reading in place.
  const std::string before = bytes(c);
  EXPECT_EQ(error_of(run(c, "update_narration", R"({"id": "n1", "text": "Again"})")), "cancelled");
  EXPECT_EQ(bytes(c), before);
}

}  // namespace
}  // namespace cw::agent
