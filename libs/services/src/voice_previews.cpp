/*
 * Builds the paths, names and bytes of the preview clips kept in the voice-previews folder, and
 * deletes one voice's clips again. Without a data folder the path functions give nullopt and
 * clearing does nothing. The names of own-voice clips and the clearing go through the same prefix,
 * the id with its colons made underscores and a '-' after it, so that clearing finds what naming
 * made.
 */
#include "cw/services/voice_previews.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/services/cloud_voices.hpp"
#include "cw/services/voice_catalog.hpp"

namespace cw::services {

namespace fs = std::filesystem;

namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string clip_prefix(std::string_view voice) {
  std::string prefix(voice);
  std::ranges::replace(prefix, ':', '_');
  // The closing '-' ends the id: clearing my_voice leaves my_voice2-100.pcm alone.
  return prefix + "-";
}

}  // namespace

std::optional<fs::path> voice_previews_folder(const std::optional<fs::path>& data_folder) {
  if (!data_folder) return std::nullopt;
  return *data_folder / "voice-previews";
}

std::optional<fs::path> voice_catalog_path(const std::optional<fs::path>& data_folder) {
  auto folder = voice_previews_folder(data_folder);
  if (!folder) return std::nullopt;
  return *folder / "voice-catalog.json";
}

std::string pcm16_bytes(std::span<const float> samples) {
  std::string out(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // NaN has to go first: std::clamp would pass it on, and turning it into an integer is
    // undefined.
    const float s = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
    // The cast drops the fraction, so 0.5 gives 16383; -1.0 gives -32767.
    const auto v = static_cast<std::int16_t>(std::clamp(s * 32767.0f, -32768.0f, 32767.0f));
    const auto u = static_cast<std::uint16_t>(v);
    // The low byte goes first whatever the host's byte order: 16383, or 0x3FFF, is stored as FF
    // 3F.
    out[2 * i] = static_cast<char>(u & 0xFF);
    out[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return out;
}

FileResult<void> write_pcm16_file(const fs::path& path, std::span<const float> samples) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a failure shows as the write's
  return write_file_atomic(path, pcm16_bytes(samples));
}

std::optional<std::string> cloud_preview_clip_name(std::string_view voice, double speed,
                                                   const std::optional<std::string>& language) {
  if (!valid_cloud_voice_id(voice)) return std::nullopt;
  const double percent = std::nearbyint(speed * 100);  // ties to even in the default rounding mode
  const std::string p = fmt::format("{:.0f}", percent);
  const auto found = language ? find_narration_language(*language) : std::nullopt;
  // English, an unknown language and none share the short name, as in el_eric-125.pcm for speed
  // 1.25.
  if (found && found->code != "en") return fmt::format("{}-{}-{}.pcm", voice, found->code, p);
  return fmt::format("{}-{}.pcm", voice, p);
}

std::optional<std::string> own_voice_preview_name(std::string_view id, std::string_view created_at) {
  if (id.empty() ||
      !std::ranges::all_of(id, [](char c) { return ascii_alnum(c) || c == '_' || c == '-' || c == ':'; }))
    return std::nullopt;
  std::string time;
  // Separators are dropped: 2024-01-01T12:00 becomes 20240101T1200.
  std::ranges::copy_if(created_at, std::back_inserter(time), ascii_alnum);
  return clip_prefix(id) + time + ".pcm";
}

void clear_voice_previews(const std::optional<fs::path>& data_folder, std::string_view voice) {
  const auto folder = voice_previews_folder(data_folder);
  if (!folder) return;
  auto entries = list_folder(*folder, Links::NoFollow);
  if (!entries) return;
  const std::string prefix = clip_prefix(voice);
  for (const auto& e : *entries) {
    if (!e.name.starts_with(prefix)) continue;
    std::error_code ec;
    fs::remove(*folder / e.name, ec);  // a link is removed as a link
  }
}

}  // namespace cw::services
