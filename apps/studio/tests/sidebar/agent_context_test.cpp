/*
 * Pins the exact wording that describes the editor's state as text: the clock, the playhead with
 * its selection, and the narrator. The expected strings are literals, so a changed space, dash or
 * rounding fails here. editor_context_text builds on the clock format and appends a narrator
 * sentence given as its last argument, which is why the three are checked together. No editor is
 * opened; plain segments, selections and a test voice catalog are enough.
 */
#include "sidebar/agent_context.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "voice_test_services.hpp"

namespace cw::studio {
namespace {

// Minutes are not folded into hours: 3725250 ms is 62 minutes and 5.25 seconds, shown as 62:05.25.
// A negative time shows as zero.
TEST(AgentContext, FormatsTheClock) {
  EXPECT_EQ(format_clock(0), "00:00.00");
  EXPECT_EQ(format_clock(75500), "01:15.50");
  EXPECT_EQ(format_clock(3725250), "62:05.25");
  EXPECT_EQ(format_clock(-20), "00:00.00");
}

TEST(AgentContext, NamesThePlayheadAndTheSelection) {
  std::vector<engine::ClipSegment> segments(3);
  // A clip is found by its slice_index and not by its place in the vector: clip 2 below is
  // segments[1], from 5000 to 10000 ms. The last segment's end gives the total of 02:30.00.
  segments[1].slice_index = 2;
  segments[1].timeline_start_ms = 5000;
  segments[1].timeline_end_ms = 10000;
  segments[2].slice_index = 3;
  segments[2].timeline_end_ms = 150000;
  EXPECT_EQ(editor_context_text(75500, segments, {}),
            "Playhead at 01:15.50 (75500 ms) of 02:30.00. Selected: nothing.");
  // The two forms of one time round apart: 1234.5 ms is 123.45 hundredths, shown as 01.23, while
  // the millisecond figure rounds up to 1235.
  EXPECT_EQ(editor_context_text(1234.5, {}, {}),
            "Playhead at 00:01.23 (1235 ms) of 00:00.00. Selected: nothing.");

  Selection clip;
  clip.clip = 2;
  EXPECT_TRUE(
      editor_context_text(0, segments, clip).ends_with(" Selected: clip 2 (00:05.00 \u2013 00:10.00)."));
  Selection music;
  music.music_clip = "m1";
  EXPECT_TRUE(editor_context_text(0, segments, music).ends_with(" Selected: audio clip m1."));
  Selection overlay;
  // An overlay item has no wording of its own, so it reads the same as an empty selection.
  overlay.layer_item = "o1";
  EXPECT_TRUE(editor_context_text(0, segments, overlay).ends_with(" Selected: nothing."));
  // A clip that is no longer on the timeline falls through to the next kind.
  Selection gone;
  gone.clip = 9;
  gone.zoom = "z1";
  EXPECT_TRUE(editor_context_text(0, segments, gone).ends_with(" Selected: zoom z1."));
}

// The narration voice as the panels name it, and the language it reads in.
TEST(AgentContext, NamesTheNarrator) {
  testing::TestCatalog voices;
  voices.own = {{"my_voice:anna", "Anna", 30, {}}};
  struct Case {
    std::optional<std::string> voice;
    std::optional<std::string> language;
    std::string expected;
  };
  // The sentence starts with a space because it is appended directly after the selection's full
  // stop.
  const auto sentence = [](std::string name, std::string id, std::string language) {
    return " Narration panel narrator: " + name + " (" + id + "), narrating in " + language +
           "; add_narration uses it when no voice is given. Write narration text in " + language + ".";
  };
  // Without a voice there is no sentence, even when a language is set. An id the catalog doesn't
  // know stands in for its own name, and an unknown language code is printed as it is. A missing
  // language reads as English, and "EN" counts as "en".
  const std::vector<Case> cases = {
      {std::nullopt, "fr", ""},
      {"my_voice", std::nullopt, sentence("Anna", "my_voice", "English")},
      {"am_fenrir", std::nullopt, sentence("Fenrir", "am_fenrir", "English")},
      // A cloud voice reads in its own language, whatever the project says.
      {"el_es_1", "de", sentence("Lucia", "el_es_1", "Spanish")},
      {"el_eric", "de", sentence("Eric", "el_eric", "German")},
      {"zz_unknown", "fr", sentence("zz_unknown", "zz_unknown", "French")},
      {"zz_unknown", "xx", sentence("zz_unknown", "zz_unknown", "xx")},
      {"zz_unknown", "en", sentence("zz_unknown", "zz_unknown", "English")},
      {"zz_unknown", "EN", sentence("zz_unknown", "zz_unknown", "English")},
  };
  for (const Case& k : cases) {
    project::AudioConfig audio;
    audio.cw_narration_voice = k.voice;
    audio.cw_narration_language = k.language;
    EXPECT_EQ(narrator_sentence(audio, voices), k.expected) << k.voice.value_or("(none)");
  }
  EXPECT_EQ(editor_context_text(0, {}, {}, " Narration panel narrator: X."),
            "Playhead at 00:00.00 (0 ms) of 00:00.00. Selected: nothing. Narration panel narrator: X.");
}

}  // namespace
}  // namespace cw::studio
