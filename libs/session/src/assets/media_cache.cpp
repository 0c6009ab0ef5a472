/*
 * Builds and refreshes a MediaCache from the project's first scene. Media items are replaced as a
 * whole; then the text and overlay video tracks are taken over, with linked clips moved to their
 * place in the output. Decoders and titles survive a refresh as long as their clip does. Apart
 * from that, stored media paths are turned into paths under the project folder.
 */
#include "cw/session/media_cache.hpp"

#include <unordered_set>

namespace cw::session {

std::optional<std::filesystem::path> package_media_path(const std::filesystem::path& project_folder,
                                                        std::string_view stored_path) {
  if (stored_path.empty() || stored_path.front() == '/' || stored_path.find('\\') != std::string_view::npos ||
      stored_path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path out = project_folder;
  std::size_t start = 0;
  // The bound includes the end so that "a/" yields an empty last part and is refused. For "a/b",
  // start ends at 4, past the size of 3.
  while (start <= stored_path.size()) {
    std::size_t end = stored_path.find('/', start);
    if (end == std::string_view::npos) end = stored_path.size();
    std::string_view part = stored_path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out /= std::string(part);
    start = end + 1;
  }
  return out;
}

void fill_media_tracks(MediaCache& cache, std::vector<project::Track> scene_tracks,
                       std::span<const engine::ClipSegment> segments) {
  std::vector<project::Track> tracks;
  for (auto& track : scene_tracks) {
    bool overlay_video = track.kind == project::TrackKind::Video && track.role == "overlay";
    if (track.kind != project::TrackKind::Text && !overlay_video) continue;
    tracks.push_back(std::move(track));
  }
  for (auto& track : tracks)
    for (auto& clip : track.clips) {
      if (!clip.link) continue;
      // A segment with source 1000 to 3000, scale 0.5 and timeline start 200 puts source time 2000
      // at 1000 * 0.5 + 200 = 700. The end is exclusive, so a time on a border belongs to the
      // segment starting there. A clip that no segment holds keeps its start.
      double s = clip.link->source_ms;
      for (const auto& seg : segments)
        if (seg.source_start_ms <= s && s < seg.source_end_ms) {
          clip.output_start_ms = (s - seg.source_start_ms) * seg.time_scale + seg.timeline_start_ms;
          break;
        }
    }
  cache.tracks = std::move(tracks);

  std::unordered_set<std::string> clip_ids;
  for (const auto& track : cache.tracks)
    for (const auto& clip : track.clips) clip_ids.insert(clip.id);
  // One decoder per clip: two clips of one video each keep their own picture.
  std::erase_if(cache.videos, [&](const auto& entry) { return !clip_ids.contains(entry.first); });
  std::erase_if(cache.titles, [&](const auto& entry) { return !clip_ids.contains(entry.first); });
}

void fill_media_cache(MediaCache& cache, const project::Project& project,
                      std::span<const engine::ClipSegment> segments) {
  // A project without scenes leaves the cache untouched.
  if (project.scenes.empty()) return;
  const project::Scene& scene = project.scenes.front();
  cache.media.clear();
  for (auto& item : scene.media()) cache.media.insert_or_assign(item.id, std::move(item));
  fill_media_tracks(cache, scene.tracks(), segments);
}

MediaCache new_media_cache(const project::Project& project, std::span<const engine::ClipSegment> segments) {
  MediaCache cache;
  fill_media_cache(cache, project, segments);
  return cache;
}

}  // namespace cw::session
