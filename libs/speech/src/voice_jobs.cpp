/*
 * Supplies the parts around a voice job: ids and timestamps from the clock, the reference audio
 * joined from recorded takes, and the progress fraction while text is read. The time functions
 * share utc_parts, which splits a time point into calendar fields and nanoseconds.
 * read_voice_takes trims, joins, checks and levels the takes in that order, so its length limits
 * apply to trimmed audio.
 */
#include "cw/speech/voice_jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "cw/media/audio.hpp"

namespace cw::speech {

namespace {

constexpr float kTakeSilence = 0.01f;
constexpr float kLevelPeak = 0.89f;
constexpr float kLeastPeak = 0.000001f;

struct UtcParts {
  std::tm tm{};
  std::int64_t nanos = 0;  // into the second
};

UtcParts utc_parts(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(at.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Integer division rounds towards zero, so times before the epoch need a borrow: -1 ns gives 0 s
  // and -1 ns, which becomes -1 s and 999'999'999 ns.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  UtcParts parts;
  const std::time_t t = static_cast<std::time_t>(secs);
  // Writes into our own struct, where gmtime would use a buffer shared between threads.
  gmtime_r(&t, &parts.tm);
  parts.nanos = frac;
  return parts;
}

// strftime returns 0 when the result does not fit, which gives an empty string; the longest format
// used here needs 19 characters for a four-digit year.
std::string stamp(const std::tm& tm, const char* format) {
  char out[40];
  const std::size_t n = std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

}  // namespace

// The colon is part of the prefix, so "my_voice2" is not an own voice.
bool is_own_voice_id(std::string_view id) {
  return id == "my_voice" || id.starts_with("my_voice:");
}

// Fixed-width fields make the ids sort by time as text. Milliseconds are cut, not rounded:
// 7'900'000 ns ends the id in 007. Two calls within one millisecond give the same id.
std::string utc_timestamp_id(std::chrono::system_clock::time_point at) {
  const UtcParts parts = utc_parts(at);
  return fmt::format("{}{:03}", stamp(parts.tm, "%Y%m%d%H%M%S"), parts.nanos / 1'000'000);
}

std::string new_own_voice_id(std::chrono::system_clock::time_point at) {
  return "my_voice:" + utc_timestamp_id(at);
}

// Uses the shortest of 0, 3, 6 or 9 fraction digits that loses nothing: 500'000'000 ns gives
// ".500", 12'000 ns gives ".000012".
std::string rfc3339_utc(std::chrono::system_clock::time_point at) {
  const UtcParts parts = utc_parts(at);
  std::string fraction;
  if (parts.nanos % 1'000'000'000 == 0)
    fraction = "";
  else if (parts.nanos % 1'000'000 == 0)
    fraction = fmt::format(".{:03}", parts.nanos / 1'000'000);
  else if (parts.nanos % 1'000 == 0)
    fraction = fmt::format(".{:06}", parts.nanos / 1'000);
  else
    fraction = fmt::format(".{:09}", parts.nanos);
  return stamp(parts.tm, "%Y-%m-%dT%H:%M:%S") + fraction + "+00:00";
}

std::expected<std::vector<float>, std::string> read_voice_takes(std::span<const std::filesystem::path> takes,
                                                                bool clean_up, const Progress& job) {
  const auto filter = clean_up ? media::voice_cleanup_filter("noise-reduction", 0) : std::nullopt;
  std::vector<float> joined;
  std::size_t voiced = 0;
  for (const auto& take : takes) {
    // Once enough is joined, later takes are not even decoded.
    if (joined.size() >= kMostTakeSamples) break;
    if (job.cancelled()) return std::unexpected(std::string(kCancelled));
    auto pcm = media::extract_pcm(take, media::Origin::Imported, kSpeechRate, 1,
                                  filter ? std::optional<std::string_view>(*filter) : std::nullopt, job);
    if (!pcm) {
      // A cancel can surface as a failed read, so it is told apart here before blaming the file.
      if (job.cancelled()) return std::unexpected(std::string(kCancelled));
      return std::unexpected(fmt::format("Could not read {}: {}", take.string(), pcm.error().to_string()));
    }
    const auto samples = pcm->samples();
    const auto loud = [](float s) { return std::abs(s) > kTakeSilence; };
    const auto first = std::ranges::find_if(samples, loud);
    if (first == samples.end()) continue;
    // base() of the reverse iterator is one past the last loud sample. With loud samples at 3 and
    // 7 the range is 3 to 8, so 5 are kept, including any quiet stretch between them.
    const auto last = std::ranges::find_if(samples.rbegin(), samples.rend(), loud).base();
    const auto kept = static_cast<std::size_t>(last - first);
    if (kept < kShortestTakeSamples) continue;
    if (!joined.empty()) joined.resize(joined.size() + kTakePauseSamples, 0.0f);
    joined.insert(joined.end(), first, last);
    // Pauses added between takes are not counted, so they cannot help reach the minimum.
    voiced += kept;
  }
  if (voiced < kLeastVoiceSamples)
    return std::unexpected(fmt::format(
        "These recordings have {:.0f} s of voice; at least {:.0f} s are needed (about 20 s sounds best). "
        "Record more, or pick more takes.",
        static_cast<double>(voiced) / kSpeechRate, static_cast<double>(kLeastVoiceSamples) / kSpeechRate));
  if (joined.size() > kMostTakeSamples) joined.resize(kMostTakeSamples);

  float peak = 0;
  for (const float s : joined)
    if (!std::isnan(s)) peak = std::max(peak, std::abs(s));
  const float gain = kLevelPeak / std::max(peak, kLeastPeak);
  for (float& s : joined) s *= gain;
  return joined;
}

// Assumes about 1.5 tokens per character and stops at 0.98, leaving the last step for the chunk's
// real end. With chunk 40, done 60, total 200 and 30 tokens, f is 0.5 and the result is (20 + 60)
// / 200 = 0.4. The total must be above zero.
float reading_fraction(const ReadingShare& share, std::uint64_t tokens) {
  const float f = std::min(static_cast<float>(tokens) / (1.5f * share.chunk), 0.98f);
  return (f * share.chunk + share.done) / share.total;
}

void report_reading_progress(Sender<VoiceJobMsg>& tx, const ReadingShare& share, std::uint64_t tokens) {
  (void)tx.send(VoiceJobMsg{VoiceJobMsg::Stage{1, reading_fraction(share, tokens)}});
}

}  // namespace cw::speech
