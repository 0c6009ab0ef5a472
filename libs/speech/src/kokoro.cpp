#include "cw/speech/kokoro.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "words.hpp"

namespace cw::speech {

// One member a line: each key one phoneme character.
const std::string_view kKokoroTokenIds = R"json(
{
  ";":1,
  ":":2,
  ",":3,
  ".":4,
  "!":5,
  "?":6,
  "—":9,
  "…":10,
  "\"":11,
  "(":12,
  ")":13,
  "“":14,
  "”":15,
  " ":16,
  "̃":17,
  "ʣ":18,
  "ʥ":19,
  "ʦ":20,
  "ʨ":21,
  "ᵝ":22,
  "ꭧ":23,
  "A":24,
  "I":25,
  "O":31,
  "Q":33,
  "S":35,
  "T":36,
  "W":39,
  "Y":41,
  "ᵊ":42,
  "a":43,
  "b":44,
  "c":45,
  "d":46,
  "e":47,
  "f":48,
  "h":50,
  "i":51,
  "j":52,
  "k":53,
  "l":54,
  "m":55,
  "n":56,
  "o":57,
  "p":58,
  "q":59,
  "r":60,
  "s":61,
  "t":62,
  "u":63,
  "v":64,
  "w":65,
  "x":66,
  "y":67,
  "z":68,
  "ɑ":69,
  "ɐ":70,
  "ɒ":71,
  "æ":72,
  "β":75,
  "ɔ":76,
  "ɕ":77,
  "ç":78,
  "ɖ":80,
  "ð":81,
  "ʤ":82,
  "ə":83,
  "ɚ":85,
  "ɛ":86,
  "ɜ":87,
  "ɟ":90,
  "ɡ":92,
  "ɥ":99,
  "ɨ":101,
  "ɪ":102,
  "ʝ":103,
  "ɯ":110,
  "ɰ":111,
  "ŋ":112,
  "ɳ":113,
  "ɲ":114,
  "ɴ":115,
  "ø":116,
  "ɸ":118,
  "θ":119,
  "œ":120,
  "ɹ":123,
  "ɾ":125,
  "ɻ":126,
  "ʁ":128,
  "ɽ":129,
  "ʂ":130,
  "ʃ":131,
  "ʈ":132,
  "ʧ":133,
  "ʊ":135,
  "ʋ":136,
  "ʌ":138,
  "ɣ":139,
  "ɤ":140,
  "χ":142,
  "ʎ":143,
  "ʒ":147,
  "ʔ":148,
  "ˈ":156,
  "ˌ":157,
  "ː":158,
  "ʰ":162,
  "ʲ":164,
  "↓":169,
  "→":171,
  "↗":172,
  "↘":173,
  "ᵻ":177
}
)json";

namespace {

constexpr float kSilence = 0.001f;
constexpr std::size_t kKeptBefore = 720;
constexpr std::size_t kKeptAfter = 1440;
constexpr std::size_t kStyleWidth = 256;
constexpr std::size_t kStyleRowBytes = kStyleWidth * sizeof(float);

double samples_to_ms(std::size_t samples) {
  return static_cast<double>(samples) * 1000.0 / kSpeechRate;
}

bool ends_sentence_before(char32_t next) {
  return unicode::is_white_space(next) || next == U'"' || next == U'\u201D';
}

// Byte offsets of every character of the text, and its length at the end.
std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  std::string_view rest = text;
  while (!rest.empty()) {
    offsets.push_back(text.size() - rest.size());
    unicode::pop_front(rest);
  }
  offsets.push_back(text.size());
  return offsets;
}

// The characters of the text, as pop_front() counts them. In valid UTF-8
// (all phonemes) they are the bytes that do not continue a character.
std::size_t char_count(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return unicode::scalar_count(text);
  std::size_t count = 0;
  for (const char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

// Whether the phonemes are one chunk as they are. Nearly every sentence is,
// most in fewer bytes than the limit has characters.
bool is_one_chunk(const Phonemized& chunk) {
  return chunk.words.size() < 2 || chunk.phonemes.size() <= kKokoroChunkChars ||
         char_count(chunk.phonemes) <= kKokoroChunkChars;
}

void split_chunks_into(Phonemized chunk, std::vector<Phonemized>& out) {
  if (is_one_chunk(chunk)) {
    out.push_back(std::move(chunk));
    return;
  }
  const std::size_t m = char_count(chunk.phonemes);
  const auto offsets = char_offsets(chunk.phonemes);
  const std::size_t half = m / 2;
  std::size_t best = 0;
  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  for (std::size_t k = 0; k + 1 < chunk.words.size(); ++k) {
    const std::size_t end = chunk.words[k].end;
    std::size_t d = end > half ? end - half : half - end;
    if (chunk.words[k].text.ends_with(',')) d /= 4;
    if (d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  const std::size_t cut = std::min(chunk.words[best + 1].start, m);
  const std::string_view phonemes = chunk.phonemes;
  Phonemized left{std::string(detail::trim_white_space_end(phonemes.substr(0, offsets[cut]))),
                  {std::make_move_iterator(chunk.words.begin()),
                   std::make_move_iterator(chunk.words.begin() + static_cast<std::ptrdiff_t>(best) + 1)}};
  Phonemized right{std::string(phonemes.substr(offsets[cut])), {}};
  right.words.reserve(chunk.words.size() - best - 1);
  for (std::size_t k = best + 1; k < chunk.words.size(); ++k) {
    WordSpan span = std::move(chunk.words[k]);
    span.start -= std::min(span.start, cut);
    span.end -= std::min(span.end, cut);
    right.words.push_back(std::move(span));
  }
  split_chunks_into(std::move(left), out);
  split_chunks_into(std::move(right), out);
}

// Where the next ".", "!" or "?" is from `from` on, else the text's size.
// Sentences run to a hundred bytes and more: eight bytes are tested at a
// time, a byte equal to a mark showing as a zero byte of the word xor'ed
// with that mark in every byte.
std::size_t next_end_mark(std::string_view text, std::size_t from) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if (has_zero(word ^ (ones * '.')) | has_zero(word ^ (ones * '!')) | has_zero(word ^ (ones * '?'))) break;
  }
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '.' || ch == '!' || ch == '?') return i;
  }
  return text.size();
}

// Calls `each` with every sentence of the valid UTF-8 text, trimmed and not
// empty, its line feeds left in (the phonemizer reads them as spaces).
template <typename Each>
void for_each_sentence(std::string_view text, Each&& each) {
  std::size_t start = 0;
  for (std::size_t i = next_end_mark(text, 0); i < text.size(); i = next_end_mark(text, i + 1)) {
    if (i + 1 == text.size()) break;
    if (!ends_sentence_before(unicode::decode_first(text.substr(i + 1)).scalar)) continue;
    if (const auto sentence = unicode::trim_white_space(text.substr(start, i + 1 - start)); !sentence.empty())
      each(sentence);
    start = i + 1;
  }
  if (const auto sentence = unicode::trim_white_space(text.substr(start)); !sentence.empty()) each(sentence);
}

// Where trim_silence() cuts, without copying the samples.
struct TrimBounds {
  std::size_t from = 0;
  std::size_t to = 0;
  double voice_start_ms = 0;
  double voice_end_ms = 0;
};

TrimBounds trim_bounds(std::span<const float> samples) {
  const auto loud = [](float s) { return std::abs(s) > kSilence; };
  const auto first_it = std::ranges::find_if(samples, loud);
  const bool any = first_it != samples.end();
  const std::size_t first = any ? static_cast<std::size_t>(first_it - samples.begin()) : 0;
  std::size_t last = samples.empty() ? 0 : samples.size() - 1;
  if (any) {
    const auto rlast = std::find_if(samples.rbegin(), samples.rend(), loud);
    last = static_cast<std::size_t>(samples.rend() - rlast) - 1;
  }
  const std::size_t from = first > kKeptBefore ? first - kKeptBefore : 0;
  const std::size_t to = std::max(from, std::min(last + kKeptAfter, samples.size()));
  return {from, to, samples_to_ms(first - from), samples_to_ms(std::max(last, first) - from)};
}

std::unordered_map<char32_t, std::int64_t> parse_token_ids() {
  std::unordered_map<char32_t, std::int64_t> ids;
  auto parsed = json::parse(kKokoroTokenIds);
  if (!parsed || !parsed->is_object()) return ids;
  for (const auto& [key, value] : parsed->as_object()) {
    if (key.empty()) continue;
    std::int64_t id = 0;
    if (value.kind() == json::Kind::Int) {
      id = value.as_int();
    } else if (value.kind() == json::Kind::UInt &&
               value.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      id = static_cast<std::int64_t>(value.as_uint());
    } else {
      continue;
    }
    std::string_view first = key;
    ids[unicode::pop_front(first)] = id;
  }
  return ids;
}

// The largest magnitude, NaN left out (it compares false). Eight running
// maxima, so that the steps do not wait on each other and the compiler
// can use vector instructions.
float peak_of(std::span<const float> samples) {
  const auto larger = [](float a, float peak) { return a > peak ? a : peak; };
  std::array<float, 8> peaks{};
  std::size_t i = 0;
  for (; i + peaks.size() <= samples.size(); i += peaks.size())
    for (std::size_t k = 0; k < peaks.size(); ++k) peaks[k] = larger(std::abs(samples[i + k]), peaks[k]);
  float peak = 0;
  for (; i < samples.size(); ++i) peak = larger(std::abs(samples[i]), peak);
  for (const float p : peaks) peak = larger(p, peak);
  return peak;
}

std::atomic<std::size_t> engine_loads{0};

// The direct table's marks for a character without an id and for one whose
// id does not fit it (the table holds ids from 0 to the int32 limit).
constexpr std::int32_t kNoId = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIdInMap = kNoId + 1;

}  // namespace

int kokoro_session_threads() {
  return static_cast<int>(std::min(usable_cpus(), 8u));
}

Trimmed trim_silence(std::span<const float> samples) {
  const TrimBounds b = trim_bounds(samples);
  return {{samples.begin() + static_cast<std::ptrdiff_t>(b.from),
           samples.begin() + static_cast<std::ptrdiff_t>(b.to)},
          b.voice_start_ms,
          b.voice_end_ms};
}

std::vector<std::string> split_sentences(std::string_view text) {
  // Ill-formed sequences become U+FFFD first, as reading by characters would
  // make them; then the sentences are cut by bytes.
  std::string valid;
  if (!unicode::is_valid_utf8(text)) {
    valid = unicode::to_valid_utf8(text);
    text = valid;
  }
  std::vector<std::string> sentences;
  for_each_sentence(text, [&](std::string_view sentence) {
    std::ranges::replace(sentences.emplace_back(sentence), '\n', ' ');
  });
  return sentences;
}

std::vector<Phonemized> split_phoneme_chunks(const Phonemized& sentence) {
  return split_phoneme_chunks(Phonemized(sentence));
}

std::vector<Phonemized> split_phoneme_chunks(Phonemized&& sentence) {
  std::vector<Phonemized> chunks;
  split_chunks_into(std::move(sentence), chunks);
  return chunks;
}

KokoroEngine::KokoroEngine(std::filesystem::path folder, Lexicon lexicon,
                           std::unordered_map<char32_t, std::int64_t> ids, Session session)
    : folder_(std::move(folder)),
      lexicon_(std::move(lexicon)),
      token_ids_(std::move(ids)),
      direct_ids_(kDirectIds, kNoId),
      session_(std::move(session)) {
  for (const auto& [c, id] : token_ids_)
    if (c < kDirectIds)
      direct_ids_[c] = id >= 0 && id <= std::numeric_limits<std::int32_t>::max()
                           ? static_cast<std::int32_t>(id)
                           : kIdInMap;
}

std::expected<std::shared_ptr<KokoroEngine>, SpeechError> KokoroEngine::load(
    const std::filesystem::path& folder) {
  engine_loads.fetch_add(1, std::memory_order_relaxed);
  auto lexicon = load_lexicon(folder);
  if (!lexicon) return std::unexpected(std::move(lexicon.error()));
  auto ids = parse_token_ids();
  auto env = ort_environment();
  if (!env) return std::unexpected(std::move(env.error()));
  auto session = open_kokoro_session(*env, folder, kokoro_session_threads());
  if (!session)
    return std::unexpected(SpeechError{"loading the voice model", {session.error().with_causes()}});
  return std::make_shared<KokoroEngine>(folder, std::move(*lexicon), std::move(ids), std::move(*session));
}

std::expected<Speech, SpeechError> KokoroEngine::synthesize(std::string_view text, const KokoroVoice& voice,
                                                            float speed, std::stop_token stop) const {
  // The model's durations scale with 1 / speed: anything else reaches its
  // arithmetic as an endless or negative length.
  if (!std::isfinite(speed) || speed <= 0)
    return std::unexpected(SpeechError{"speed must be a positive number"});
  const auto style_path = folder_ / "voices" / (std::string(voice.id) + ".bin");
  // The style file holds a row for every input length; a reading needs only
  // the rows of its chunks' lengths, each read when its chunk runs.
  const auto reading_failed = [&](std::string cause) {
    return std::unexpected(SpeechError{"reading " + style_path.string(), {std::move(cause)}});
  };
  auto style_file = open_regular_file(style_path, Links::NoFollow);
  if (!style_file) return reading_failed(style_file.error().cause_text());
  struct stat style_stat {};
  if (::fstat(style_file->get(), &style_stat) != 0) return reading_failed(os_error_text(errno));
  const auto style_size = static_cast<std::size_t>(style_stat.st_size);
  if (style_size == 0 || style_size % kStyleRowBytes != 0)
    return std::unexpected(SpeechError{style_path.string() + " is not a voice file"});
  const std::size_t last_row = style_size / kStyleRowBytes - 1;
  std::array<float, kStyleWidth> style_row{};
  std::optional<std::size_t> row_read;

  // The text is read first: every chunk's input ids, its words and the
  // pause before it. The model then runs chunk after chunk. The output is
  // made last, once at its final size and levelled as it is filled, so the
  // long runs of silence are written once and never moved. The words go
  // into the result as they are read, while their texts are at hand: each
  // holds the character span of its phonemes until its chunk's samples are
  // known and the span becomes its time.
  struct Chunk {
    std::size_t pause_before = 0;  // silent samples owed before it
    std::size_t ids_from = 0;      // its input in `ids`
    std::size_t ids_count = 0;
    std::size_t chars = 0;       // its phoneme characters
    std::size_t words_from = 0;  // its words in speech.words
    std::size_t words_count = 0;
    std::size_t kept_count = 0;  // its samples kept after trimming, once it has run
  };
  std::vector<Chunk> chunks;
  std::vector<std::int64_t> ids;
  Speech speech;
  // English runs to some six bytes a word with its space and marks; a long
  // text grows the words past the first 65,536 as they come.
  speech.words.reserve(std::min<std::size_t>(text.size() / 5 + 1, std::size_t{1} << 16));
  std::size_t pending = 0;  // silence owed before the next chunk
  // Cut by bytes below: ill-formed sequences become U+FFFD first, as
  // split_sentences() makes them.
  std::string valid;
  if (!unicode::is_valid_utf8(text)) {
    valid = unicode::to_valid_utf8(text);
    text = valid;
  }
  const auto add_chunk = [&](Phonemized& phonemized) {
    Chunk& chunk = chunks.emplace_back();
    chunk.pause_before = std::exchange(pending, kChunkPause);
    chunk.ids_from = ids.size();
    const std::string_view phonemes = phonemized.phonemes;
    // Room for an id a byte and the two pads, written through plain
    // pointers (writes into the vector would make the compiler reload its
    // ends at every character); cut back to the ids written.
    ids.resize(chunk.ids_from + phonemes.size() + 2);
    std::int64_t* out = ids.data() + chunk.ids_from;
    *out++ = 0;
    const std::int32_t* const direct_ids = direct_ids_.data();
    std::size_t chars = 0;
    for (std::size_t i = 0; i < phonemes.size();) {
      ++chars;
      char32_t c = static_cast<unsigned char>(phonemes[i]);
      if (c < 0x80) {
        ++i;
      } else if (c >= 0xC2 && c <= 0xDF && i + 1 < phonemes.size() &&
                 (static_cast<unsigned char>(phonemes[i + 1]) & 0xC0) == 0x80) {
        // Most phoneme characters take two bytes: decoded here, as
        // decode_first() decodes them.
        c = (c & 0x1F) << 6 | (static_cast<unsigned char>(phonemes[i + 1]) & 0x3F);
        i += 2;
      } else {
        const unicode::Decoded d = unicode::decode_first(phonemes.substr(i));
        c = d.scalar;
        i += d.length;
      }
      // Written at once and kept when it is an id (there is room): the
      // common case takes no branch.
      const std::int32_t direct = c < kDirectIds ? direct_ids[c] : kIdInMap;
      *out = direct;
      out += direct >= 0;
      if (direct == kIdInMap) [[unlikely]] {
        if (const auto found = token_ids_.find(c); found != token_ids_.end()) *out++ = found->second;
      }
    }
    *out++ = 0;
    chunk.chars = chars;
    ids.resize(static_cast<std::size_t>(out - ids.data()));
    chunk.ids_count = ids.size() - chunk.ids_from;
    chunk.words_from = speech.words.size();
    chunk.words_count = phonemized.words.size();
    for (auto& word : phonemized.words)
      speech.words.emplace_back(std::move(word.text), static_cast<double>(word.start),
                                static_cast<double>(word.end));
  };
  bool first_paragraph = true;
  // A sentence's phonemes and, the rare time they are longer than a chunk,
  // its chunks; the storage is kept from sentence to sentence.
  Phonemized sentence_phonemes;
  std::vector<Phonemized> pieces;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t next = text.find("\n\n", at);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    const auto paragraph = unicode::trim_white_space(text.substr(at, end - at));
    at = next == std::string_view::npos ? text.size() + 1 : next + 2;
    if (paragraph.empty()) continue;
    if (!first_paragraph) pending += kParagraphPause;
    first_paragraph = false;
    for_each_sentence(paragraph, [&](std::string_view sentence) {
      phonemize(lexicon_, sentence, sentence_phonemes);
      if (is_one_chunk(sentence_phonemes)) {
        if (!sentence_phonemes.phonemes.empty()) add_chunk(sentence_phonemes);
        return;
      }
      pieces.clear();
      split_chunks_into(std::move(sentence_phonemes), pieces);
      for (auto& chunk : pieces)
        if (!chunk.phonemes.empty()) add_chunk(chunk);
    });
  }

  // The runs back to back, as the model's own loop would make them. Each
  // output is trimmed and its words timed while it is fresh in the cache;
  // its kept samples are copied out and the output dropped, so that the
  // next run's output takes the same memory.
  const std::array<float, 1> speed_value{speed};
  static constexpr std::array<const char*, 1> kOutputs{"waveform"};
  std::vector<float> kept_samples;  // every chunk's kept samples, one after the other
  std::size_t length = 0;           // of the output so far, pauses included
  float peak = 0;
  for (Chunk& chunk : chunks) {
    if (stop.stop_requested()) return std::unexpected(SpeechError{"cancelled"});
    const std::span<const std::int64_t> input(ids.data() + chunk.ids_from, chunk.ids_count);
    const std::size_t n = chunk.ids_count - 2;
    const std::size_t row = std::min(n == 0 ? 0 : n - 1, last_row);
    if (row_read != row) {
      const auto got = read_all_at(style_file->get(), style_row.data(), kStyleRowBytes, row * kStyleRowBytes);
      if (got < 0) return reading_failed(os_error_text(errno));
      if (static_cast<std::size_t>(got) != kStyleRowBytes)
        return std::unexpected(SpeechError{style_path.string() + " is not a voice file"});
      row_read = row;
    }
    const std::span<const float> style(style_row);
    const std::array<NamedInput, 3> inputs{
        NamedInput{"input_ids", InputTensor(input, {1, static_cast<std::int64_t>(input.size())})},
        NamedInput{"style", InputTensor(style, {1, static_cast<std::int64_t>(kStyleWidth)})},
        NamedInput{"speed", InputTensor(std::span<const float>(speed_value), {1})}};
    auto ran = [&] {
      const std::lock_guard lock(session_lock_);
      return session_.run(inputs, kOutputs);
    }();
    if (!ran) return std::unexpected(std::move(ran.error()));
    const auto values = ran->floats("waveform");
    if (!values) return std::unexpected(std::move(values.error()));
    const TrimBounds kept = trim_bounds(*values);
    const auto samples = values->subspan(kept.from, kept.to - kept.from);
    length += chunk.pause_before;
    const double offset = samples_to_ms(length);
    const double span = kept.voice_end_ms - kept.voice_start_ms;
    const double c = static_cast<double>(std::max<std::size_t>(chunk.chars, 1));
    for (std::size_t k = chunk.words_from; k < chunk.words_from + chunk.words_count; ++k) {
      WordTime& word = speech.words[k];
      word.start = offset + kept.voice_start_ms + word.start * span / c;
      word.end = offset + kept.voice_start_ms + word.end * span / c;
    }
    peak = std::max(peak, peak_of(samples));
    kept_samples.insert(kept_samples.end(), samples.begin(), samples.end());
    chunk.kept_count = samples.size();
    length += samples.size();
  }
  if (speech.words.empty()) return std::unexpected(SpeechError{"there is nothing to say in the text"});
  // No pause after the last chunk; a trailing paragraph without a chunk
  // leaves the rest of its pause.
  const std::size_t total = length + (pending > kChunkPause ? pending - kChunkPause : 0);
  const float gain = kSpeechPeak / std::max(peak, 0.000001f);
  // Zeroed whole first (one long fill is the fastest), then each chunk's
  // samples levelled into their place.
  speech.samples.resize(total);
  std::size_t to = 0;
  const float* from = kept_samples.data();
  for (const Chunk& chunk : chunks) {
    to += chunk.pause_before;
    std::transform(from, from + chunk.kept_count, speech.samples.begin() + static_cast<std::ptrdiff_t>(to),
                   [gain](float s) { return s * gain; });
    from += chunk.kept_count;
    to += chunk.kept_count;
  }
  return speech;
}

std::expected<std::shared_ptr<KokoroEngine>, SpeechError> cached_kokoro_engine(
    const std::filesystem::path& folder) {
  static std::mutex lock;
  static std::shared_ptr<KokoroEngine> cached;
  const std::lock_guard hold(lock);
  if (cached && cached->folder() == folder) return cached;
  auto loaded = KokoroEngine::load(folder);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  cached = *loaded;
  return cached;
}

std::size_t kokoro_engine_loads() {
  return engine_loads.load(std::memory_order_relaxed);
}

}  // namespace cw::speech
