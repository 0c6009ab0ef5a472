// The voice-over takes' rules and commands on a plain project: readings
// placed, takes moved, recorded and recovered, the grade reset.
#include "cw/edits/voice_overs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include <string>
#include <utility>
#include <vector>

namespace cw::edits {
namespace {

// The microphone take sits between the narration takes on purpose: take "c" is third among the
// narrations but at index 3 of the scene's list, so code that confuses the two positions changes
// the wrong take.
project::Project project_with_takes() {
  project::Project p;
  p.scenes.emplace_back();
  auto& takes = p.scenes[0].voice_overs;
  auto narration = [](std::string id, std::string text, double at) {
    project::VoiceOver t;
    t.id = std::move(id);
    t.file_name = "old-" + t.id + ".wav";
    t.source_start_ms = at;
    // Not zero, so that the reset to 0 by a new reading can be seen; the volume of 0.5 likewise
    // shows that a take's own settings are kept.
    t.cw_file_offset_ms = 300;
    t.volume = 0.5;
    // `cwEnhanced` stands between other keys, so removing it also tests that the rest keep their
    // order.
    t.source = json::Value(json::Object{{"type", json::Value("kokoro")},
                                        {"cwEnhanced", json::Value("clean")},
                                        {"text", json::Value(std::move(text))},
                                        {"voiceId", json::Value("am_fenrir")}});
    return t;
  };
  takes.push_back(narration("a", "One", 100));
  takes.push_back(narration("b", "Two", 200));
  project::VoiceOver mic;
  mic.id = "m";
  mic.file_name = "voiceover-1.wav";
  mic.source = json::Value(json::Object{{"type", json::Value("microphone")}});
  takes.push_back(mic);
  takes.push_back(narration("c", "Three", 300));
  return p;
}

TEST(NarrationPlacement, ReadAllReplacesInPlaceAsOneEdit) {
  auto p = project_with_takes();
  // Three of the four takes: the microphone's is not a narration and is left out.
  const auto listed = narration_takes(p);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2].id, "c");
  EXPECT_EQ(listed[2].source_start_ms, 300);
  std::vector<Reading> results;
  // Each reading names the take it replaces, which is how a result finds its take. The final 0 is
  // a start time that counts only for new takes: "c" stays at 300.
  for (const auto& t : listed) results.push_back({"new-" + t.id + ".wav", t.text, "el_anna", t.id, 1500, 0});
  const auto before = p;
  auto out = place_narration(p, results);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(out.status, "Read 3 narration takes again");
  // With several takes read none is selected; the next test shows that a single one is.
  EXPECT_FALSE(out.selected);
  const auto& c = p.scenes[0].voice_overs[3];
  EXPECT_EQ(c.file_name, "new-c.wav");
  EXPECT_EQ(c.voiceover_duration_ms, 1500);
  EXPECT_EQ(c.cw_file_offset_ms, 0);
  EXPECT_EQ(c.source_start_ms, 300);
  EXPECT_EQ(c.volume, 0.5);
  ASSERT_TRUE(c.source.is_object());
  const auto& o = c.source.as_object();
  // The enhancement belonged to the old file, so its key must not outlive that file.
  ASSERT_EQ(o.size(), 3u);  // cwEnhanced went
  EXPECT_EQ(o.at_index(0).first, "type");
  EXPECT_EQ(o.at_index(0).second.as_string(), "kokoro");
  EXPECT_EQ(o.at_index(1).first, "text");
  EXPECT_EQ(o.at_index(2).first, "voiceId");
  EXPECT_EQ(o.at_index(2).second.as_string(), "el_anna");
  // The microphone take is untouched, and the snapshot taken before is the
  // whole step back.
  EXPECT_EQ(p.scenes[0].voice_overs[2], before.scenes[0].voice_overs[2]);
}

// Whether a reading adds or replaces depends on its take id: none adds a take, a known one
// replaces it, and one that has gone is dropped. The status and the selection follow from the
// readings that were placed, so one lost and one replaced reads like a single replacement.
TEST(NarrationPlacement, StatusAndSelection) {
  struct Case {
    const char* name;
    std::vector<Reading> results;
    bool changed;
    std::string status;
    bool selects;
  };
  const std::vector<Case> cases = {
      {"one new take",
       {{"n.wav", "Hi", "el_ben", std::nullopt, 900, 4000}},
       true,
       "Added the narration",
       true},
      {"one replaced", {{"n.wav", "Hi", "el_ben", "b", 900, 0}}, true, "Read the take again", true},
      {"the only take was deleted",
       {{"n.wav", "Hi", "el_ben", "gone", 900, 0}},
       false,
       "The take was deleted while it was being read",
       false},
      {"a deleted take is not recreated",
       {{"n.wav", "Hi", "el_ben", "gone", 900, 0}, {"m.wav", "Yo", "el_ben", "a", 900, 0}},
       true,
       "Read the take again",
       true},
  };
  for (const auto& c : cases) {
    auto p = project_with_takes();
    const auto count = p.scenes[0].voice_overs.size();
    auto out = place_narration(p, c.results);
    EXPECT_EQ(out.changed, c.changed) << c.name;
    EXPECT_EQ(out.status, c.status) << c.name;
    EXPECT_EQ(out.selected.has_value(), c.selects) << c.name;
    if (!c.changed) {
      // The builder uses fixed ids and values, so a second call gives an equal project to compare
      // with.
      EXPECT_EQ(p, project_with_takes()) << c.name;
    }
    // Looking at the first reading is enough, as only the row with a new take has one without an
    // id.
    if (c.results[0].replace == std::nullopt) {
      ASSERT_EQ(p.scenes[0].voice_overs.size(), count + 1);
      const auto& added = p.scenes[0].voice_overs.back();
      // For a new take the reading's last field is used, unlike for a replaced one.
      EXPECT_EQ(added.source_start_ms, 4000);
      EXPECT_EQ(added.attach_mode, "first-frame");
      EXPECT_EQ(out.selected, added.id);
    }
  }
}

TEST(ProjectEdits, MoveAndResetGrade) {
  auto p = project_with_takes();
  // The take is found by its id, and a start of 0 is accepted.
  EXPECT_TRUE(move_take_to(p, "b", 0));
  EXPECT_EQ(p.scenes[0].voice_overs[1].source_start_ms, 0);
  EXPECT_FALSE(move_take_to(p, "gone", 5));

  EXPECT_FALSE(grade_resettable(p));
  p.config.camera.cw_color_grade = project::ColorGrade{};
  // A grade that is present but neutral counts as nothing to reset, so testing only whether the
  // optional is set would be wrong.
  EXPECT_FALSE(grade_resettable(p));  // the neutral grade
  p.config.camera.cw_color_grade->saturation = 1.4;
  EXPECT_TRUE(grade_resettable(p));
  const auto graded = p;
  EXPECT_TRUE(reset_grade(p));
  // Resetting removes the grade altogether instead of storing a neutral one.
  EXPECT_FALSE(p.config.camera.cw_color_grade);
  EXPECT_FALSE(grade_resettable(p));
  EXPECT_EQ(graded.config.camera.cw_color_grade->saturation, 1.4);  // the snapshot brings it back
}

// Every row gets its own document, and the undo count must agree with what the result reports.
TEST(VoiceOverCommands, EachTakesOneStepWhenItChangesSomething) {
  project::VoiceOver recovered = project_with_takes().scenes[0].voice_overs[2];
  recovered.id = "r";
  recovered.file_name = "voiceover-2.wav";
  // Shares the id "r", which no take in the project has, so it can only be recognised as already
  // there by its file name.
  project::VoiceOver again = recovered;
  again.file_name = "voiceover-1.wav";  // the microphone take's file
  const Reading reading{"n.wav", "Hi", "el_ben", std::nullopt, 900, 4000};
  const Reading lost{"n.wav", "Hi", "el_ben", "gone", 900, 0};
  struct Case {
    const char* what;
    // The functions capture the takes and readings above by reference; that works because the loop
    // runs them within this same scope.
    std::function<Result(Document&)> run;
    // Not simply "the project differs": moving take "a" to 100, where it already starts, still
    // takes a step, whereas a command whose take is gone takes none.
    bool stepped;
    std::string status;
    // Recovered takes do enter the project, but the result names none of them as added, even when
    // there is just one.
    bool adds;
  } cases[] = {
      {"a recorded take", [&](Document& d) { return add_take(d, recovered); }, true, "", true},
      {"a recovered take",
       [&](Document& d) {
         // Only one of the two is new, so the status speaks of one take.
         return add_recovered_takes(d, {recovered, again});
       },
       true, "Recovered a voice-over take that was cut short", false},
      {"two recovered takes",
       [&](Document& d) {
         // The same id with another file still counts as a second take.
         project::VoiceOver third = recovered;
         third.file_name = "voiceover-3.wav";
         return add_recovered_takes(d, {recovered, third});
       },
       true, "Recovered 2 voice-over takes that were cut short", false},
      {"a take already there", [&](Document& d) { return add_recovered_takes(d, {again}); }, false, "",
       false},
      {"a move, also to where it starts", [](Document& d) { return move_take(d, "a", 100); }, true, "",
       false},
      {"a move of a take that is gone", [](Document& d) { return move_take(d, "gone", 100); }, false, "",
       false},
      {"a reading", [&](Document& d) { return place_readings(d, std::span(&reading, 1)); }, true,
       "Added the narration", true},
      {"a reading of a take that is gone",
       [&](Document& d) { return place_readings(d, std::span(&lost, 1)); }, false,
       "The take was deleted while it was being read", false},
      {"the original of a take that is gone", [](Document& d) { return use_original_take(d, "gone"); }, false,
       "", false},
      {"an enhanced file no take has",
       [](Document& d) { return switch_take_to_enhanced(d, "x.wav", "y.wav", "clean"); }, false, "", false},
      {"no grade to reset", [](Document& d) { return reset_camera_grade(d); }, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(project_with_takes());
    const project::Project before = doc.project();
    const Result r = c.run(doc);
    EXPECT_EQ(r.stepped, c.stepped);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.added.has_value(), c.adds);
    EXPECT_EQ(doc.history.undo.size(), c.stepped ? 1u : 0u);
    if (!c.stepped) {
      // Compares the whole project, so a change made without a step, which undo could not take
      // back, is caught.
      EXPECT_EQ(doc.project(), before);
    }
  }
}

}  // namespace
}  // namespace cw::edits
