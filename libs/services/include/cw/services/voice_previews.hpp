// The voice preview cache: "voice-previews" in the per-user folder holds
// short clips (raw mono 16-bit little-endian PCM at 24,000 a second, no
// header) and "voice-catalog.json", the last voice list the backend sent.
//
// Threads: plain file work on the caller's thread; nothing locks the clips.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/core/files.hpp"

namespace cw::services {

// <data folder>/voice-previews; none without a data folder.
std::optional<std::filesystem::path> voice_previews_folder(
    const std::optional<std::filesystem::path>& data_folder);
// <data folder>/voice-previews/voice-catalog.json; creates nothing.
std::optional<std::filesystem::path> voice_catalog_path(
    const std::optional<std::filesystem::path>& data_folder);

// Each sample limited to [-1, 1], times 32767, toward zero.
std::string pcm16_bytes(std::span<const float> samples);
// Writes the clip (its folder made when missing), replacing the file whole.
FileResult<void> write_pcm16_file(const std::filesystem::path& path, std::span<const float> samples);

// "<voice>-<speed×100>.pcm", or "<voice>-<code>-<speed×100>.pcm" for a
// narration language other than English; none for an id that is not a
// cloud voice's (ids become file names).
std::optional<std::string> cloud_preview_clip_name(std::string_view voice, double speed,
                                                   const std::optional<std::string>& language);
// "<id with ':' as '_'>-<the creation time's ASCII letters and digits>.pcm";
// none for an id of other characters than letters, digits, "_", "-" and ":".
std::optional<std::string> own_voice_preview_name(std::string_view id, std::string_view created_at);

// Removes the voice's clips: the names that begin with its id (":" as "_") and "-".
void clear_voice_previews(const std::optional<std::filesystem::path>& data_folder, std::string_view voice);

}  // namespace cw::services
