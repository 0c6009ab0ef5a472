// What the overlay and title layers keep across frames: the overlay tracks
// with linked starts resolved, the media items by id, decoded images, one
// decoder per overlay video, title bitmaps and where each was last drawn.
// Owned by one session and used on its thread.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/project/project.hpp"
#include "cw/render/gpu/texture.hpp"
#include "cw/session/video_source.hpp"

namespace cw::session {

struct MediaCache {
  std::vector<project::Track> tracks{};  // text tracks and "overlay" video tracks
  std::unordered_map<std::string, project::MediaItem> media{};
  std::unordered_map<std::string, std::optional<render::TextureRef>> images{};           // none: failed once
  std::unordered_map<std::string, VideoFrameSource> videos{};                            // by clip id
  std::unordered_map<std::string, std::pair<std::string, render::TextureRef>> titles{};  // key, bitmap
  std::unordered_map<std::string, project::Rect> layer_bounds{};                         // output pixels
};

MediaCache new_media_cache(const project::Project& project, std::span<const engine::ClipSegment> segments);
// Refills tracks and media; drops decoders and titles no clip refers to.
void fill_media_cache(MediaCache& cache, const project::Project& project,
                      std::span<const engine::ClipSegment> segments);
// Refills tracks from the first scene's `tracks` as stored (media left as
// they are); drops decoders and titles no clip refers to.
void fill_media_tracks(MediaCache& cache, std::vector<project::Track> tracks,
                       std::span<const engine::ClipSegment> segments);

// A media item's file inside the package: only a relative path without
// "..", ".", empty parts or back-slashes; none otherwise.
std::optional<std::filesystem::path> package_media_path(const std::filesystem::path& project_folder,
                                                        std::string_view stored_path);

}  // namespace cw::session
