// What the program asks of the cloud voice service: the voice catalogue,
// reading one script, enhancing a take, and removing voices. The voice
// features see only this interface; the program is given one
// implementation, tests their own.
//
// Voice ids and own-voice folders go to the service as data; nothing here
// turns them into paths of the program's.
//
// Threads: the catalogue calls read under the implementation's lock from
// any thread; enhance_voice_over runs on the caller's worker thread and
// talks back only over its channel; the rest block their caller (worker
// threads, except delete_own_voice, which is quick).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"

namespace cw::services {

struct CloudVoice {
  std::string id;
  std::string name;
  std::string description;
  std::optional<std::string> language;
  bool female = false;
  friend bool operator==(const CloudVoice&, const CloudVoice&) = default;
};

struct OwnVoice {
  std::string id;
  std::string name;
  double seconds = 0;  // of recording it was made from
  std::filesystem::path folder{};
  friend bool operator==(const OwnVoice&, const OwnVoice&) = default;
};

struct EnhanceMsg {
  struct Progress {
    std::uint64_t part = 0;
    std::uint64_t parts = 0;
  };
  struct Failed {
    std::string text;  // "cancelled" when the user stopped the job
  };
  struct Done {
    std::string take_file;  // the take's file when the job started
    std::string new_file;
    std::string kind;  // "clean" or the voice id
  };
  std::variant<Progress, Failed, Done> value;
};

// The studio-voice jobs' one message: none on success, else the failure's text.
struct CloudVoiceMsg {
  std::optional<std::string> failure;
};

// The studio version of an own voice: the cloud voice the service made and
// the own voice it was made from.
struct StudioVoice {
  CloudVoice voice;
  std::string own_voice;
  friend bool operator==(const StudioVoice&, const StudioVoice&) = default;
};

struct SpokenNarration {
  std::string file_name;
  double duration_ms = 0;
};

inline constexpr std::string_view kNoVoiceList = "Could not get the list of voices: ";

class VoiceCatalog {
 public:
  virtual ~VoiceCatalog() = default;
  // In catalogue order.
  virtual std::vector<CloudVoice> cloud_voices() const = 0;
  // The catalogue's voice, else the user's cloned cloud voice with that id.
  virtual std::optional<CloudVoice> find_cloud_voice(std::string_view id) const = 0;
  // The user's cloned cloud voice ("el_my_voice"), when there is one.
  virtual std::optional<CloudVoice> my_cloud_voice() const = 0;
  // Writes "narration-<local time>.wav" into the project's voiceovers folder.
  virtual std::expected<SpokenNarration, std::string> speak_narration(
      const std::filesystem::path& project_folder, const std::string& text, const std::string& voice,
      double speed, const std::optional<std::string>& language) = 0;
  // The same with a stop: a reading stopped part-way ends with "cancelled"
  // and leaves no take. A catalogue that cannot end its reading early looks
  // at the stop before it starts and before it keeps the take.
  virtual std::expected<SpokenNarration, std::string> speak_narration(
      const std::filesystem::path& project_folder, const std::string& text, const std::string& voice,
      double speed, const std::optional<std::string>& language, const Progress& job);
  // Enhances `source_file` of the voiceovers folder; ends with one Done or Failed.
  virtual void enhance_voice_over(Sender<EnhanceMsg> tx, std::filesystem::path project_folder,
                                  std::string source_file, std::string take_file,
                                  std::optional<std::string> voice, const Progress& progress) = 0;
  // Deletes the studio voice at the service, then its local state.
  virtual std::optional<std::string> delete_studio_voice() = 0;
  // "Could not delete your voice: {}" on failure.
  virtual std::optional<std::string> delete_own_voice(const std::string& id) = 0;
  // Why the cloud service (its voices, clean-up and re-voicing) cannot be
  // reached in this build, for the screens to say before a click; none when
  // it can.
  [[nodiscard]] virtual std::optional<std::string> unavailable_reason() const { return std::nullopt; }

  // ---- own voices and the studio version. The defaults are a build without
  // own voices: none listed, and every change fails with kNotAvailable.

  // The user's own voices, in a stable order.
  virtual std::vector<OwnVoice> list_own_voices() const { return {}; }
  // "my_voice" is the first own voice; any other id is looked up as it is.
  virtual std::optional<OwnVoice> find_voice(std::string_view id) const;
  // Writes the new name; the failure's text.
  virtual std::optional<std::string> rename_own_voice(const std::string& id, const std::string& name);
  // Starts the refresh of the cloud voice list, at most once a minute.
  virtual void spawn_voice_list_refresh() {}
  // Blocks its (worker) caller until the service's own voice list is in,
  // for a voice the catalogue does not hold yet: at once when one came
  // already, else after the refresh under way or a fetch of its own, each
  // bounded by the service call's limit. The error: kNoVoiceList and the
  // cause, or "cancelled". This default, for a catalogue with no service
  // list, has nothing to wait for.
  virtual std::expected<void, std::string> await_voice_list(const Progress& job);
  virtual std::optional<StudioVoice> load_studio_voice() const { return std::nullopt; }
  // Whether the service's last status reply offers studio voices.
  virtual bool studio_voices_enabled() const { return false; }
  // Blocks its (worker) caller; the studio voice or the failure's text.
  virtual std::expected<StudioVoice, std::string> make_studio_voice(const std::string& own_voice);

  // ---- derived from the calls above

  // For English (none or "en"): the voices tagged "en", then the untagged
  // core voices; for another code the voices tagged with it, or the core
  // voices when none is. Catalogue order throughout.
  [[nodiscard]] std::vector<CloudVoice> voices_for_language(const std::optional<std::string>& code) const;
  // The own voice's name, else "My voice".
  [[nodiscard]] std::string voice_display_name(std::string_view id) const;
};

// A new own voice's name: the text trimmed and cut to 40 characters, or
// "My voice" when nothing is left.
std::string voice_name_from_text(std::string_view text);

struct NarrationLanguage {
  std::string_view code;
  std::string_view name;
  std::string_view preview{};  // the sentence a cloud voice's preview reads
};
// The 14 narration languages, English first.
std::span<const NarrationLanguage> narration_languages();
// The language of exactly that two-letter code; none for anything else.
std::optional<NarrationLanguage> find_narration_language(std::string_view code);

// Keeps the first 40 characters (not bytes) of `text`.
void truncate_to_40_chars(std::string& text);

// Removes a take of the voiceovers folder and its transcript (a take kept
// by a reading that was stopped).
void discard_voice_over(const std::filesystem::path& project_folder, const std::string& file_name);

// The stand-in of a build without the cloud service: an empty catalogue and
// "not available in this build yet" for every call.
std::shared_ptr<VoiceCatalog> unavailable_voice_catalog();
inline constexpr std::string_view kNotAvailable = "not available in this build yet";

}  // namespace cw::services
