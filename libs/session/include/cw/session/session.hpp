// An open project package, ready to be drawn on one GPU device: the
// document, the recording's sources and input log, the timeline, and the
// state frame composition carries from one frame to the next.
//
// A session is made by open_project_package() and owned by one thread at a
// time (the editor's UI thread, or an export, share or preview job thread):
// composing, refreshing and dropping it happen there, on the thread where
// its device is current. Dropping it stops its decoders and releases its
// textures and its references to the device and queue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/engine/motion.hpp"
#include "cw/engine/shortcuts.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/texture.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/backdrop.hpp"
#include "cw/session/canvas.hpp"
#include "cw/session/layers.hpp"
#include "cw/session/media_cache.hpp"
#include "cw/session/sources.hpp"
#include "cw/session/video_source.hpp"

namespace cw::session {

// A recorded cursor image with its hot spot and size in standard units.
struct CursorSprite {
  render::TextureRef texture;
  project::Point hot_spot{};
  project::Size size{};
};

struct ScreenRect {
  bool drawn = false;
  project::Rect rect{};  // output pixels
};

struct ProjectSession {
  project::ProjectPackage package{};
  RecordingSources sources{};
  engine::Timeline timeline{};  // of the first scene's slices
  engine::InputLog input_log{};
  VideoFrameSource screen{};
  std::optional<VideoFrameSource> camera{};
  CanvasLayout canvas{};
  engine::ZoomTrack zoom_track{};
  engine::CursorMotion cursor_motion{};
  std::array<engine::SpringValue, 4> camera_springs{};  // x, y, width, height
  bool camera_springs_set = false;
  ShortcutLabels shortcut_labels{};
  Captions captions{};
  FaceTracker face_tracker{};  // made at opening, kept by refresh
  MediaCache media_cache{};
  AssetRoots asset_roots{};
  std::unordered_map<std::string, CursorSprite> cursor_sprites{};  // the recording's, by cursor id
  // Drawn cursor sets' sprites by (set, kind); none: the set has no drawing.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const CursorSprite>> cursor_set_sprites{};
  std::optional<BackdropCache> backdrop_cache{};
  std::optional<std::pair<std::string, render::LutRef>> lut_cache{};

  // Composition's memory of the previous frame.
  std::optional<double> last_composed_ms{};
  std::optional<std::size_t> last_canvas_entry{};
  ScreenRect last_screen_rect{};
  // Empty, or what the last composed frame left out by the limits of one
  // frame (max_mask_layers_per_frame, max_overlay_clips_per_frame), for the
  // editor's status: "too much at once: drawing 256 of 100000 masks".
  std::string frame_limit_notice{};
  // Set by the editor's preview to the speed of the clip under the playhead.
  double playback_speed_hint = 1;
  // Set by the editor's preview: the overlay clip it has selected while
  // paused, drawn whole rather than part-way through its entrance or exit.
  std::optional<std::string> clip_at_rest{};
  std::optional<std::uint32_t> decode_width_limit{};
  // Set by the export to its frame rate: the recording's pictures are read
  // at the rate its frames are drawn (a 30 fps export decodes and pipes no
  // picture twice). None: 60 a second, the preview's.
  std::optional<double> decode_rate{};

  render::gpu::DeviceHandle device{};
  render::gpu::QueueHandle queue{};
  std::uint64_t revision = 0;  // grows by one at every refresh

  [[nodiscard]] const project::Project& project() const { return package.project; }
  [[nodiscard]] const std::filesystem::path& folder() const { return package.folder; }
  [[nodiscard]] const project::Scene& scene() const { return package.project.scenes.front(); }
  [[nodiscard]] std::span<const engine::ClipSegment> segments() const { return timeline.segments(); }

  // Re-derives what depends on the document after an edit (timeline,
  // canvas, zoom track, camera springs, shortcut labels, media cache) and
  // raises the revision; the next frame snaps every animation.
  void refresh();
  // After an edit of the first scene's overlay tracks alone, stored as
  // `tracks` (a drag frame, typing, a slider): the media cache's tracks from
  // them and a new revision, as refresh() would give; nothing else it
  // derives reads the tracks, so it stays.
  void refresh_tracks(std::vector<project::Track> tracks);
  // Points the session at its renamed folder and derives the sources again;
  // on failure the error is returned and the old sources and decoders stay.
  Result<void> set_folder(const std::filesystem::path& folder);
};

// What a caller that draws frames without the editor may tell the opening.
struct OpenOptions {
  // The screen file as its maker knows it, as for recording_sources.
  const KnownScreen* known_screen = nullptr;
  // The face tracker looks at camera frames only; the editor's camera panel
  // offers it for every project, so it is loaded for every session unless
  // this is false and the recording has no camera.
  bool face_detector_without_camera = true;
};

// Errors: the loader's ("not a project package: …"), "locating the screen
// recording" over the sources' error, "project has no scenes", a refused
// placeholder texture. No video is decoded; the cursor images are uploaded.
Result<ProjectSession> open_project_package(const std::filesystem::path& folder,
                                            render::gpu::DeviceHandle device, render::gpu::QueueHandle queue,
                                            const OpenOptions& options = {});

// The canvas queries of an open session (canvas.hpp).
inline double frame_source_time(const ProjectSession& session, double timeline_ms) {
  return frame_source_time(session.segments(), session.sources.frame_rate, timeline_ms);
}
inline std::pair<std::uint32_t, std::uint32_t> frame_width_at(const ProjectSession& session,
                                                              double timeline_ms, std::uint32_t height) {
  return frame_width_at(session.segments(), session.sources, timeline_ms, height);
}
inline std::pair<std::uint32_t, std::uint32_t> recording_size_at(const ProjectSession& session,
                                                                 double timeline_ms) {
  return recording_size_at(session.segments(), session.sources, session.canvas, timeline_ms);
}

std::optional<std::filesystem::path> voice_over_path(const ProjectSession& session,
                                                     std::string_view file_name);
std::optional<std::filesystem::path> resolve_audio_asset(const ProjectSession& session,
                                                         std::string_view name);

}  // namespace cw::session
