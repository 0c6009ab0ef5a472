/*
 * Checks how a narration's voice, language and speed are settled and what a new take holds,
 * calling the helpers directly on in-memory projects, without reading anything aloud.
 * requested_voice decides from the user's words whether a voice in the input counts, while
 * resolve_voice turns a voice, or none, into an id or an error. The catalogue comes from one
 * shared text that is parsed again where it is needed, so a test can alter its copy. Errors are
 * turned into text, so that a table needs one column for both outcomes.
 */
#include "cw/agent/narration_voices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item_scenes.hpp"

namespace cw::agent {
namespace {

using fixture::parsed;

// Two of the three own voices are malformed on purpose, one with a number as its id and one a bare
// string; only Anna should survive the reading.
const char* catalogue_text = R"json({
  "myVoices": [{"voice": "my_voice:anna", "name": "Anna (mine)"
}, {"voice": 3, "name": "x"}, "junk"],
  "cloudVoices": [{"voice": "cv_rose", "name": "Rose", "language": "fr"},
                  {"voice": "cv_tom", "name": "Tom", "language": "en"}]
})json";

std::string answer(const ArgResult<std::string>& r) {
  return r ? *r : "error: " + r.error();
}

TEST(NarrationVoices, CatalogueEntries) {
  const auto catalogue = parsed(catalogue_text);
  EXPECT_EQ(catalogue_voices(catalogue, "myVoices"),
            (std::vector<CatalogueVoice>{{"my_voice:anna", "Anna (mine)"}}));
  // A catalogue that is a list and not an object gives no voices, and no error.
  EXPECT_TRUE(catalogue_voices(parsed("[]"), "myVoices").empty());
  const auto cloud = catalogue_voices(catalogue, "cloudVoices");
  // Only the cloud voices are passed in, yet "my_voice:x" is known: the prefix with its colon is
  // enough, without a matching entry. Below, "my_voice_x" lacks the colon, "EL_ERIC" differs in
  // case, and "rose" is a name and not an id.
  for (const char* id : {"am_fenrir", "el_jessica", "my_voice", "my_voice:x", "cv_rose"}) {
    EXPECT_TRUE(is_known_voice(cloud, id)) << id;
  }
  for (const char* id : {"EL_ERIC", "my_voice_x", "rose", ""}) EXPECT_FALSE(is_known_voice(cloud, id)) << id;
}

// The request decides whether the model's `voice` counts.
TEST(NarrationVoices, RequestedVoice) {
  struct Case {
    std::string request;
    std::string voice;
    bool project_voice;
    std::optional<std::string> expected;
  };
  // The first two rows differ only in the project's voice: words that name no voice shut out
  // el_brian when the project has one, and let it through when it has none. An empty request lets
  // it through as well. A blank voice gives none, even when the request names one.
  const std::vector<Case> cases = {
      {"add a voice-over saying hello", "el_brian", true, std::nullopt},
      {"add a voice-over saying hello", "el_brian", false, "el_brian"},
      {"", "el_brian", true, "el_brian"},
      {"use Brian", " el_brian ", true, "el_brian"},
      {"something generic", "el_eric", true, "el_eric"},
      {"a female voice please", "am_puck", true, "am_puck"},
      {"a females tone", "am_puck", true, std::nullopt},
      {"read it as Anna", "my_voice:anna", true, "my_voice:anna"},
      {"use Brian", "  ", false, std::nullopt},
  };
  for (const auto& k : cases) {
    auto c = fixture::plain();
    c.request_text = k.request;
    if (k.project_voice) c.project.config.audio.cw_narration_voice = "am_michael";
    EXPECT_EQ(requested_voice(c, parsed(catalogue_text), json::Object{{"voice", json::Value(k.voice)}}),
              k.expected)
        << k.request << " / " << k.voice;
  }
}

TEST(NarrationVoices, ResolveVoice) {
  struct Case {
    std::optional<std::string> project_voice;
    bool own_voices;
    std::optional<std::string> asked;
    std::string expected;
  };
  // With nothing or a blank asked, the project's voice is used if it is known, so "no_such" falls
  // back to am_fenrir. A bare "my_voice" takes the project's own my_voice:bob before the
  // catalogue's Anna. Names match in any case, but the id "EL_ERIC" does not.
  const std::vector<Case> cases = {
      {std::nullopt, true, std::nullopt, "am_fenrir"},
      {"af_bella", true, " ", "af_bella"},
      {"no_such", true, std::nullopt, "am_fenrir"},
      {std::nullopt, true, "Fenrir", "am_fenrir"},
      {std::nullopt, true, "voice", "my_voice"},
      {std::nullopt, true, "my_voice", "my_voice:anna"},
      {"my_voice:bob", true, "my_voice", "my_voice:bob"},
      {std::nullopt, false, "my_voice",
       "error: the user has not made their voice yet: they can under Narration → My voices"},
      {std::nullopt, false, "EL_ERIC", "error: unknown voice EL_ERIC"},
      {std::nullopt, true, "nobody", "error: unknown voice nobody; the user's own voices are Anna (mine)"},
      {std::nullopt, true, "anna (MINE)", "my_voice:anna"},
      {std::nullopt, true, "rose", "cv_rose"},
      {std::nullopt, true, "cv_rose", "cv_rose"},
  };
  for (const auto& k : cases) {
    auto c = fixture::plain();
    c.project.config.audio.cw_narration_voice = k.project_voice;
    auto catalogue = parsed(catalogue_text);
    // Empties the list but keeps its key. The catalogue is parsed again for each row, so later
    // rows still have Anna.
    if (!k.own_voices) catalogue.as_object().find("myVoices")->as_array().clear();
    const auto asked = k.asked ? std::optional<std::string_view>(*k.asked) : std::nullopt;
    EXPECT_EQ(answer(resolve_voice(c, catalogue, asked)), k.expected) << k.asked.value_or("(none)");
  }
}

TEST(NarrationVoices, LanguageAndSpeed) {
  auto c = fixture::plain();
  const auto catalogue = parsed(catalogue_text);
  // Captures `c` by reference, so the project language and the host set further down change what
  // the same call returns. The order of the checks therefore matters.
  const auto language = [&](const char* input, const char* voice) {
    auto r = narration_language(c, catalogue, parsed(input), voice);
    return r ? r->value_or("(none)") : "error: " + r.error();
  };
  EXPECT_EQ(language(R"({"language": " ES "})", "am_fenrir"), "es");
  // English comes back as no language at all, not as "en".
  EXPECT_EQ(language(R"({"language": "EN"})", "am_fenrir"), "(none)");
  EXPECT_EQ(language(R"({"language": "deu"})", "am_fenrir"), "deu");
  EXPECT_EQ(language(R"({"language": "e5"})", "am_fenrir"),
            R"(error: `language` is a two-letter language code ("es", "de", "ja"), not e5)");
  EXPECT_EQ(language(R"({"language": "Spanish"})", "am_fenrir"),
            R"(error: `language` is a two-letter language code ("es", "de", "ja"), not spanish)");
  c.project.config.audio.cw_narration_language = "de";
  EXPECT_EQ(language("{}", "cv_rose"), "de");  // the cloud voice's language needs a host
  // Only whether a host is lent matters here; it is never called.
  c.host = std::shared_ptr<ToolHost>(reinterpret_cast<ToolHost*>(&c), [](ToolHost*) {});
  EXPECT_EQ(language("{}", "cv_rose"), "fr");
  // The voice's own "en" does not displace the project's "de", unlike the "fr" of cv_rose.
  EXPECT_EQ(language("{}", "cv_tom"), "de");
  c.host.reset();

  const auto speed = [&](const char* input) {
    auto r = narration_speed(c, parsed(input));
    return r ? format_number(*r) : "error: " + r.error();
  };
  EXPECT_EQ(speed(R"({"speed": 1.8})"), "1.8");
  EXPECT_EQ(speed(R"({"speed": 2.5})"), "error: `speed` is 0.7–1.3 (1 = normal)");
  EXPECT_EQ(speed(R"({"speed": "fast"})"), "error: `speed` must be a number");
  EXPECT_EQ(speed("{}"), "1");
  c.project.config.audio.cw_narration_speed = 1.5;
  // A stored speed above the range is brought down to its upper end, here from 1.5 to 1.3, and is
  // not an error.
  EXPECT_EQ(speed("{}"), "1.3");
}

TEST(NarrationVoices, NewTakeReadsAsANarration) {
  const auto take = new_narration_take(1200, 3000, "narration-1.wav", "Hello", "el_eric");
  EXPECT_EQ(take.kokoro_voice(), "el_eric");
  EXPECT_EQ(json::to_compact(take.source), R"({"type":"kokoro","text":"Hello","voiceId":"el_eric"})");
  EXPECT_DOUBLE_EQ(take.source_start_ms, 1200);
  EXPECT_DOUBLE_EQ(take.voiceover_duration_ms, 3000);
  EXPECT_EQ(take.attach_mode, "first-frame");
  // The id is made by the call, so its exact value cannot be expected here.
  EXPECT_FALSE(take.id.empty());
}

}  // namespace
}  // namespace cw::agent
