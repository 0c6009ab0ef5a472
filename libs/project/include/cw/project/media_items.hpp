// The media files (pictures, videos, sounds) that a scene's overlay clips
// show, kept under `cwMedia` in the scene's extras and reached through
// Scene::media / Scene::set_media.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

enum class MediaKind { Video, Image, Audio };

struct MediaItem {
  std::string id{};
  // As stored: relative to the project folder for imported files. Callers
  // that open it confine it to the package first.
  std::string path{};
  MediaKind kind = MediaKind::Video;
  std::optional<double> duration_ms{};
  bool has_audio = false;
  bool alpha = false;
  json::Value origin{};  // any value; null when not given
  json::Object extras{};

  friend bool operator==(const MediaItem&, const MediaItem&) = default;
  static const json::Record<MediaItem>& record();
};

}  // namespace cw::project
