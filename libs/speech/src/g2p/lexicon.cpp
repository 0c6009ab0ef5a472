#include "cw/speech/g2p/lexicon.hpp"

#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/core/unicode.hpp"

namespace cw::speech {
namespace {

// The text that a member's value gives the lexicon: the value itself when it
// is a text, an object's "DEFAULT" text, else the empty text (nothing).
// Values other than texts are skipped unbuilt.
json::Result<std::string> kept_text(json::TextReader& r) {
  switch (r.peek()) {
    case '"': {
      auto v = r.parse_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::move(v->as_string());
    }
    case '{': {
      if (auto entered = r.enter_object(); !entered) return std::unexpected(std::move(entered.error()));
      std::string kept;
      std::string key;
      for (;;) {
        auto more = r.next_key(key);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return kept;
        if (key == "DEFAULT") {
          auto v = r.parse_value();
          if (!v) return std::unexpected(std::move(v.error()));
          kept = v->is_string() ? std::move(v->as_string()) : std::string();
        } else if (auto skipped = r.skip_value(); !skipped) {
          return std::unexpected(std::move(skipped.error()));
        }
      }
    }
    default: {
      if (auto skipped = r.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
      return std::string();
    }
  }
}

// Read member by member rather than parsed whole: a dictionary holds some
// hundred thousand members, and each goes straight into the map.
json::Result<void> add_dictionary(Lexicon& lexicon, std::string_view text) {
  json::TextReader r(text);
  if (r.peek() != '{') return std::unexpected(json::invalid_type_at(r, "a map"));
  if (auto entered = r.enter_object(); !entered) return entered;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto kept = kept_text(r);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (!kept->empty()) lexicon.set(std::move(key), std::move(*kept));
  }
  return r.finish();
}

std::expected<std::string, SpeechError> read_dictionary(const std::filesystem::path& folder,
                                                        std::string_view name) {
  const std::string context = "reading " + std::string(name);
  auto text = read_file(folder / name);
  if (!text) return std::unexpected(SpeechError{context, {text.error().cause_text()}});
  if (!unicode::is_valid_utf8(*text))
    return std::unexpected(SpeechError{context, {"stream did not contain valid UTF-8"}});
  return std::move(*text);
}

}  // namespace

const std::string* Lexicon::find(std::string_view written) const {
  if (lookups_) lookups_->fetch_add(1, std::memory_order_relaxed);
  const auto it = map_.find(written);
  return it == map_.end() ? nullptr : &it->second;
}

void Lexicon::set(std::string written, std::string phonemes) {
  map_.insert_or_assign(std::move(written), std::move(phonemes));
}

std::expected<Lexicon, SpeechError> build_lexicon(std::string_view gold_text, std::string_view silver_text) {
  Lexicon lexicon;
  for (const std::string_view text : {silver_text, gold_text}) {
    if (auto added = add_dictionary(lexicon, text); !added)
      return std::unexpected(SpeechError{added.error().to_string()});
  }
  return lexicon;
}

std::expected<Lexicon, SpeechError> load_lexicon(const std::filesystem::path& folder) {
  auto gold = read_dictionary(folder, gold_dictionary_name);
  if (!gold) return std::unexpected(std::move(gold.error()));
  auto silver = read_dictionary(folder, silver_dictionary_name);
  if (!silver) return std::unexpected(std::move(silver.error()));
  return build_lexicon(*gold, *silver);
}

}  // namespace cw::speech
