/*
 * Fills the pronunciation lexicon from two JSON dictionaries and keeps it in an open-addressing
 * hash table. Each slot holds a hash and an offset into one shared byte buffer, where the record
 * itself lies. Loading reads both files and checks their UTF-8, then streams their members one at
 * a time into set(), where a later value replaces an earlier one. The first failure ends the load
 * and returns an error instead of a partly filled lexicon.
 */
#include "cw/speech/g2p/lexicon.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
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
          // A "DEFAULT" that is not a text clears what was kept, and with duplicate keys the last
          // one counts. The loop still runs to the object's end, so the reader stands behind the
          // whole value for the next member.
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
    // An empty text is not stored, so a member without a usable value leaves an earlier entry for
    // the same key in place.
    if (!kept->empty()) lexicon.set(key, *kept);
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

// Sizes are written as Lexicon::read_size() reads them.
void append_size(std::string& out, std::size_t n) {
  // Seven bits a byte, lowest first, with the high bit set on all but the last byte: 300 becomes
  // 0xAC 0x02, and a size below 128 takes one byte.
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}

}  // namespace

Lexicon::Lexicon(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  for (const auto& [written, phonemes] : entries) set(written, phonemes);
}

std::optional<std::string_view> Lexicon::find(std::string_view written) const {
  return find(written, hash(written));
}

void Lexicon::set(std::string_view written, std::string_view phonemes) {
  // Texts viewed from this lexicon's own buffer would move as it grows.
  const auto inside = [&](std::string_view text) {
    const std::less<const char*> before;
    return !text.empty() && !before(text.data(), bytes_.data()) &&
           before(text.data(), bytes_.data() + bytes_.size());
  };
  if (inside(written) || inside(phonemes)) {
    const std::string copy = std::string(written) + std::string(phonemes);
    set(std::string_view(copy).substr(0, written.size()), std::string_view(copy).substr(written.size()));
    return;
  }
  // Readers count characters by skipping continuation bytes, which is only right for valid UTF-8,
  // so the phonemes are repaired before they are stored.
  if (!unicode::is_valid_utf8(phonemes)) {
    set(written, unicode::to_valid_utf8(phonemes));
    return;
  }
  // Keeps the table at most 70 percent full, so that probing meets a free slot: 16 slots hold 11
  // entries and the twelfth doubles them. An empty table grows here too. This must come before the
  // slot is taken, since growing replaces the slots and would leave the reference dangling.
  if ((size_ + 1) * 10 > slots_.size() * 7) grow();
  const std::uint64_t h = hash(written);
  Slot& slot = slots_[slot_of(written, h)];
  // A hash of 0 marks a free slot; only a new key raises the count, not a replacement.
  if (slot.hash == 0) ++size_;
  // A replaced value stays in the buffer unused: replacements are rare.
  slot = {h, bytes_.size()};
  // The slot already holds the offset where this record begins. The order is fixed: both sizes,
  // then the written form, then the phonemes.
  append_size(bytes_, written.size());
  append_size(bytes_, phonemes.size());
  bytes_ += written;
  bytes_ += phonemes;
}

void Lexicon::grow() {
  std::vector<Slot> old =
      std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, slots_.size() * 2)));
  // The mask stands for a modulo only because the slot count is a power of two: it starts at 16
  // and doubles.
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.hash == 0) continue;
    // Keys in the old table are distinct, so the first free slot will do and no texts are
    // compared. Hash 53 moves from home slot 5 of 16 to slot 21 of 32.
    std::size_t i = slot.hash & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::expected<Lexicon, SpeechError> build_lexicon(std::string_view gold_text, std::string_view silver_text) {
  Lexicon lexicon;
  // Silver goes in first so that gold replaces it wherever both have the same key.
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
