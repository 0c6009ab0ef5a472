// The cloud voices: the catalogue (a built-in list the backend's list
// replaces whole, plus the user's cloned voice "el_my_voice"), and the
// reading of one text by the service, with its character timings made into
// word timings.
//
//   CloudVoiceList voices;                       // the built-in list
//   fetch_cloud_voices(voices, settings, cache_file, job);
//   auto speech = read_with_cloud_voice(settings, device, "Hi", "el_eric", 1.0, "en", {}, job);
//
// Threads: CloudVoiceList may be read and replaced from any thread; readers
// hold its lock only to copy a reference. The fetch and the reading block
// their (worker) caller.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/settings.hpp"
#include "cw/services/voice_catalog.hpp"

namespace cw::services {

inline constexpr std::string_view kMyCloudVoiceId = "el_my_voice";
inline constexpr std::string_view kNoCloudAudio = "ElevenLabs returned no audio";

// The eight multilingual voices every accepted list holds.
std::span<const std::string_view> core_cloud_voice_ids();
// The list the program starts with (59 voices).
std::vector<CloudVoice> built_in_cloud_voices();
// Whether `id` may name a cloud voice: "el_" and then ASCII letters, digits,
// "_" and "-" (ids become preview file names).
bool valid_cloud_voice_id(std::string_view id);

class CloudVoiceList {
 public:
  using List = std::shared_ptr<const std::vector<CloudVoice>>;
  CloudVoiceList();

  [[nodiscard]] List voices() const;
  // The list's voice, else the cloned voice with that id.
  [[nodiscard]] std::optional<CloudVoice> find(std::string_view id) const;
  [[nodiscard]] std::optional<CloudVoice> mine() const;
  // Sets, renames (same name: no change) or clears the cloned voice.
  void set_mine(const std::optional<std::string>& name);
  // Takes a voice list reply ({"voices": [...]}) when it holds the core voices.
  bool set_voices(const json::Value& reply);

 private:
  mutable std::shared_mutex list_lock_;
  List list_;
  mutable std::shared_mutex mine_lock_;
  std::shared_ptr<const CloudVoice> mine_;
};

// Asks the backend for its list; an accepted one replaces `voices` and is
// written to `catalog_file` (when given) as received. A failure is logged
// and given: the backend call's text, or kVoiceListLacksCore.
inline constexpr std::string_view kVoiceListLacksCore = "the list lacks the core voices";
std::expected<void, std::string> fetch_cloud_voices(CloudVoiceList& voices, const ServiceSettings& settings,
                                                    const std::optional<std::filesystem::path>& catalog_file,
                                                    const Progress& job = {});

// Character timings of a reading; only the first min(sizes) entries count.
struct Alignment {
  std::vector<std::string> characters;
  std::vector<double> starts;  // seconds
  std::vector<double> ends;
  friend bool operator==(const Alignment&, const Alignment&) = default;
};
Alignment deserialize_alignment(const json::Value& value);

struct SpokenWord {
  std::string text;
  double start_ms = 0;
  double end_ms = 0;
  friend bool operator==(const SpokenWord&, const SpokenWord&) = default;
};
// Words from characters: white space ends a word, each CJK character is a
// word of its own, CJK punctuation joins the word before it.
std::vector<SpokenWord> alignment_words(const Alignment& alignment);

// Mono samples at 24,000 a second with word timings.
struct CloudSpeech {
  std::vector<float> samples;
  std::vector<SpokenWord> words;
};
// Raw 16-bit little-endian PCM, its peak brought to 0.89.
std::expected<CloudSpeech, std::string> decode_cloud_speech(std::string_view pcm, const Alignment& alignment);

// Standard padded base64 (RFC 4648); the error names the fault.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// What a reading of the studio voice needs of the studio-voice side: forget
// it (the service no longer knows it), the own voice it was made from, and
// making it again from that one. Empty members: nothing to forget, no source.
struct StudioVoiceHooks {
  std::function<void()> forget;
  std::function<std::optional<std::string>()> source;
  std::function<std::optional<std::string>(const std::string& own_voice)> remake;  // the failure's text
};

inline constexpr std::string_view kNoDeviceForCloudVoices =
    "ElevenLabs voices need this computer's id, which could not be read";
inline constexpr std::string_view kStudioVoicePutAway =
    "Your studio voice was put away after a while unused, and the voice it was made from is not on this "
    "computer. Make it again under Narration → My voice.";

// Posts `body` to `function`; for the studio voice (`studio_voice`) a 404
// forgets it and a 409 makes it again once and posts the body once more.
std::expected<json::Value, std::string> call_with_studio_voice(
    const ServiceSettings& settings, BackendFunction function, const json::Value& body,
    std::chrono::seconds limit, bool studio_voice, const StudioVoiceHooks& studio, const Progress& job);

// Reads `text` with the cloud voice `voice` ("el_my_voice" is the studio
// voice, remade once when the service has put it away).
std::expected<CloudSpeech, std::string> read_with_cloud_voice(
    const ServiceSettings& settings, const std::optional<std::string>& device, const std::string& text,
    const std::string& voice, double speed, const std::optional<std::string>& language,
    const StudioVoiceHooks& studio, const Progress& job = {});

}  // namespace cw::services
