/*
 * Holds the list of cloud voices and turns text into samples and timed words through the backend.
 * CloudVoiceList starts with the built-in voices; a backend reply replaces the whole list or
 * nothing, and readers keep the snapshot they took. A reading goes through read_with_cloud_voice:
 * the request is sent by call_with_studio_voice, which can make a lost studio voice again, and the
 * reply's audio passes decode_base64 and decode_cloud_speech, while its character times become
 * words in alignment_words. Errors travel back as text for the caller.
 */
#include "cw/services/cloud_voices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/services/backend.hpp"

namespace cw::services {

namespace {

// Views into literals, so that the table can be constexpr. No `language` means the voice reads in
// whatever language is asked.
struct BuiltIn {
  std::string_view id, name, style;
  std::optional<std::string_view> language;
  bool female;
};

// The list in use until a cached or fetched one is accepted. The eight voices without a language
// are the ones in kCore.
constexpr BuiltIn kBuiltIn[] = {
    {"el_eric", "Eric", "smooth, trustworthy", std::nullopt, false},
    {"el_brian", "Brian", "deep, resonant narrator", std::nullopt, false},
    {"el_george", "George", "warm British storyteller", std::nullopt, false},
    {"el_daniel", "Daniel", "steady British broadcaster", std::nullopt, false},
    {"el_sarah", "Sarah", "mature, confident", std::nullopt, true},
    {"el_matilda", "Matilda", "knowledgeable, professional", std::nullopt, true},
    {"el_alice", "Alice", "clear British educator", std::nullopt, true},
    {"el_jessica", "Jessica", "playful, bright", std::nullopt, true},
    {"el_hi_raghav", "Raghav", "calm, confident explainer", "hi", false},
    {"el_hi_viraj", "Viraj", "energetic, clear narrator", "hi", false},
    {"el_hi_monika", "Monika", "calm, natural", "hi", true},
    {"el_hi_kanika", "Kanika", "soft, smooth professional", "hi", true},
    {"el_es_alberto", "Alberto", "serious Latin American narrator", "es", false},
    {"el_es_aaron", "Aarón", "clear, professional Castilian", "es", false},
    {"el_es_tatiana", "Tatiana", "calm, neutral Latin American", "es", true},
    {"el_es_jhenny", "Jhenny", "soft, educational", "es", true},
    {"el_fr_nicolas", "Nicolas", "Parisian narrator", "fr", false},
    {"el_fr_guillaume", "Guillaume", "warm educational voice-over", "fr", false},
    {"el_fr_jeanne", "Jeanne", "young Parisian narrator", "fr", true},
    {"el_fr_victoria", "Victoria", "fluid content creator", "fr", true},
    {"el_de_johannes", "Johannes", "clear, neutral narrator", "de", false},
    {"el_de_otto", "Otto", "calm, casual", "de", false},
    {"el_de_leonie", "Leonie", "clear, engaging", "de", true},
    {"el_de_annika", "Annika", "calm, confident", "de", true},
    {"el_it_marco", "Marco", "warm, polished narrator", "it", false},
    {"el_it_thomas", "Thomas", "energetic documentary voice", "it", false},
    {"el_it_violetta", "Violetta", "bright, natural", "it", true},
    {"el_it_manuela", "Manuela", "warm, versatile narrator", "it", true},
    {"el_pt_sandro", "Sandro", "clear Brazilian narrator", "pt", false},
    {"el_pt_matheus", "Matheus", "calm, confident Brazilian", "pt", false},
    {"el_pt_amanda", "Amanda", "warm, neutral Brazilian", "pt", true},
    {"el_pt_ana", "Ana", "smooth, engaging Brazilian", "pt", true},
    {"el_nl_ido", "Ido", "friendly e-learning narrator", "nl", false},
    {"el_nl_arjen", "Arjen", "calm, trustworthy", "nl", false},
    {"el_nl_petra", "Petra", "energetic Flemish", "nl", true},
    {"el_pl_pawel", "Paweł", "clear, optimistic narrator", "pl", false},
    {"el_pl_adam", "Adam", "neutral, youthful narrator", "pl", false},
    {"el_pl_joanna", "Joanna", "clear, welcoming narrator", "pl", true},
    {"el_pl_magdalena", "Magdalena", "warm, lively", "pl", true},
    {"el_tr_aliburak", "Ali Burak", "calm, explanatory", "tr", false},
    {"el_tr_ahmet", "Ahmet", "steady, confident", "tr", false},
    {"el_tr_derya", "Derya", "dynamic, friendly narrator", "tr", true},
    {"el_tr_deniz", "Deniz", "soft, friendly narrator", "tr", true},
    {"el_ar_anas", "Anas", "calm Modern Standard", "ar", false},
    {"el_ar_ali", "Ali", "calm Saudi narrator", "ar", false},
    {"el_ar_ghizlane", "Ghizlane", "smooth Modern Standard", "ar", true},
    {"el_ar_sana", "Sana", "calm, soft Modern Standard", "ar", true},
    {"el_ja_konoha", "Konoha", "professional explainer", "ja", true},
    {"el_ja_otani", "Otani", "clear, measured narrator", "ja", false},
    {"el_ja_toshi", "Toshi", "calm narrator", "ja", false},
    {"el_ja_harune", "Harune", "calm, neutral narration", "ja", true},
    {"el_ko_hyunbin", "Hyunbin", "clear corporate narrator", "ko", false},
    {"el_ko_gale", "Gale", "educational videos", "ko", false},
    {"el_ko_jiyoung", "Jiyoung", "warm, clear", "ko", true},
    {"el_ko_annakim", "Anna Kim", "calm, clear narrator", "ko", true},
    {"el_zh_adrian", "Adrian", "modern Mandarin narration", "zh", false},
    {"el_zh_evan", "Evan", "warm, trustworthy Mandarin", "zh", false},
    {"el_zh_annasu", "Anna Su", "clear Taiwanese Mandarin", "zh", true},
    {"el_zh_susan", "Susan", "clear, calm storyteller", "zh", true},
};

// set_voices refuses a list that lacks any of these. Keep the size equal to the number of ids: a
// spare slot would be an empty id, which no voice can have, and every list would be refused.
constexpr std::array<std::string_view, 8> kCore = {"el_eric",  "el_brian",   "el_george", "el_daniel",
                                                   "el_sarah", "el_matilda", "el_alice",  "el_jessica"};

// CloudVoiceCatalog::load_studio_voice spells out the same text; change both together.
constexpr std::string_view kMyVoiceStyle = "your own voice, cloned by ElevenLabs";

// Both ends belong to the range.
bool in_range(char32_t c, char32_t lo, char32_t hi) {
  return c >= lo && c <= hi;
}

// CJK punctuation and the full-width signs. The gaps between the ranges are the full-width digits
// and letters, which build words as their ASCII forms do.
bool cjk_punctuation(char32_t c) {
  return in_range(c, 0x3000, 0x303F) || in_range(c, 0xFF01, 0xFF0F) || in_range(c, 0xFF1A, 0xFF20) ||
         in_range(c, 0xFF3B, 0xFF40) || in_range(c, 0xFF5B, 0xFF65);
}

// Kana and the common ideographs, each read as a word of its own. Hangul is left out on purpose of
// the rule: Korean puts spaces between words, so its syllables are joined like letters.
bool cjk_character(char32_t c) {
  return in_range(c, 0x3040, 0x30FF) || in_range(c, 0x3400, 0x4DBF) || in_range(c, 0x4E00, 0x9FFF) ||
         in_range(c, 0xF900, 0xFAFF);
}

// An empty string is blank too, so an alignment entry that was no string ends a word.
bool blank(std::string_view t) {
  while (!t.empty())
    if (!unicode::is_white_space(unicode::pop_front(t))) return false;
  return true;
}

// Appends a character to a word, raising its end (a NaN end is raised too).
void extend(SpokenWord& word, std::string_view t, double end) {
  word.text += t;
  // The end never moves back: after 300 ms, a character ending at 250 leaves 300. Comparing with
  // NaN is always false, so NaN needs its own test.
  if (end > word.end_ms || std::isnan(word.end_ms)) word.end_ms = end;
}

}  // namespace

std::span<const std::string_view> core_cloud_voice_ids() {
  return kCore;
}

std::vector<CloudVoice> built_in_cloud_voices() {
  std::vector<CloudVoice> out;
  out.reserve(std::size(kBuiltIn));
  for (const auto& b : kBuiltIn)
    out.push_back({std::string(b.id), std::string(b.name), std::string(b.style),
                   b.language ? std::optional<std::string>(*b.language) : std::nullopt, b.female});
  return out;
}

// "el_" alone is refused, "el_a" passes. The ranges are spelled out because isalnum depends on the
// locale, and neither a dot nor a slash can get into a file name.
bool valid_cloud_voice_id(std::string_view id) {
  if (!id.starts_with("el_") || id.size() < 4) return false;
  return std::ranges::all_of(id.substr(3), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// `list_` points to a list from the start and is only ever replaced by another one, so readers
// need no null check.
CloudVoiceList::CloudVoiceList()
    : list_(std::make_shared<const std::vector<CloudVoice>>(built_in_cloud_voices())) {}

// Hands out the pointer, not a copy of the list. A published vector is const and never changed, so
// the caller can walk it without the lock while a new one is being published.
CloudVoiceList::List CloudVoiceList::voices() const {
  std::shared_lock lock(list_lock_);
  return list_;
}

// Searches a snapshot, then the user's own voice. The two locks are taken one after the other,
// never together. set_voices keeps the own voice's id out of the list, so the order hides nothing.
std::optional<CloudVoice> CloudVoiceList::find(std::string_view id) const {
  const List list = voices();
  for (const auto& v : *list)
    if (v.id == id) return v;
  auto own = mine();
  if (own && own->id == id) return own;
  return std::nullopt;
}

std::optional<CloudVoice> CloudVoiceList::mine() const {
  std::shared_lock lock(mine_lock_);
  if (!mine_) return std::nullopt;
  return *mine_;
}

void CloudVoiceList::set_mine(const std::optional<std::string>& name) {
  {
    // A name that is already set needs only the shared lock and leaves the entry alone.
    std::shared_lock lock(mine_lock_);
    if (name && mine_ && mine_->name == *name) return;
  }
  // Built before the exclusive lock is taken, so readers do not wait for the allocation. Without a
  // name it stays null, which clears the own voice.
  std::shared_ptr<const CloudVoice> entry;
  if (name)
    entry = std::make_shared<const CloudVoice>(
        CloudVoice{std::string(kMyCloudVoiceId), *name, std::string(kMyVoiceStyle), std::nullopt, false});
  std::unique_lock lock(mine_lock_);
  mine_ = std::move(entry);
}

// Builds the new list aside and publishes it only when it is complete; false means the current one
// is untouched. An entry that is malformed is skipped without failing the rest.
bool CloudVoiceList::set_voices(const json::Value& reply) {
  const json::Value* voices = reply.get("voices");
  if (voices == nullptr || !voices->is_array()) return false;
  std::vector<CloudVoice> list;
  for (const json::Value& e : voices->as_array()) {
    if (!e.is_object()) continue;
    const json::Value* id = e.get("id");
    const json::Value* name = e.get("name");
    if (id == nullptr || !id->is_string() || name == nullptr || !name->is_string()) continue;
    // Ids become file names of preview clips: nothing but the safe characters.
    if (!valid_cloud_voice_id(id->as_string()) || id->as_string() == kMyCloudVoiceId) continue;
    // Of two entries with one id the first wins, so find and the list agree on which voice it is.
    if (std::ranges::any_of(list, [&](const CloudVoice& v) { return v.id == id->as_string(); })) continue;
    CloudVoice v{id->as_string(), name->as_string(), {}, std::nullopt, false};
    // An empty language counts as none; otherwise the voice would be tied to a language with no
    // code.
    if (const json::Value* l = e.get("language"); l && l->is_string() && !l->as_string().empty())
      v.language = l->as_string();
    if (const json::Value* s = e.get("style"); s && s->is_string()) v.description = s->as_string();
    if (const json::Value* f = e.get("female"); f && f->is_bool()) v.female = f->as_bool();
    list.push_back(std::move(v));
  }
  // Runs after the filtering above, so a core voice whose entry was malformed counts as missing
  // too.
  for (std::string_view core : kCore)
    if (std::ranges::none_of(list, [&](const CloudVoice& v) { return v.id == core; })) return false;
  // The lock is held only to swap the pointer. Readers who took the old list keep it until they
  // let go.
  auto published = std::make_shared<const std::vector<CloudVoice>>(std::move(list));
  std::unique_lock lock(list_lock_);
  list_ = std::move(published);
  return true;
}

// Fetches the list, publishes it and stores it for the next start. On failure both the list in use
// and the cache file stay as they were.
std::expected<void, std::string> fetch_cloud_voices(CloudVoiceList& voices, const ServiceSettings& settings,
                                                    const std::optional<std::filesystem::path>& catalog_file,
                                                    const Progress& job) {
  auto reply = call_backend_service(settings, backend_functions::voice, json::Object{{"action", "list"}},
                                    std::chrono::seconds(15), job);
  if (!reply) {
    if (job.cancelled()) return std::unexpected(std::string("cancelled"));  // the program is closing
    log::info("voice list not loaded: {}", reply.error());
    return std::unexpected(std::move(reply.error()));
  }
  if (!voices.set_voices(*reply)) {
    log::warn("the backend's voice list lacks the core voices; keeping the current list");
    return std::unexpected(std::string(kVoiceListLacksCore));
  }
  // Without a cache file the fetch has still succeeded: the new list is in use.
  if (!catalog_file) return {};
  std::error_code ec;
  std::filesystem::create_directories(catalog_file->parent_path(), ec);
  std::string text;
  // The reply is stored as it came, not as the filtered list, so load_cached_voice_catalog puts it
  // through the same checks in set_voices.
  json::write_compact(text, *reply);
  (void)write_file_atomic(*catalog_file, text);  // a cache: the next refresh writes it again
  return {};
}

// An entry of the wrong type becomes an empty string or 0.0 instead of being dropped, so that one
// index means the same character in all three arrays. A missing array stays empty, and
// alignment_words then gives no words.
Alignment deserialize_alignment(const json::Value& value) {
  Alignment a;
  if (!value.is_object()) return a;
  if (const json::Value* c = value.get("characters"); c && c->is_array())
    for (const auto& e : c->as_array()) a.characters.push_back(e.is_string() ? e.as_string() : std::string());
  auto times = [&](std::string_view key, std::vector<double>& out) {
    if (const json::Value* t = value.get(key); t && t->is_array())
      for (const auto& e : t->as_array()) out.push_back(e.is_number() ? e.as_number() : 0.0);
  };
  times("character_start_times_seconds", a.starts);
  times("character_end_times_seconds", a.ends);
  return a;
}

// Groups timed characters into words. Blanks end a word, CJK characters stand alone and CJK
// punctuation joins the word before it: "Hi 世界。" gives "Hi", "世" and "界。", the last ending when
// its full stop does.
std::vector<SpokenWord> alignment_words(const Alignment& alignment) {
  // The arrays may differ in length; only characters with both a start and an end are used.
  const std::size_t n =
      std::min({alignment.characters.size(), alignment.starts.size(), alignment.ends.size()});
  std::vector<SpokenWord> words;
  // The word being read; `open` says whether there is one (an optional of it
  // trips GCC 12's maybe-uninitialized warning).
  SpokenWord current;
  bool open = false;
  auto finish = [&] {
    // `current` is moved from here and not read again before `start` gives it a new value, which
    // `open` ensures.
    if (open) words.push_back(std::move(current));
    open = false;
  };
  auto start = [&](const std::string& t, double s, double e) {
    current = SpokenWord{t, s, e};
    open = true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& t = alignment.characters[i];
    // The alignment counts in seconds, the words in milliseconds: 0.25 becomes 250.
    const double s = alignment.starts[i] * 1000;
    const double e = alignment.ends[i] * 1000;
    if (blank(t)) {
      finish();
      continue;
    }
    // An entry may hold several code points; the first decides how it is treated.
    const char32_t c = unicode::decode_first(t).scalar;
    // Joins the open word, else the last finished one, even across a blank. Only punctuation
    // before any word has nothing to join and starts a word itself.
    if (cjk_punctuation(c)) {
      if (open)
        extend(current, t, e);
      else if (!words.empty())
        extend(words.back(), t, e);
      else
        start(t, s, e);
    } else if (cjk_character(c)) {
      // Written without spaces, so waiting for a blank would make a whole sentence one word. It
      // also ends a Latin word just before it.
      finish();
      words.push_back({t, s, e});
    } else if (!open) {
      start(t, s, e);
    } else if (cjk_character(unicode::decode_last(current.text).scalar)) {
      // Reached only when one entry holds several characters: after "a世", a following "b" starts a
      // new word instead of joining it.
      finish();
      start(t, s, e);
    } else {
      extend(current, t, e);
    }
  }
  // The last word usually has no blank after it, so it is closed here.
  finish();
  return words;
}

// Reads 16-bit little-endian samples and raises or lowers them to a common peak. An odd last byte
// is dropped: 5 bytes give 2 samples. Fewer than 2 bytes is an error, not an empty reading.
std::expected<CloudSpeech, std::string> decode_cloud_speech(std::string_view pcm,
                                                            const Alignment& alignment) {
  if (pcm.size() < 2) return std::unexpected(std::string(kNoCloudAudio));
  CloudSpeech speech;
  speech.samples.resize(pcm.size() / 2);
  float peak = 0;
  for (std::size_t i = 0; i < speech.samples.size(); ++i) {
    // The cast to unsigned matters: a plain char of 0xFF can be -1 and would set all the high bits
    // of `v`.
    const auto lo = static_cast<std::uint8_t>(pcm[2 * i]);
    const auto hi = static_cast<std::uint8_t>(pcm[2 * i + 1]);
    // Low byte first: the bytes 00 80 make 0x8000, which is -32768 as a signed value and -1.0
    // after the division.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    speech.samples[i] = static_cast<float>(v) / 32768.0f;
    peak = std::max(peak, std::fabs(speech.samples[i]));
  }
  // Brings the loudest sample to 0.89, so voices sound about equally loud and stay below full
  // scale: a peak of 0.445 gives a gain of 2. Silence is left alone, as dividing by its peak of 0
  // would turn the samples into NaN.
  if (peak > 0) {
    const float gain = 0.89f / peak;
    for (float& s : speech.samples) s *= gain;
  }
  speech.words = alignment_words(alignment);
  return speech;
}

// Strict: spaces, line breaks and missing padding are errors. Empty text gives empty bytes.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0)
    return std::unexpected(std::string("invalid base64: its length is not a multiple of 4"));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group. Any other '=' is looked up like a character and
    // refused, as in "A===", where the second position fails.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    int v[4];
    // With padding, the last one or two of `v` stay unset, so the lines below must test `pad`
    // before they read them.
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = value(text[i + k]);
      if (v[k] < 0) return std::unexpected("invalid base64: a bad character at " + std::to_string(i + k));
    }
    // Four 6-bit values make 24 bits, or three bytes. "TQ==" has the values 19 and 16, which give
    // 77 in the top byte, "M", and the two padded bytes are not written.
    const std::uint32_t bits = (static_cast<std::uint32_t>(v[0]) << 18) |
                               (static_cast<std::uint32_t>(v[1]) << 12) |
                               (pad < 2 ? static_cast<std::uint32_t>(v[2]) << 6 : 0u) |
                               (pad < 1 ? static_cast<std::uint32_t>(v[3]) : 0u);
    out.push_back(static_cast<char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

// Calls the backend and, for a studio voice, handles two answers specially: 404 drops the local
// voice, 409 makes it again and repeats the call. `body` is taken by const reference because it
// may be sent twice.
std::expected<json::Value, std::string> call_with_studio_voice(
    const ServiceSettings& settings, BackendFunction function, const json::Value& body,
    std::chrono::seconds limit, bool studio_voice, const StudioVoiceHooks& studio, const Progress& job) {
  if (!studio_voice) return call_backend_service(settings, function, body, limit, job);
  auto first = call_backend_function(settings, function, body, limit, job);
  if (first) return std::move(*first);
  // The voice is forgotten, yet the call still fails with the backend's message: there is nothing
  // left to read with.
  if (first.error().status == 404) {
    if (studio.forget) studio.forget();
    return std::unexpected(first.error().message);
  }
  if (first.error().status != 409) return std::unexpected(first.error().message);
  // Making it again needs the recording it came from; without one the user is told so instead.
  const auto source = studio.source ? studio.source() : std::nullopt;
  if (!source) return std::unexpected(std::string(kStudioVoicePutAway));
  const std::string kRemakeFailed = "Could not make your studio voice again: ";
  if (!studio.remake) return std::unexpected(kRemakeFailed + std::string(kNotAvailable));
  if (auto failed = studio.remake(*source)) return std::unexpected(kRemakeFailed + *failed);
  // Repeated once only. A second 404 or 409 is returned as a plain error, so the two calls cannot
  // loop.
  auto second = call_backend_function(settings, function, body, limit, job);
  if (!second) return std::unexpected(second.error().message);
  return std::move(*second);
}

std::expected<CloudSpeech, std::string> read_with_cloud_voice(
    const ServiceSettings& settings, const std::optional<std::string>& device, const std::string& text,
    const std::string& voice, double speed, const std::optional<std::string>& language,
    const StudioVoiceHooks& studio, const Progress& job) {
  if (!device) return std::unexpected(std::string(kNoDeviceForCloudVoices));
  // The own voice has one id in the list and another in the request, where it is "my_voice". Only
  // this voice gets the recovery in call_with_studio_voice.
  const bool mine = voice == kMyCloudVoiceId;
  json::Object body{{"device", *device},
                    {"voice", mine ? std::string("my_voice") : voice},
                    {"text", text},
                    {"speed", speed}};
  if (language) body.push_back("language", *language);
  // The limit holds for each request, so a reading that has to make the studio voice again can
  // take longer than 180 s in all.
  auto reply = call_with_studio_voice(settings, backend_functions::voice, body, std::chrono::seconds(180),
                                      mine, studio, job);
  if (!reply) return std::unexpected(reply.error());
  const json::Value* audio = reply->get("audio");
  if (audio == nullptr || !audio->is_string()) return std::unexpected(std::string(kNoCloudAudio));
  auto bytes = decode_base64(audio->as_string());
  if (!bytes) return std::unexpected(bytes.error());
  const json::Value* alignment = reply->get("alignment");
  // A reply without an alignment is still a good reading; it just has no words.
  return decode_cloud_speech(*bytes, alignment ? deserialize_alignment(*alignment) : Alignment{});
}

}  // namespace cw::services
