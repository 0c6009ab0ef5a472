/*
 * Runs the editing tools by name on small projects and checks the reply together with what the
 * project holds afterwards. A call goes through the fixture's run(), which parses the JSON text
 * and hands it to run_tool(); error_of() then folds summary or error into one string, so a table
 * can mix both outcomes. The first tests cover what is common to the tools: the scene check, name
 * lookup, argument types and the re-packing of audio lanes. The chapter tests follow, comparing
 * the serialized project before and after where a refused call must leave no trace. Tools change
 * the context in place, so the order of calls within a test matters.
 */
#include "cw/agent/tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::error_of;
using fixture::parsed;
using fixture::run;

// The stored lane of each audio clip of the first scene, in list order. A list that cannot be read
// gives an empty result instead of a failure. The project must have a scene.
std::vector<std::uint32_t> lanes(const ToolContext& c) {
  std::vector<std::uint32_t> out;
  for (const auto& clip :
       c.project.scenes.front().audio_clips().value_or(std::vector<project::AudioClip>())) {
    out.push_back(clip.layer);
  }
  return out;
}

// Titles in stored order, including chapters that lie in cut parts of the recording, which
// get_chapters does not list.
std::vector<std::string> chapter_titles(const ToolContext& c) {
  std::vector<std::string> out;
  for (const auto& ch : c.project.scenes.front().chapters()) out.push_back(ch.title);
  return out;
}

// The scene check comes before the name lookup and the argument checks: even an unknown tool, or a
// cut without its ranges, gets this error.
TEST(RunTool, RefusesAProjectWithoutScenes) {
  ToolContext c;
  for (const char* name : {"get_chapters", "cut", "no_such_tool"}) {
    EXPECT_EQ(error_of(run(c, name, "{}")), "the project has no scene") << name;
  }
}

// Case and trailing spaces count: "Cut" and "cut " are both unknown, and the name is repeated
// unchanged in the error.
TEST(RunTool, NamesAreExact) {
  auto c = fixture::one_clip();
  for (const char* name : {"Cut", "Add_chapter", "cut ", "export", ""}) {
    EXPECT_EQ(error_of(run(c, name, "{}")), "unknown tool " + std::string(name));
  }
}

// Values are not converted: a number written as a string is refused, and so is an object where a
// list belongs.
TEST(RunTool, ReadsTheArgumentsOnTheWayToEachTool) {
  auto c = fixture::one_clip();
  EXPECT_EQ(error_of(run(c, "get_transcript", R"({"end_ms": "5"})")), "`end_ms` must be a number");
  EXPECT_EQ(error_of(run(c, "patch_project", R"({"ops": {}})")), "`ops` must be a list");
}

TEST(RunTool, RequiresAHostForTheEditorsServices) {
  auto c = fixture::one_clip();
  EXPECT_EQ(require_host(c).error(), "not available here (no editor)");
}

TEST(RunTool, RepacksTheLanesAfterEveryChangeOnly) {
  // Unchanged outcomes and errors leave the overlapping lane as stored.
  for (auto [name, input] : std::vector<std::pair<const char*, const char*>>{
           {"get_chapters", "{}"},
           {"seek", R"({"at_ms": 100})"},
           {"cut", R"({"ranges": {}})"},
           {"add_chapter", R"({"start_ms": 60000, "title": "x"})"}}) {
    // A fresh project for each row, since one successful change would re-pack the lanes for the
    // rows after it.
    auto c = fixture::sixty_seconds();
    (void)run(c, name, input);
    EXPECT_EQ(lanes(c), (std::vector<std::uint32_t>{0, 0})) << name;
  }
  // Adding a chapter or a zoom does not touch the audio, yet the lanes are re-packed all the same:
  // it is the change to the project that triggers it, not the kind of tool.
  for (auto [name, input] : std::vector<std::pair<const char*, const char*>>{
           {"add_chapter", R"({"start_ms": 0, "title": "x"})"},
           {"split", R"({"at_ms": 5000})"},
           {"cut", R"({"ranges": [{"start_ms": 45000, "end_ms": 46000}]})"},
           {"add_zoom", R"({"start_ms": 5000, "end_ms": 6000})"}}) {
    auto c = fixture::sixty_seconds();
    ASSERT_TRUE(run(c, name, input)) << name;
    EXPECT_EQ(lanes(c), (std::vector<std::uint32_t>{0, 1})) << name;
  }
  // A lane list that does not read stays as stored; the change stands.
  auto c = fixture::sixty_seconds();
  // The entry is a string where a clip record belongs, so the list as a whole cannot be read.
  // Re-packing must then neither fail the call nor replace the stored value.
  const json::Value broken = json::Array{json::Value("not a music clip")};
  c.project.scenes.front().extras.insert("cwMusicClips", broken);
  auto added = run(c, "add_chapter", R"({"start_ms": 0, "title": "x"})");
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->project_changed);
  EXPECT_EQ(*c.project.scenes.front().extras.find("cwMusicClips"), broken);
  EXPECT_EQ(chapter_titles(c).back(), "x");
}

// A cut before the narration moves it onto the music part; the re-pack
// puts them on two lanes.
TEST(RunTool, RepacksANarrationACutMovesOntoTheMusic) {
  auto c = fixture::sixty_seconds();
  // A reference, so the reads after the cut see the edited scene.
  const auto& scene = c.project.scenes.front();
  // Both start on one lane, which is fine while they do not overlap. Without this check the last
  // line could pass with no re-pack at all. The cut takes out 2 s, moving the narration from 34 s
  // to 32 s, inside the music part at 31-33 s.
  ASSERT_EQ(scene.voice_overs.at(0).cw_layer, scene.music_clips()->at(0).layer);
  ASSERT_TRUE(run(c, "cut", R"({"ranges": [{"start_ms": 10000, "end_ms": 12000}]})"));
  EXPECT_NE(scene.voice_overs.at(0).cw_layer, scene.music_clips()->at(0).layer);
}

TEST(ChapterTools, AddChapter) {
  auto c = fixture::sixty_seconds();
  struct Row {
    const char* input;
    const char* want;  // the summary, or the error
  };
  // The rows share one project and only the first succeeds, so the five stored chapters become
  // exactly six. The title is trimmed before it is checked, which makes "   " count as missing.
  // The start is read before the title, so an empty object is told about `start_ms`. The end of
  // the timeline is excluded: 60000 is refused.
  for (const Row& row : std::vector<Row>{
           {R"({"start_ms": 0, "title": "  Intro "})", "ok: Chapter “Intro” at 0:00.0"},
           {R"({"start_ms": 65432.0, "title": "x"})", "start_ms must be on the timeline, 0 to 60000"},
           {R"({"start_ms": 60000, "title": "x"})", "start_ms must be on the timeline, 0 to 60000"},
           {R"({"start_ms": -1, "title": "x"})", "start_ms must be on the timeline, 0 to 60000"},
           {R"({"start_ms": "100", "title": "x"})", "`start_ms` must be a number"},
           {R"({})", "`start_ms` must be a number"},
           {R"({"start_ms": 100, "title": "   "})", "`title` is required"},
           {R"({"start_ms": 100, "title": 5})", "`title` is required"},
       }) {
    EXPECT_EQ(error_of(run(c, "add_chapter", row.input)), row.want) << row.input;
  }
  const auto chapters = c.project.scenes.front().chapters();
  ASSERT_EQ(chapters.size(), 6u);
  EXPECT_EQ(chapters.back().title, "Intro");
  EXPECT_EQ(chapters.back().source_ms, 0);
  // On the card, the chapter follows the card.
  auto on_card = run(c, "add_chapter", R"({"start_ms": 31000, "title": "Card"})");
  ASSERT_TRUE(on_card);
  EXPECT_EQ(c.project.scenes.front().chapters().back().card, std::optional<std::string>("card"));
}

TEST(ChapterTools, GetChapters) {
  auto c = fixture::sixty_seconds();
  // Empty text becomes a JSON null in run(), so this also shows that the tool works without an
  // arguments object.
  auto read = run(c, "get_chapters", "");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->project_changed);
  // Three of the five stored chapters; the two in cut parts are only counted, in cut_chapters
  // below.
  EXPECT_EQ(read->summary, "Read 3 chapters");
  const auto result = parsed(read->content);
  ASSERT_EQ(result.get("chapters")->as_array().size(), 3u);
  // The chapter is stored at 40000 ms of the recording. Clip b starts at 20 s and plays the source
  // from 30 s at speed 2, so it shows at 20000 + (40000 - 30000) / 2 = 25000.
  EXPECT_EQ(json::to_compact(result.get("chapters")->as_array()[1]),
            R"({"id":"fast","title":"fast","start_ms":25000.0})");
  EXPECT_EQ(result.get("youtube")->as_string(), "00:00 intro\n00:25 fast\n00:30 on_card");
  EXPECT_EQ(*result.get("cut_chapters"), json::Value(2));

  auto empty = fixture::one_clip();
  auto none = run(empty, "get_chapters", "");
  ASSERT_TRUE(none);
  // With nothing cut, the cut_chapters key is left out rather than written as 0.
  EXPECT_EQ(none->content, R"({"chapters":[],"youtube":"","warnings":["There are no chapters yet."]})");
  EXPECT_EQ(none->summary, "Read 0 chapters");

  ASSERT_TRUE(run(empty, "set_chapters", R"({"chapters": [{"title": "A", "start_ms": 1500}]})"));
  auto one = run(empty, "get_chapters", "");
  // The start was given as the integer 1500 and comes back as a float.
  EXPECT_NE(one->content.find(R"("start_ms":1500.0)"), std::string::npos) << one->content;
}

TEST(ChapterTools, SetChapters) {
  auto c = fixture::sixty_seconds();
  const auto before = fixture::bytes_of(c.project);
  struct Row {
    const char* input;
    const char* error;
  };
  // The new list is checked in full before it replaces the old one: in the fourth row two good
  // entries come before the bad one, and still nothing may be stored.
  for (const Row& row : std::vector<Row>{
           {R"({"chapters": {}})", "`chapters` must be a list"},
           {R"(null)", "`chapters` must be a list"},
           {R"({"chapters": [{}]})", "`title` is required"},
           {R"({"chapters": [{"title": "a", "start_ms": 0}, {"title": "b", "start_ms": 1000},
                             {"title": "c", "start_ms": 99000}]})",
            "start_ms must be on the timeline, 0 to 60000"},
           {R"({"chapters": [{"title": "a", "start_ms": 0}, {"title": "b"}]})",
            "`start_ms` must be a number"},
       }) {
    EXPECT_EQ(error_of(run(c, "set_chapters", row.input)), row.error) << row.input;
  }
  EXPECT_EQ(fixture::bytes_of(c.project), before);

  auto set = run(c, "set_chapters",
                 R"({"chapters": [{"title": "b", "start_ms": 30000}, {"title": "a", "start_ms": 0}]})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->summary, "Set 2 chapters");
  EXPECT_EQ(chapter_titles(c), (std::vector<std::string>{"b", "a"}));  // as given
  // An empty list is a valid way to clear the chapters, unlike a missing one, which is an error.
  auto cleared = run(c, "set_chapters", R"({"chapters": []})");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->summary, "Removed the chapters");
  EXPECT_EQ(cleared->content, R"({"chapters":[],"warnings":["There are no chapters yet."]})");
  EXPECT_TRUE(cleared->project_changed);
}

TEST(ChapterTools, UpdateAndRemove) {
  auto c = fixture::sixty_seconds();
  const auto before = fixture::bytes_of(c.project);
  struct Row {
    const char* name;
    const char* input;
    const char* error;
  };
  // Two rows pair a good title with a bad start. The title must not be applied on its own, which
  // the byte comparison after the loop checks.
  for (const Row& row : std::vector<Row>{
           {"update_chapter", R"({"title": "x"})", "`id` is required"},
           {"update_chapter", R"({"id": "nope"})", "no chapter nope"},
           {"update_chapter", R"({"id": "intro", "title": null})", "`title` is required"},
           {"update_chapter", R"({"id": "intro", "title": "New", "start_ms": "1"})",
            "`start_ms` must be a number"},
           {"update_chapter", R"({"id": "intro", "title": "New", "start_ms": 70000})",
            "start_ms must be on the timeline, 0 to 60000"},
           {"remove_chapter", R"({"id": 5})", "`id` is required"},
           {"remove_chapter", R"({"id": "nope"})", "no chapter nope"},
       }) {
    EXPECT_EQ(error_of(run(c, row.name, row.input)), row.error) << row.input;
  }
  EXPECT_EQ(fixture::bytes_of(c.project), before);

  // A null start means "keep the present one", whereas a null title is an error, as the rows above
  // show.
  auto kept = run(c, "update_chapter", R"({"id": "fast", "title": "Quick", "start_ms": null})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->summary, "Updated chapter “Quick”");
  EXPECT_EQ(c.project.scenes.front().chapters()[2].source_ms, 40'000);
  // At 10 s clip a plays the source unshifted at speed 1, so the stored time is 10000 too. The
  // chapter keeps its place in the list although its time changed.
  ASSERT_TRUE(run(c, "update_chapter", R"({"id": "fast", "start_ms": 10000})"));
  const auto moved = c.project.scenes.front().chapters()[2];
  EXPECT_EQ(moved.id, "fast");
  EXPECT_EQ(moved.title, "Quick");
  EXPECT_EQ(moved.source_ms, 10'000);
  // Naming a chapter without new values still succeeds and is reported as a change.
  auto only_id = run(c, "update_chapter", R"({"id": "fast"})");
  ASSERT_TRUE(only_id);
  EXPECT_TRUE(only_id->project_changed);

  // Two chapters sharing an id both go.
  auto twice = c.project.scenes.front().chapters();
  twice[1].id = "intro";
  ASSERT_TRUE(c.project.scenes.front().set_chapters(twice));
  auto removed = run(c, "remove_chapter", R"({"id": "intro"})");
  ASSERT_TRUE(removed);
  // The wording stays singular even though two entries went.
  EXPECT_EQ(removed->summary, "Removed a chapter");
  EXPECT_EQ(chapter_titles(c), (std::vector<std::string>{"Quick", "on_card", "cut2"}));
}

// Reading fails as well as writing, and even an empty set_chapters, which needs nothing from the
// old list, refuses to replace it. The project must stay byte for byte the same.
TEST(ChapterTools, NeverStoreOverAListThatDoesNotRead) {
  for (auto [name, input] :
       std::vector<std::pair<const char*, const char*>>{{"get_chapters", "{}"},
                                                        {"add_chapter", R"({"start_ms": 0, "title": "x"})"},
                                                        {"set_chapters", R"({"chapters": []})"},
                                                        {"update_chapter", R"({"id": "intro"})"},
                                                        {"remove_chapter", R"({"id": "intro"})"}}) {
    auto c = fixture::unreadable_chapters();
    const auto before = fixture::bytes_of(c.project);
    EXPECT_EQ(
        error_of(run(c, name, input)),
        "the scene's cwChapters cannot be read: invalid type: string \"not a chapter\", expected struct "
        "Chapter")
        << name;
    EXPECT_EQ(fixture::bytes_of(c.project), before) << name;
  }
}

}  // namespace
}  // namespace cw::agent
