// The voice jobs' steps that are not the speech side's own: what the cloud
// voice service and the own-voice files do for them, as plain function
// objects the program fills when it makes the speech side (tests fill them
// with their own). An empty entry answers kNotAvailable (or "nothing there"
// for the lookups), so a program without the cloud side still runs.
//
// Also the parts of the my-voice job that stand alone: reading the takes
// into one levelled recording, the voice's id and creation time, and the
// reading progress it reports.
//
// Threads: the entries are called on the jobs' threads, several at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::speech {

// An own voice as the jobs see it (voice.json's fields and the id).
struct JobOwnVoice {
  std::string id;
  std::string name;
  std::string created_at;  // RFC 3339
  double seconds = 0;
  friend bool operator==(const JobOwnVoice&, const JobOwnVoice&) = default;
};

// A take written into the project's voiceovers folder.
struct SpokenTake {
  std::string file_name;
  double duration_ms = 0;
};

struct VoiceJobServices {
  // Reads the text with the voice's engine and writes it as a new take
  // with its transcript; the error's text is the job's, unchanged.
  std::function<std::expected<SpokenTake, std::string>(
      const std::filesystem::path& project_folder, const std::string& text, const std::string& voice,
      double speed, const std::optional<std::string>& language, const Progress& job)>
      speak_narration;
  // Whether the id is one of the cloud voices (the user's studio voice too).
  std::function<bool(std::string_view voice)> is_cloud_voice;
  // A cloud voice's preview sentence for the language, from its cached clip
  // or read by the service.
  std::function<std::expected<Speech, std::string>(const std::string& voice, double speed,
                                                   const std::optional<std::string>& language,
                                                   const Progress& job)>
      read_voice_preview;
  // The own voice with that id ("my_voice": the first one).
  std::function<std::optional<JobOwnVoice>(std::string_view id)> find_voice;
  // The folder of "my_voice:<letters and digits>"; none for any other id.
  std::function<std::optional<std::filesystem::path>(std::string_view id)> own_voice_dir;
  // The voice's reference.wav, mono at 24,000 a second.
  std::function<std::expected<std::vector<float>, std::string>(const std::string& id, const Progress& job)>
      own_voice_reference;
  // Where the own voice's preview clip is cached.
  std::function<std::optional<std::filesystem::path>(const JobOwnVoice&)> own_voice_preview_path;
  // Removes the voice's cached preview clips.
  std::function<void(std::string_view id)> clear_voice_previews;
  // Writes a clip as raw 16-bit PCM; a failure only loses the cache.
  std::function<void(const std::filesystem::path&, std::span<const float>)> write_pcm16_file;
  // A cached clip's bytes as speech, its peak at 0.89.
  std::function<std::expected<Speech, std::string>(std::string_view pcm)> decode_cloud_speech;
  // Writes voice.json {name, seconds, createdAt} into `folder`; the failure's text.
  std::function<std::optional<std::string>(const std::filesystem::path& folder, const JobOwnVoice&)>
      write_voice_json;
};

// "my_voice" alone, or "my_voice:" and anything.
bool is_own_voice_id(std::string_view id);

// The UTC time as "%Y%m%d%H%M%S" and three digits of milliseconds (17 digits).
std::string utc_timestamp_id(std::chrono::system_clock::time_point at);
// "my_voice:" and utc_timestamp_id(at).
std::string new_own_voice_id(std::chrono::system_clock::time_point at);
// RFC 3339 in UTC with "+00:00", the second's fraction in 0, 3, 6 or 9 digits.
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

// The takes' voice as one recording: each take decoded at 24,000 a second
// mono (through the noise filter when `clean_up`), its quiet ends cut
// (samples at or below 0.01), takes under 1 s dropped, the rest joined
// with 0.3 s pauses; no take is read once 90 s are joined, and the join is
// cut to 90 s. At least 10 s of voice (pauses not counted) are needed. The
// peak is brought to 0.89. The error is the text the form shows
// ("cancelled" once `job` stops).
std::expected<std::vector<float>, std::string> read_voice_takes(std::span<const std::filesystem::path> takes,
                                                                bool clean_up, const Progress& job = {});

inline constexpr std::size_t kMostTakeSamples = 2'160'000;   // 90 s
inline constexpr std::size_t kLeastVoiceSamples = 240'000;   // 10 s
inline constexpr std::size_t kShortestTakeSamples = 24'000;  // 1 s
inline constexpr std::size_t kTakePauseSamples = 7'200;      // 0.3 s
inline constexpr std::size_t kReferenceSamples = 360'000;    // 15 s
inline constexpr std::uint64_t kVoiceCloneSetBytes = 724'919'508;

// Where a reading with the cloned voice stands: the characters of the chunk
// being read, of the chunks read before it, and of all of them.
struct ReadingShare {
  float chunk = 0;
  float done = 0;
  float total = 0;
};
// Sends Stage{1, fraction} for `tokens` speech tokens of the current chunk:
// about 1.5 tokens a character are expected, and a chunk counts for at most
// 98 % of its share until its reading ends. A failed send is ignored.
void report_reading_progress(Sender<VoiceJobMsg>& tx, const ReadingShare& share, std::uint64_t tokens);
// The fraction it sends.
float reading_fraction(const ReadingShare& share, std::uint64_t tokens);

// The sentences the voice jobs' texts end with when something is missing.
inline constexpr std::string_view kNoOwnVoiceYet =
    "You have not made your voice yet. Make it under Narration → My voice.";
inline constexpr std::string_view kUnknownVoice = "unknown voice";
inline constexpr std::string_view kCancelled = "cancelled";

}  // namespace cw::speech
