#include "cw/speech/kokoro.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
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

void split_chunks_into(Phonemized chunk, std::vector<Phonemized>& out) {
  const auto offsets = char_offsets(chunk.phonemes);
  const std::size_t m = offsets.size() - 1;
  if (m <= kKokoroChunkChars || chunk.words.size() < 2) {
    out.push_back(std::move(chunk));
    return;
  }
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
                  {chunk.words.begin(), chunk.words.begin() + static_cast<std::ptrdiff_t>(best) + 1}};
  Phonemized right{std::string(phonemes.substr(offsets[cut])), {}};
  for (std::size_t k = best + 1; k < chunk.words.size(); ++k) {
    WordSpan span = std::move(chunk.words[k]);
    span.start -= std::min(span.start, cut);
    span.end -= std::min(span.end, cut);
    right.words.push_back(std::move(span));
  }
  split_chunks_into(std::move(left), out);
  split_chunks_into(std::move(right), out);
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

// The largest magnitude, NaN left out (it compares false).
float peak_of(std::span<const float> samples) {
  float peak = 0;
  for (const float s : samples) {
    const float a = std::abs(s);
    peak = a > peak ? a : peak;
  }
  return peak;
}

int intra_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 4 : static_cast<int>(std::min(cores, 8u));
}

std::atomic<std::size_t> engine_loads{0};

}  // namespace

Trimmed trim_silence(std::span<const float> samples) {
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
  return {{samples.begin() + static_cast<std::ptrdiff_t>(from),
           samples.begin() + static_cast<std::ptrdiff_t>(to)},
          samples_to_ms(first - from),
          samples_to_ms(std::max(last, first) - from)};
}

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> sentences;
  std::string current;
  auto finish = [&] {
    const auto trimmed = unicode::trim_white_space(current);
    if (!trimmed.empty()) sentences.emplace_back(trimmed);
    current.clear();
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const char32_t c = unicode::pop_front(rest);
    unicode::append_utf8(current, c == U'\n' ? U' ' : c);
    if (c != U'.' && c != U'!' && c != U'?') continue;
    if (rest.empty()) break;
    std::string_view peek = rest;
    if (ends_sentence_before(unicode::pop_front(peek))) finish();
  }
  finish();
  return sentences;
}

std::vector<Phonemized> split_phoneme_chunks(const Phonemized& sentence) {
  std::vector<Phonemized> chunks;
  split_chunks_into(sentence, chunks);
  return chunks;
}

KokoroEngine::KokoroEngine(std::filesystem::path folder, Lexicon lexicon,
                           std::unordered_map<char32_t, std::int64_t> ids, Session session)
    : folder_(std::move(folder)),
      lexicon_(std::move(lexicon)),
      token_ids_(std::move(ids)),
      session_(std::move(session)) {}

std::expected<std::shared_ptr<KokoroEngine>, SpeechError> KokoroEngine::load(
    const std::filesystem::path& folder) {
  engine_loads.fetch_add(1, std::memory_order_relaxed);
  auto lexicon = load_lexicon(folder);
  if (!lexicon) return std::unexpected(std::move(lexicon.error()));
  auto ids = parse_token_ids();
  auto env = ort_environment();
  if (!env) return std::unexpected(std::move(env.error()));
  auto session = open_kokoro_session(*env, folder, intra_threads());
  if (!session)
    return std::unexpected(SpeechError{"loading the voice model", {session.error().with_causes()}});
  return std::make_shared<KokoroEngine>(folder, std::move(*lexicon), std::move(ids), std::move(*session));
}

std::expected<Speech, SpeechError> KokoroEngine::synthesize(std::string_view text, const KokoroVoice& voice,
                                                            float speed) const {
  // The model's durations scale with 1 / speed: anything else reaches its
  // arithmetic as an endless or negative length.
  if (!std::isfinite(speed) || speed <= 0)
    return std::unexpected(SpeechError{"speed must be a positive number"});
  const auto style_path = folder_ / "voices" / (std::string(voice.id) + ".bin");
  auto style_bytes = read_file(style_path, Links::NoFollow);
  if (!style_bytes)
    return std::unexpected(SpeechError{"reading " + style_path.string(), {style_bytes.error().cause_text()}});
  if (style_bytes->empty() || style_bytes->size() % kStyleRowBytes != 0)
    return std::unexpected(SpeechError{style_path.string() + " is not a voice file"});
  std::vector<float> styles(style_bytes->size() / sizeof(float));
  std::memcpy(styles.data(), style_bytes->data(), style_bytes->size());
  const std::size_t last_row = styles.size() / kStyleWidth - 1;

  // The reading is laid out first: the trimmed chunks side by side in one
  // small buffer, and where each goes among the pauses. The output is then
  // made once at its final size and levelled as it is filled, so the long
  // runs of silence are written once and never moved.
  struct Placed {
    std::size_t pause_before = 0;  // silent samples before the chunk
    std::size_t from = 0;          // its samples in `voiced`
    std::size_t count = 0;
  };
  std::vector<Placed> placed;
  std::vector<float> voiced;
  std::size_t length = 0;   // of the output so far, pauses included
  std::size_t pending = 0;  // silence owed before the next chunk
  float peak = 0;
  Speech speech;
  bool first_paragraph = true;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t next = text.find("\n\n", at);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    const auto paragraph = unicode::trim_white_space(text.substr(at, end - at));
    at = next == std::string_view::npos ? text.size() + 1 : next + 2;
    if (paragraph.empty()) continue;
    if (!first_paragraph) {
      pending += kParagraphPause;
      length += kParagraphPause;
    }
    first_paragraph = false;
    for (const auto& sentence : split_sentences(paragraph)) {
      for (const auto& chunk : split_phoneme_chunks(phonemize(lexicon_, sentence))) {
        if (chunk.phonemes.empty()) continue;
        std::vector<std::int64_t> ids{0};
        std::size_t chars = 0;
        std::string_view rest = chunk.phonemes;
        while (!rest.empty()) {
          ++chars;
          if (auto found = token_ids_.find(unicode::pop_front(rest)); found != token_ids_.end())
            ids.push_back(found->second);
        }
        ids.push_back(0);
        const std::size_t n = ids.size() - 2;
        const std::size_t row = std::min(n == 0 ? 0 : n - 1, last_row);
        const std::span<const float> style(styles.data() + row * kStyleWidth, kStyleWidth);
        const std::array<float, 1> speed_value{speed};
        const std::array<NamedInput, 3> inputs{
            NamedInput{"input_ids", InputTensor(std::span<const std::int64_t>(ids),
                                                {1, static_cast<std::int64_t>(ids.size())})},
            NamedInput{"style", InputTensor(style, {1, static_cast<std::int64_t>(kStyleWidth)})},
            NamedInput{"speed", InputTensor(std::span<const float>(speed_value), {1})}};
        static constexpr std::array<const char*, 1> kOutputs{"waveform"};
        std::optional<Outputs> outputs;
        {
          const std::lock_guard lock(session_lock_);
          auto ran = session_.run(inputs, kOutputs);
          if (!ran) return std::unexpected(std::move(ran.error()));
          outputs.emplace(std::move(*ran));
        }
        auto values = outputs->floats("waveform");
        if (!values) return std::unexpected(std::move(values.error()));
        const auto kept = trim_silence(*values);
        const double offset = samples_to_ms(length);
        const double span = kept.voice_end_ms - kept.voice_start_ms;
        const double c = static_cast<double>(std::max<std::size_t>(chars, 1));
        for (const auto& word : chunk.words) {
          speech.words.push_back({word.text,
                                  offset + kept.voice_start_ms + static_cast<double>(word.start) * span / c,
                                  offset + kept.voice_start_ms + static_cast<double>(word.end) * span / c});
        }
        peak = std::max(peak, peak_of(kept.samples));
        placed.push_back({pending, voiced.size(), kept.samples.size()});
        voiced.insert(voiced.end(), kept.samples.begin(), kept.samples.end());
        length += kept.samples.size() + kChunkPause;
        pending = kChunkPause;
      }
    }
  }
  if (speech.words.empty()) return std::unexpected(SpeechError{"there is nothing to say in the text"});
  // No pause after the last chunk (a trailing paragraph without a chunk
  // leaves the rest of its pause).
  const std::size_t total = length - std::min(length, kChunkPause);
  const float gain = kSpeechPeak / std::max(peak, 0.000001f);
  speech.samples.resize(total);
  std::size_t to = 0;
  for (const auto& p : placed) {
    to += p.pause_before;
    const auto from = voiced.begin() + static_cast<std::ptrdiff_t>(p.from);
    std::transform(from, from + static_cast<std::ptrdiff_t>(p.count),
                   speech.samples.begin() + static_cast<std::ptrdiff_t>(to),
                   [gain](float s) { return s * gain; });
    to += p.count;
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
