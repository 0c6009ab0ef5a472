// The media of a picked file: the chooser, the probe and the copy into the package.
#include <algorithm>

#include "cw/media/probe.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/project/media_import.hpp"
#include "editor/add_at_playhead.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

platform::FileChooserRequest media_chooser_request() {
  platform::FileChooserRequest request;
  request.title = "Add an image or video";
  request.filter = platform::FileFilter{
      "Images and videos",
      {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif", "*.mp4", "*.mov", "*.m4v", "*.webm"},
      {}};
  return request;
}

std::expected<project::MediaItem, std::string> media_item_for_file(const fs::path& project_folder,
                                                                   const fs::path& file) {
  const std::string shown = file.string();
  const auto kind = project::media_kind_for_path(file);
  if (!kind || *kind == project::MediaKind::Audio)
    return std::unexpected(shown + " is not an image or a video");
  std::optional<double> duration_ms;
  bool has_audio = false;
  if (*kind == project::MediaKind::Video) {
    // An absolute path: a name starting with "-" is never read as an option.
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    auto info = media::probe_media(ec ? file : absolute);
    if (!info) return std::unexpected("could not read " + shown + ": " + info.error().to_string());
    std::optional<std::string> text;
    if (info->format && info->format->duration) {
      text = info->format->duration;
    } else {
      for (const auto& s : info->streams)
        if (s.duration) {
          text = s.duration;
          break;
        }
    }
    if (text) {
      if (auto seconds = media::parse_decimal(*text)) duration_ms = *seconds * 1000;
    }
    has_audio = std::ranges::any_of(info->streams,
                                    [](const media::StreamInfo& s) { return s.codec_type == "audio"; });
  }
  auto item = project::import_media_file(project_folder, file, duration_ms, has_audio);
  if (!item) return std::unexpected("could not add " + shown + ": " + project::to_string(item.error()));
  return std::move(*item);
}

}  // namespace cw::studio
