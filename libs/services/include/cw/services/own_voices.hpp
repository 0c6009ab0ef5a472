// The user's own voices on this computer and the record of the studio voice
// made from one: <data folder>/my-voice-local/<folder>/ with reference.wav,
// recordings.wav (optional) and voice.json; my-voice-local/my-voice-studio.json.
//
// Threads: plain file work on the caller's thread; nothing is cached, every
// lookup reads the disk again.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/services/voice_catalog.hpp"

namespace cw::services {

// An own voice with the creation time its voice.json gives ("" without one).
struct StoredOwnVoice {
  OwnVoice voice;
  std::string created_at;
};

// <data folder>/my-voice-local/<folder> for "my_voice:<ASCII letters and
// digits>"; none for any other id or without a data folder.
std::optional<std::filesystem::path> own_voice_dir(const std::optional<std::filesystem::path>& data_folder,
                                                   std::string_view id);
// The voice of a folder holding reference.wav; voice.json is optional.
std::optional<StoredOwnVoice> load_own_voice(const std::optional<std::filesystem::path>& data_folder,
                                             std::string_view id);
// Every own voice, the earliest createdAt first (stable for equal ones).
std::vector<StoredOwnVoice> list_stored_own_voices(const std::optional<std::filesystem::path>& data_folder);
// Writes voice.json {name, seconds, createdAt}, replacing it whole; the failure's text.
std::optional<std::string> write_voice_json(const std::optional<std::filesystem::path>& data_folder,
                                            const StoredOwnVoice& voice);
// The same into `folder` (a voice's folder while it is being made).
std::optional<std::string> write_voice_json_in(const std::filesystem::path& folder,
                                               const StoredOwnVoice& voice);

// my-voice-local/my-voice-studio.json; none without a data folder.
std::optional<std::filesystem::path> studio_voice_state_path(
    const std::optional<std::filesystem::path>& data_folder);
// Writes {from, name}; failures are ignored (the record is rewritten on the next make).
void save_studio_voice(const std::optional<std::filesystem::path>& data_folder, const std::string& from,
                       const std::string& name);
// The record's `from`, else none.
std::optional<std::string> load_studio_voice_source(const std::optional<std::filesystem::path>& data_folder);
// The record's `name`, else none.
std::optional<std::string> load_studio_voice_name(const std::optional<std::filesystem::path>& data_folder);

inline constexpr std::string_view kNoOwnVoice =
    "You have not made your voice yet. Make it under Narration → My voice.";
inline constexpr std::string_view kOwnVoiceGone = "That voice is no longer on this computer.";
inline constexpr std::string_view kNoDeviceForStudioVoice =
    "ElevenLabs needs this computer's id, which could not be read";
// The most of a recording a studio voice is made from: 90 s at 24,000 a second.
inline constexpr std::size_t kStudioVoiceSamples = 2'160'000;

}  // namespace cw::services
