/*
 * Opens a project folder as a ProjectSession and keeps that session in step with later changes.
 * open_project_package loads the package, locates the recording's files and then builds the
 * derived state in order: timeline, input log, video sources, canvas, zoom track, captions.
 * refresh rebuilds what follows from the project but keeps the opened video sources and the input
 * log, while refresh_tracks replaces only the cached tracks. set_folder points the session at
 * another folder and opens the sources again from there.
 */
#include "cw/session/session.hpp"

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/project/cursor_list.hpp"
#include "cw/session/zoom_track.hpp"
#include "packages/package_files.hpp"

namespace cw::session {

namespace fs = std::filesystem;

namespace {

engine::SingleKeys single_keys(const project::Config& config) {
  return config.captions.show_shortcuts_with_single_letters ? engine::SingleKeys::show
                                                            : engine::SingleKeys::hide;
}

// Gives the existing springs the project's present setting; open_project_package makes them anew
// with spring_from instead.
void configure_camera_springs(ProjectSession& session) {
  for (auto& spring : session.camera_springs)
    spring.configure(session.project().config.animations.screen_movement_spring);
}

// The recorded cursor images; an unreadable list or image leaves it out.
void load_cursor_sprites(ProjectSession& session) {
  const fs::path recording = project::recording_dir(session.package);
  auto list = project::read_cursors_json(recording);
  if (!list) return;
  for (const auto& info : *list) {
    auto path = project::cursor_image_path(recording, info.id);
    // An id without an image path is passed over silently; an image that has a path but does not
    // load is logged.
    if (!path) continue;
    auto texture = load_package_image(session.device, *session.queue, session.folder(), *path);
    if (!texture) {
      log::warn("cursor image {}: {}", info.id, texture.error().to_string());
      continue;
    }
    // When the list names an id twice, the later image replaces the earlier one.
    session.cursor_sprites.insert_or_assign(info.id,
                                            CursorSprite{*texture, info.hot_spot, info.standard_size});
  }
}

// Both sources are made in local variables and moved into the session only once neither has
// failed. set_folder relies on this to keep the old media after an error.
Result<void> make_sources_media(ProjectSession& session, const RecordingSources& sources) {
  auto screen = new_video_frame_source(session.device, *session.queue, sources.screen_path, "screen",
                                       session.decode_width_limit);
  if (!screen) return std::unexpected(Error::package(screen.error().to_string()));
  std::optional<VideoFrameSource> camera;
  // Only the first camera file is opened here; the full list with its places in time goes along in
  // files.
  if (!sources.camera_paths.empty()) {
    auto made = new_video_frame_source(session.device, *session.queue, sources.camera_paths.front(), "camera",
                                       session.decode_width_limit);
    if (!made) return std::unexpected(Error::package(made.error().to_string()));
    camera = std::move(*made);
    camera->files = sources.camera_files;
  }
  session.screen = std::move(*screen);
  session.screen.files = sources.screen_files;
  session.screen.origin = media::Origin::Recording;
  // Probed when the session opened: the first frame only starts a decoder.
  session.screen.probe = sources.screen_probe;
  session.screen.probed_path = sources.screen_path;
  // Assigned even when empty, so that after set_folder no camera of the former sources stays
  // behind.
  session.camera = std::move(camera);
  if (session.camera) session.camera->origin = media::Origin::Recording;
  // The recording's files are the package's, opened without links; a camera
  // file from outside (a debugging switch) is the user's own.
  for (VideoFrameSource* source : {&session.screen, session.camera ? &*session.camera : nullptr})
    if (source && is_inside_package(session.folder(), source->path)) source->package = session.folder();
  return {};
}

}  // namespace

Result<ProjectSession> open_project_package(const fs::path& folder, render::gpu::DeviceHandle device,
                                            render::gpu::QueueHandle queue, const OpenOptions& options) {
  auto package = project::load_project_folder(folder);
  if (!package) return std::unexpected(Error::project(package.error()));
  auto sources = recording_sources(*package, options.known_screen);
  if (!sources) return std::unexpected(sources.error().within("locating the screen recording"));
  // Refused before session.scene().slices is read for the timeline below.
  if (package->project.scenes.empty()) return std::unexpected(Error::package("project has no scenes"));

  ProjectSession session;
  session.package = std::move(*package);
  session.sources = std::move(*sources);
  session.device = std::move(device);
  session.queue = std::move(queue);
  // The package must be in the session by now: the local one has been moved from, and scene() is
  // asked of the session.
  session.timeline = engine::Timeline(session.scene().slices);
  // A recording without readable input still opens. The log then stays empty, and the zoom track
  // and shortcut labels are built from that.
  if (auto log = read_session_input_log(session.sources, session.package))
    session.input_log = std::move(*log);
  if (auto made = make_sources_media(session, session.sources); !made) return std::unexpected(made.error());

  const project::Config& config = session.project().config;
  session.canvas = canvas_layout(config, session.sources);
  // Takes the input log and the canvas, so both have to be set before this call.
  ZoomBuild zoom = build_zoom_track(session.project(), session.sources.screen_rect.width,
                                    session.sources.screen_rect.height, session.input_log, session.canvas);
  session.zoom_track = std::move(zoom.track);
  session.cursor_motion = zoom.cursor;
  for (auto& spring : session.camera_springs) spring = spring_from(config.animations.screen_movement_spring);
  session.shortcut_labels = {engine::shortcut_labels(session.input_log.key_presses, single_keys(config)), {}};
  session.media_cache = new_media_cache(session.project(), session.segments());
  session.asset_roots = AssetRoots::discover();
  session.captions = build_captions(session, session.sources.screen_start_ms, session.segments());
  if (options.face_detector_without_camera || session.camera) session.face_tracker = create_face_tracker();
  load_cursor_sprites(session);
  return session;
}

// To be called after the project has changed. The steps keep the order of open_project_package,
// since the zoom track takes the new canvas and build_captions is handed the whole session.
void ProjectSession::refresh() {
  timeline = engine::Timeline(scene().slices);
  const project::Config& config = project().config;
  canvas = canvas_layout(config, sources);
  ZoomBuild zoom =
      build_zoom_track(project(), sources.screen_rect.width, sources.screen_rect.height, input_log, canvas);
  zoom_track = std::move(zoom.track);
  cursor_motion = zoom.cursor;
  configure_camera_springs(*this);
  // The springs' state and the last composed time come from frames made before the change, so both
  // are dropped.
  camera_springs_set = false;
  last_composed_ms.reset();
  shortcut_labels = {engine::shortcut_labels(input_log.key_presses, single_keys(config)), {}};
  fill_media_cache(media_cache, project(), segments());
  captions = build_captions(*this, sources.screen_start_ms, segments());
  ++revision;
}

// The lighter refresh for a change of tracks alone: timeline, canvas, zoom track and captions stay
// as they are, so a change to slices or config needs refresh instead.
void ProjectSession::refresh_tracks(std::vector<project::Track> tracks) {
  fill_media_tracks(media_cache, std::move(tracks), segments());
  camera_springs_set = false;
  last_composed_ms.reset();
  ++revision;
}

Result<void> ProjectSession::set_folder(const fs::path& new_folder) {
  package.folder = new_folder;
  // The metadata is read again from the new folder; the session keeps the
  // old one (and its sources) when that fails.
  project::ProjectPackage renamed;
  renamed.folder = new_folder;
  fs::path recording = project::recording_dir(renamed);
  // A folder without the file is not a read error here; recording_metadata stays empty and
  // recording_sources reports the lack of it.
  if (entry_kind(recording / "metadata.json", Links::Follow) != EntryKind::None) {
    auto metadata = project::read_recording_metadata(recording);
    if (!metadata) return std::unexpected(Error::project(metadata.error()));
    renamed.recording_metadata = std::move(*metadata);
  }
  auto derived = recording_sources(renamed);
  if (!derived) return std::unexpected(derived.error());
  // The last step that can fail. Metadata and sources are replaced only after it, so they keep
  // matching the opened media.
  if (auto made = make_sources_media(*this, *derived); !made) return std::unexpected(made.error());
  package.recording_metadata = std::move(renamed.recording_metadata);
  sources = std::move(*derived);
  last_composed_ms.reset();
  return {};
}

std::optional<fs::path> voice_over_path(const ProjectSession& session, std::string_view file_name) {
  return media::voice_over_path(session.folder(), file_name);
}

std::optional<fs::path> resolve_audio_asset(const ProjectSession& session, std::string_view name) {
  // The source and its lambda refer to the session and serve this one call; background sounds are
  // looked up in the asset roots found when the session opened.
  media::ExportSource source{
      .project = session.project(),
      .timeline = session.timeline,
      .project_folder = session.folder(),
      .find_background_audio =
          [&](std::string_view wanted) { return find_background_audio(session.asset_roots, wanted); },
  };
  return media::resolve_audio_asset(source, name);
}

}  // namespace cw::session
