/*
 * Runs the agent tools that need an editor around them, by name and with JSON text, and checks the
 * answer, the project and what reached the host. Answers are scripted on a RecordingHost before a
 * call, and its log then shows which requests got through and with which arguments. Transcribing
 * and opening the export dialog take another path: they are queued in the context's
 * editor_requests. Several tests compare the project's bytes before and after, to show that a
 * refused or stopped call left it alone. Where one context serves several calls, later steps build
 * on earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "recording_host.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::bytes_of;
using fixture::error_of;
using fixture::RecordingHost;
using fixture::run;

// The context and the test share one host object, so an answer set through `host` is what the next
// tool call gets, and the calls made can be read back from it. Without the assignment in the
// constructor the tools would answer that there is no editor.
struct Hosted {
  ToolContext context = fixture::one_clip();
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  Hosted() { context.host = host; }
};

// Keeps the order of the queue. std::get throws on a request of another kind, so this has to be
// called before something like open_export has been queued.
std::vector<std::optional<std::string>> languages(const ToolContext& c) {
  std::vector<std::optional<std::string>> out;
  for (const auto& r : c.editor_requests) out.push_back(std::get<Transcribe>(r).language);
  return out;
}

TEST(HostTools, TranscribeQueuesTheTrimmedLanguage) {
  Hosted h;
  // White space around the language is dropped. A blank string, a number and a missing key all
  // queue a request without a language instead of failing, so the four calls give "de" and three
  // empty optionals.
  for (const char* input : {R"({"language": " de "})", R"({"language": " "})", R"({"language": 42})", "{}"}) {
    auto r = run(h.context, "transcribe", input);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->summary, "Started transcribing");
    EXPECT_FALSE(r->project_changed);
  }
  EXPECT_EQ(languages(h.context), (std::vector<std::optional<std::string>>{"de", {}, {}, {}}));
  auto r = run(h.context, "open_export", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->summary, "Opened the export dialog");
  EXPECT_TRUE(std::holds_alternative<OpenExport>(h.context.editor_requests.back()));
  // Both tools only leave a request in the context and make no host call. A host must be present
  // all the same: without one they answer "not available here (no editor)".
  EXPECT_TRUE(h.host->calls.empty());
}

TEST(HostTools, PhotosAndPresets) {
  Hosted h;
  json::Array twelve(12, json::Object{{"id", "p"}});
  h.host->photos_answer = json::Value(twelve);
  auto r = run(h.context, "search_photos", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->summary, R"(Searched Unsplash for "" (12 photos))");
  // The summary counts the entries of an array, 12 above. An object in its place counts as 0
  // photos and is not an error.
  h.host->photos_answer = json::Value(json::Object{});
  EXPECT_EQ(run(h.context, "search_photos", R"({"query": "sea"})")->summary,
            R"(Searched Unsplash for "sea" (0 photos))");

  // The credit goes into the content unchanged but does not feed the summary, which says just
  // "Unsplash" here. The project keeps the whole answer, not only the id.
  h.host->photo_answer = json::Value(json::Object{{"id", "p"}, {"credit", "Photo by A on Unsplash"}});
  r = run(h.context, "use_photo", R"({"id": "p"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->summary, "Background: photo by Unsplash");
  EXPECT_EQ(r->content, R"({"ok":true,"credit":"Photo by A on Unsplash"})");
  EXPECT_EQ(h.context.project.config.styles.background.type, "unsplash");
  EXPECT_EQ(h.context.project.config.styles.background.unsplash, h.host->photo_answer.value());

  // Taken after use_photo has changed the project, so the comparison covers the failed preset
  // alone.
  const std::string before = bytes_of(h.context.project);
  h.host->preset_answer = std::unexpected(std::string("no preset Bold"));
  EXPECT_EQ(error_of(run(h.context, "apply_preset", R"({"name": "Bold"})")), "no preset Bold");
  EXPECT_EQ(bytes_of(h.context.project), before);
  h.host->preset_answer = {};
  // The preset name is not trimmed, unlike the language of transcribe. The leading blank reaches
  // the host and shows up as two spaces in the summary.
  r = run(h.context, "apply_preset", R"({"name": " Bold"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->summary, "Applied preset  Bold");
  EXPECT_EQ(h.context.project.name, "preset  Bold");
  // The log covers the whole test in call order. The preset that failed is in it too, since that
  // error came from the host, and a missing query is passed on as an empty string.
  EXPECT_EQ(h.host->calls, (std::vector<std::string>{"search_photos()", "search_photos(sea)", "use_photo(p)",
                                                     "apply_preset(Bold)", "apply_preset( Bold)"}));
}

TEST(HostTools, Music) {
  Hosted h;
  h.host->music_answer = json::Value(
      json::Object{{"fileName", "jamendo-1.mp3"}, {"name", "Calm"}, {"artist", "Ann"}, {"credit", "c"}});
  auto r = run(h.context, "use_music", R"({"id": "1", "volume": 0.4})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->summary, R"(Music: "Calm" by Ann)");
  EXPECT_EQ(r->content, R"({"ok":true,"track":"jamendo-1.mp3","credit":"c"})");
  EXPECT_EQ(h.context.project.config.audio.background_audio_file_name, "jamendo-1.mp3");
  EXPECT_EQ(h.context.project.config.audio.background_audio_volume, 0.4);
  // With a name but no artist, the summary shows the file name. This call also replaces the
  // background track, and favorite_music below depends on that when it is given no track.
  h.host->music_answer = json::Value(json::Object{{"fileName", "jamendo-2.mp3"}, {"name", "Calm"}});
  EXPECT_EQ(run(h.context, "use_music", R"({"id": "2"})")->summary, "Music: jamendo-2.mp3");

  EXPECT_EQ(run(h.context, "search_music", "{}")->summary, R"(Searched Jamendo for "" (0 tracks))");
  (void)run(h.context, "search_music", R"({"query": "rain", "instrumental": false})");
  EXPECT_EQ(run(h.context, "favorite_music", R"({"favorite": false})")->summary,
            R"(Removed "jamendo-2.mp3" from favorites)");
  // Leaving out `instrumental` means true, as "search_music(, true)" shows; an explicit false is
  // passed on.
  EXPECT_EQ(h.host->calls,
            (std::vector<std::string>{"use_music(1)", "use_music(2)", "search_music(, true)",
                                      "search_music(rain, false)", "favorite_music(jamendo-2.mp3, false)"}));
  // A fresh context is needed because the first one has background music by now. With no track
  // given and none in the project, the tool has nothing to mark.
  Hosted silent;
  EXPECT_EQ(error_of(run(silent.context, "favorite_music", "{}")),
            "no background music is playing: name the track");
  // A name in the host's answer is used in the summary in place of the file name. The given track
  // is trimmed before the call, and a missing `favorite` means true, so the track is added.
  silent.host->favorite_answer = json::Value(json::Object{{"name", "Calm"}});
  EXPECT_EQ(run(silent.context, "favorite_music", R"({"track": " calm.mp3 "})")->summary,
            R"(Added "Calm" to favorites)");
  EXPECT_EQ(silent.host->calls.back(), "favorite_music(calm.mp3, true)");
}

TEST(HostTools, ImportFile) {
  // `volume` is the music level before the call. An empty `call` means that the host must not be
  // reached. `want` is either the error text or "ok: " followed by the summary.
  struct Case {
    const char* input;
    double volume;
    const char* call;
    const char* want;
  };
  const std::vector<Case> cases{
      {R"({"path": "https://a.test/s.mp3", "use_as": "music"})", 0.1,
       "import_music_link(https://a.test/s.mp3)", "ok: Imported song.mp3"},
      // The link reaches the downloader without its white space.
      {R"({"path": " https://a.test/s.mp3", "use_as": "music"})", 0.5,
       "import_music_link(https://a.test/s.mp3)", "ok: Imported song.mp3"},
      {R"({"path": "/home/me/p.png", "use_as": "background"})", 0.05, "import_file(/home/me/p.png)",
       "ok: Imported picture.png"},
      {R"({"path": "http://a.test/s.mp3", "use_as": "music"})", 0.05, "",
       "only https links can be downloaded"},
      {R"({"path": " https://a.test/p.png", "use_as": "background"})", 0.05, "",
       "only music can be imported from a link; for a background photo use search_photos"},
      {R"({"path": "x", "use_as": "wallpaper"})", 0.05, "", "unknown use_as wallpaper"},
      {R"({"use_as": "music"})", 0.05, "", "`path` is required"},
      {R"({"path": "x"})", 0.05, "", "`use_as` is required"},
  };
  for (const auto& c : cases) {
    Hosted h;
    h.context.project.config.audio.background_audio_volume = c.volume;
    h.context.project.config.audio.mute_background_audio = true;
    EXPECT_EQ(error_of(run(h.context, "import_file", c.input)), c.want) << c.input;
    // The first character of an empty `call` is the terminator, so such rows expect an empty log:
    // bad arguments are refused before the host is asked.
    EXPECT_EQ(h.host->calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{})
        << c.input;
  }
  // The table checks answers and calls; the effect on the project is checked from here on.
  // Importing music at level 0.1 with the sound muted raises the level to 0.3 and clears the mute,
  // so the new track can be heard.
  Hosted h;
  h.context.project.config.audio.background_audio_volume = 0.1;
  h.context.project.config.audio.mute_background_audio = true;
  ASSERT_TRUE(run(h.context, "import_file", R"({"path": "https://a.test/s.mp3", "use_as": "music"})"));
  EXPECT_EQ(h.context.project.config.audio.background_audio_volume, 0.3);
  EXPECT_FALSE(h.context.project.config.audio.mute_background_audio);
  EXPECT_EQ(h.context.project.config.audio.background_audio_file_name, "song.mp3");
  h.context.project.config.audio.background_audio_volume = 0.5;
  // Only the music use touches the level, so 0.5 stays. The project stores the name the host gave
  // back, "picture.png", and not the path that was asked for.
  ASSERT_TRUE(run(h.context, "import_file", R"({"path": "look.cube", "use_as": "camera_look"})"));
  EXPECT_EQ(h.context.project.config.audio.background_audio_volume, 0.5);
  EXPECT_EQ(h.context.project.config.camera.lut, "picture.png");
}

TEST(HostTools, FileNamesFromTheHostAreOnePlainComponent) {
  // Covers a step to the parent, a subfolder, an empty name, "..", an absolute path and a
  // backslash. Each name is tried through a file import, a link import and a music download,
  // because each of these gets its file name from a different host answer.
  for (const char* bad : {"../escape.mp3", "a/b.mp3", "", "..", "/etc/passwd", "a\\b"}) {
    Hosted h;
    const std::string before = bytes_of(h.context.project);
    h.host->file_answer = std::string(bad);
    h.host->link_answer = std::string(bad);
    h.host->music_answer = json::Value(json::Object{{"fileName", bad}});
    EXPECT_EQ(error_of(run(h.context, "import_file", R"({"path": "p.png", "use_as": "background"})")),
              "the import gave no file")
        << bad;
    EXPECT_EQ(error_of(run(h.context, "import_file", R"({"path": "https://a.test/s", "use_as": "music"})")),
              "the import gave no file")
        << bad;
    EXPECT_EQ(error_of(run(h.context, "use_music", R"({"id": "1"})")), "the download gave no file") << bad;
    EXPECT_EQ(bytes_of(h.context.project), before) << bad;
  }
}

TEST(HostTools, MotionAndFrames) {
  Hosted h;
  // One clip from 0 at normal speed makes timeline and recording times equal, so the sections
  // below can be compared with the asked range directly.
  h.context.project.scenes.front().slices = {testing::recording("a", 0, 30000)};
  h.host->motion_answer = std::vector<MotionSegment>{
      {0, 10000, MotionLevel::Large}, {10000, 12000, MotionLevel::Still}, {12000, 25000, MotionLevel::Small}};
  // The section 0-10000 ends just where the range starts and is left out. The one from 12000 to
  // 25000 comes back whole, not cut off at 20000.
  auto r = run(h.context, "get_motion", R"({"start_ms": 10000, "end_ms": 20000})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content, R"({"sections":[[10000.0,12000.0,"still"],[12000.0,25000.0,"small"]]})");
  EXPECT_EQ(r->summary, "Measured motion (2 sections)");

  // The second clip plays source 20-30 s from timeline 10 s.
  h.context.project.scenes.front().slices = {testing::recording("a", 0, 10000),
                                             testing::recording("b", 20000, 30000)};
  // Timeline 12000 is 2000 into the second clip, so the host is asked for 20000 + 2000 = 22000.
  // The "x" is skipped without an error, and the times keep the order given instead of being
  // sorted. The content names timeline times, not recording times.
  r = run(h.context, "view_frames", R"({"at_ms": [12000, "x", 5000]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(h.host->frame_times.back(), (std::vector<double>{22000, 5000}));
  EXPECT_EQ(r->content, R"({"frames":["0:12.0","0:05.0"],"note":"The images follow, in the same order."})");
  EXPECT_EQ(r->summary, "Looked at 2 frames");
  ASSERT_EQ(r->images.size(), 2u);
  // The third byte of each test image holds the recording time in seconds, 22 and 5, which ties
  // each image to its place in the list.
  EXPECT_EQ(r->images[0][2], 22);
  EXPECT_EQ(r->images[1][2], 5);
  EXPECT_FALSE(r->project_changed);

  EXPECT_EQ(error_of(run(h.context, "view_frames", R"({"at_ms": 1000})")), "`at_ms` needs at least one time");
  EXPECT_EQ(error_of(run(h.context, "view_frames", R"({"at_ms": [1,2,3,4,5,6,7,8,9]})")),
            "`at_ms` takes at most 8 times");
  // Still the one request from the valid call: both the single number and the list of nine were
  // refused before the host was asked.
  EXPECT_EQ(h.host->frame_times.size(), 1u);
}

TEST(HostTools, WithoutAHostArgumentErrorsComeFirst) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  const char* no_editor = "not available here (no editor)";
  // Tools with required arguments appear twice. A bad call must name the argument at fault even
  // with no editor, and only a well-formed one gets the answer about the missing editor.
  const std::vector<Case> cases{
      {"transcribe", "{}", no_editor},
      {"open_export", "{}", no_editor},
      {"apply_preset", "{}", "`name` is required"},
      {"apply_preset", R"({"name": "x"})", no_editor},
      {"search_photos", "{}", no_editor},
      {"use_photo", "{}", "`id` is required"},
      {"use_photo", R"({"id": "x"})", no_editor},
      {"search_music", "{}", no_editor},
      {"use_music", "{}", "`id` is required"},
      {"use_music", R"({"id": "x"})", no_editor},
      {"favorite_music", "{}", "no background music is playing: name the track"},
      {"favorite_music", R"({"track": "x"})", no_editor},
      {"import_file", R"({"path": "x", "use_as": "other"})", "unknown use_as other"},
      {"import_file", R"({"path": "x", "use_as": "music"})", no_editor},
      {"get_motion", R"({"start_ms": "x"})", "`start_ms` must be a number"},
      {"get_motion", "{}", no_editor},
      {"view_frames", "{}", "`at_ms` needs at least one time"},
      {"view_frames", R"({"at_ms": [1000]})", no_editor},
  };
  for (const auto& c : cases) {
    auto ctx = fixture::one_clip();
    EXPECT_EQ(error_of(run(ctx, c.name, c.input)), c.want) << c.name << " " << c.input;
  }
}

TEST(HostTools, AStoppedHostCallChangesNothing) {
  struct Case {
    const char* name;
    const char* input;
  };
  const std::vector<Case> cases{{"import_file", R"({"path": "https://a.test/s.mp3", "use_as": "music"})"},
                                {"import_file", R"({"path": "p.png", "use_as": "background"})"},
                                {"use_photo", R"({"id": "p"})"},
                                {"use_music", R"({"id": "1"})"},
                                {"view_frames", R"({"at_ms": [1000]})"},
                                {"get_motion", "{}"},
                                {"search_photos", "{}"}};
  for (const auto& c : cases) {
    Hosted h;
    // The tool context and the host get tokens from the same source, so one request stops both.
    // The music answer holds a usable file name, so that use_music cannot fail for lack of one and
    // hide the "cancelled" being tested.
    std::stop_source stop;
    h.context.stop = stop.get_token();
    h.host->wait_for_stop = stop.get_token();
    h.host->music_answer = json::Value(json::Object{{"fileName", "m.mp3"}});
    const std::string before = bytes_of(h.context.project);
    // The stop may come before or during the call, and both must give "cancelled". The thread is
    // declared last, so it is joined first at the end of the round, while the stop source it
    // refers to still exists.
    std::jthread user([&] { stop.request_stop(); });
    EXPECT_EQ(error_of(run(h.context, c.name, c.input)), "cancelled") << c.name;
    EXPECT_EQ(bytes_of(h.context.project), before) << c.name;
  }
}

}  // namespace
}  // namespace cw::agent
