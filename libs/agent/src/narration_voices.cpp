/*
 * Settles which voice, language and speed a narration is read with, and builds the take that
 * records it. `requested_voice` first decides whether the user really asked for the voice passed
 * in; its answer goes to `resolve_voice`, which turns a name or id into a voice id. The language
 * lookup needs that id, because a cloud voice can carry its own language. All of them read the
 * project's audio settings as fallbacks and change nothing in the project, leaving the caller to
 * store the take.
 */
#include "cw/agent/narration_voices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "cw/core/unicode.hpp"
#include "cw/project/ids.hpp"

namespace cw::agent {
namespace {

// The built-in voices, in the order names are matched.
constexpr std::array<std::string_view, 15> builtin_voices = {
    "am_fenrir", "am_michael", "am_puck",  "af_heart",   "af_bella", "af_nicole",  "el_eric",  "el_brian",
    "el_george", "el_daniel",  "el_sarah", "el_matilda", "el_alice", "el_jessica", "my_voice",
};

// Words in a request that ask for a voice whichever it names.
constexpr std::array<std::string_view, 10> voice_words = {
    "man", "male", "voice", "woman", "studio", "female", "accent", "narrator", "realistic", "elevenlabs"};

std::string trimmed(std::string_view text) {
  return std::string(unicode::trim_white_space(text));
}

std::optional<std::string> text_at(const json::Value& input, std::string_view key) {
  const auto* v = input.get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// The search resumes after the inserted text, so a replacement that contains `from` cannot loop.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Underscore and colon count as part of a word, so an id such as "am_puck" stays in one piece.
bool is_word_char(char32_t c) {
  return c == U'_' || c == U':' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  while (!text.empty()) {
    const auto first = unicode::decode_first(text);
    // At least one byte is taken each round, so the loop ends even on bytes that do not decode.
    const auto bytes = text.substr(0, std::max<std::size_t>(first.length, 1));
    text.remove_prefix(bytes.size());
    // A malformed byte acts as a separator, just like a space or punctuation.
    if (first.well_formed && is_word_char(first.scalar)) {
      word += bytes;
    } else if (!word.empty()) {
      out.push_back(std::exchange(word, {}));
    }
  }
  // The last word has no separator after it, so it is added here.
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

bool is_language_code(std::string_view code) {
  return (code.size() == 2 || code.size() == 3) &&
         std::ranges::all_of(code, [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// Entries lacking a string `voice` or `name` are skipped, and a missing list gives an empty
// result, so a null catalogue needs no special care from callers.
std::vector<CatalogueVoice> catalogue_voices(const json::Value& catalogue, std::string_view key) {
  std::vector<CatalogueVoice> out;
  const auto* list = catalogue.get(key);
  if (!list || !list->is_array()) return out;
  for (const auto& e : list->as_array()) {
    auto voice = text_at(e, "voice");
    auto name = text_at(e, "name");
    if (voice && name) out.push_back({std::move(*voice), std::move(*name)});
  }
  return out;
}

bool is_known_voice(const std::vector<CatalogueVoice>& cloud, std::string_view id) {
  if (std::ranges::find(builtin_voices, id) != builtin_voices.end()) return true;
  // The prefix alone is enough: the user's own voices are not looked up, so this does not prove
  // that the voice still exists.
  if (id.size() >= 9 && id.starts_with("my_voice:")) return true;
  return std::ranges::any_of(cloud, [&](const CatalogueVoice& v) { return v.voice == id; });
}

std::optional<std::string> requested_voice(const ToolContext& context, const json::Value& catalogue,
                                           const json::Value& input) {
  const auto given = text_at(input, "voice");
  if (!given) return std::nullopt;
  const std::string voice = trimmed(*given);
  if (voice.empty()) return std::nullopt;
  // Without the user's words there is nothing to compare with, and without a stored voice there is
  // nothing to keep, so the voice is taken as asked for.
  if (unicode::trim_white_space(context.request_text).empty() ||
      !context.project.config.audio.cw_narration_voice) {
    return voice;
  }
  std::string request = unicode::to_lower(context.request_text);
  // These phrases name the narration itself. Left in, "redo the voice over" would match the word
  // "voice" below and pass as a request for another voice.
  for (const std::string_view phrase : {"voice-over", "voiceover", "voice over"})
    replace_all(request, phrase, " ");

  // Both the whole id and its last piece are tried, so "am_puck" is found through "puck" as well.
  std::vector<std::string> candidates{unicode::to_lower(voice)};
  const auto last_piece = voice.find_last_of("_:");
  candidates.push_back(
      unicode::to_lower(last_piece == std::string::npos ? voice : voice.substr(last_piece + 1)));
  if (context.host) {
    for (const std::string_view key : {"myVoices", "cloudVoices"}) {
      for (const auto& entry : catalogue_voices(catalogue, key)) {
        if (entry.voice != voice) continue;
        // The name is cut at its first " (", so an entry called "Anna (warm)" matches a request
        // that only says "Anna".
        const auto name = entry.name.substr(0, entry.name.find(" ("));
        if (!name.empty()) candidates.push_back(unicode::to_lower(name));
      }
    }
  }
  for (const auto& c : candidates) {
    // A plain substring search, so names of several words work too. Candidates under two bytes are
    // dropped, as they would turn up in almost any request.
    if (c.size() >= 2 && request.find(c) != std::string::npos) return voice;
  }
  // Whole words are compared here, so "many" does not count as "man".
  for (const auto& word : words_of(request)) {
    if (std::ranges::find(voice_words, word) != voice_words.end()) return voice;
  }
  // Nothing in the request points to a voice, so the one passed in is set aside and the caller
  // falls back to its own.
  return std::nullopt;
}

ArgResult<std::string> resolve_voice(const ToolContext& context, const json::Value& catalogue,
                                     std::optional<std::string_view> asked) {
  const auto my = catalogue_voices(catalogue, "myVoices");
  const auto cloud = catalogue_voices(catalogue, "cloudVoices");
  std::optional<std::string> fallback = context.project.config.audio.cw_narration_voice;
  // A stored voice that is no longer known is dropped, so it is never returned as the fallback.
  if (fallback && !is_known_voice(cloud, *fallback)) fallback.reset();
  const std::string a = asked ? trimmed(*asked) : std::string();
  if (a.empty()) return fallback.value_or("am_fenrir");
  if (a == "my_voice") {
    // "my_voice" alone names no particular voice: the stored one wins if it is the user's own,
    // otherwise the first in their list is used.
    if (fallback && fallback->starts_with("my_voice:")) return *fallback;
    if (my.empty()) {
      return std::unexpected(
          std::string("the user has not made their voice yet: they can under Narration → My voices"));
    }
    return my.front().voice;
  }
  // Ids are matched exactly, before any name, so a voice named like another's id cannot take its
  // place.
  if (is_known_voice(cloud, a)) return a;
  const std::string l = unicode::to_lower(a);
  // Names ignore case and are tried in a fixed order: the user's own, built-in, then cloud. A
  // user's voice called "Puck" therefore wins over "am_puck".
  for (const auto& v : my) {
    if (unicode::to_lower(v.name) == l) return v.voice;
  }
  for (const auto id : builtin_voices) {
    // The part after the first underscore serves as the name, so "Brian" finds "el_brian".
    if (id.substr(id.find('_') + 1) == l) return std::string(id);
  }
  for (const auto& v : cloud) {
    if (unicode::to_lower(v.name) == l) return v.voice;
  }
  if (my.empty()) return std::unexpected("unknown voice " + a);
  std::string names;
  for (const auto& v : my) names += (names.empty() ? "" : ", ") + v.name;
  return std::unexpected("unknown voice " + a + "; the user's own voices are " + names);
}

ArgResult<std::optional<std::string>> narration_language(const ToolContext& context,
                                                         const json::Value& catalogue,
                                                         const json::Value& input, std::string_view voice) {
  if (const auto given = text_at(input, "language")) {
    const std::string code = unicode::to_lower(trimmed(*given));
    // An explicit "en" or a blank returns empty, meaning English, and so overrides both the
    // voice's language and the project's.
    if (code.empty() || code == "en") return std::optional<std::string>();
    if (is_language_code(code)) return std::optional<std::string>(code);
    return std::unexpected(R"(`language` is a two-letter language code ("es", "de", "ja"), not )" + code);
  }
  if (context.host) {
    if (const auto* list = catalogue.get("cloudVoices"); list && list->is_array()) {
      for (const auto& e : list->as_array()) {
        // The first entry for this voice decides. If it has no language or says "en", the search
        // stops and the project's setting is used.
        if (text_at(e, "voice") != voice) continue;
        if (auto language = text_at(e, "language"); language && *language != "en") {
          return std::optional<std::string>(std::move(*language));
        }
        break;
      }
    }
  }
  return project::AudioConfig::narration_language(context.project.config.audio);
}

ArgResult<double> narration_speed(const ToolContext& context, const json::Value& input) {
  auto given = arg_number(input, "speed");
  if (!given) return std::unexpected(std::move(given.error()));
  double speed = 1;
  if (*given) {
    speed = **given;
  } else {
    const auto stored = context.project.config.audio.cw_narration_speed;
    // A stored speed is brought into range, not refused, since the user did not pass it in this
    // call: 1.8 is read as 1.3, and a missing or non-finite one as 1.
    speed = std::clamp(stored && std::isfinite(*stored) ? *stored : 1.0, 0.7, 1.3);
  }
  if (!(speed >= 0.5 && speed <= 2.0)) return std::unexpected(std::string("`speed` is 0.7–1.3 (1 = normal)"));
  return speed;
}

// Each call gives a new id, so a caller refreshing an existing take must copy over only what it
// needs. The start is in recording time, not timeline time.
project::VoiceOver new_narration_take(double source_start_ms, double length_ms, std::string file_name,
                                      std::string text, std::string voice) {
  project::VoiceOver take;
  take.id = project::new_id();
  take.file_name = std::move(file_name);
  take.source_start_ms = source_start_ms;
  take.voiceover_duration_ms = length_ms;
  take.hide_recording = false;
  // The script and voice are kept with the take, which lets it be read again later without the
  // user repeating them.
  take.source = json::Value(json::Object{{"type", json::Value("kokoro")},
                                         {"text", json::Value(std::move(text))},
                                         {"voiceId", json::Value(std::move(voice))}});
  return take;
}

}  // namespace cw::agent
