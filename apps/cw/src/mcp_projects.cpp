/*
 * Keeps projects open between tool calls and rereads one when its files change on disk. A caller
 * turns the given text into a folder path, opens it to get a cached entry, lets the tools edit the
 * project in that entry's context, then saves the change. The entry holds two copies of the
 * project: the package's, which matches the last load or save, and the context's, which is the
 * working copy. File stamps decide whether the cached entry is still current. Recording facts,
 * zooms, activity and transcript words are derived at load, and the host that serves the heavier
 * tools is built on first use.
 */
#include "mcp_projects.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "assistant/host/program_services.hpp"
#include "cw/agent/activity.hpp"
#include "cw/core/log.hpp"
#include "cw/engine/auto_zooms.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/session/layers.hpp"
#include "cw/session/session.hpp"
#include "cw/session/sources.hpp"

namespace cw::tool::mcp {

namespace fs = std::filesystem;

namespace {

// Two stamps are equal when device, inode, size and modification time all match. A file replaced
// by a rename normally has another inode, so the change shows even if size and time stay the same.
// Any failure of stat, not just a missing file, gives none.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before the multiplication, so it cannot overflow a narrower
  // type; 5 s and 7 ns become 5000000007.
  return FileStamp{st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The transcripts folder: a transcript written (whole, by a rename) into
// it changes its time.
std::optional<FileStamp> transcripts_stamp(const fs::path& folder) {
  // The index 0 serves just to get a path whose parent is the folder. With no such folder the
  // stamp is none, and none equals none, so a project without transcripts is not reread at each
  // open.
  return stamp_of(project::microphone_transcript_path(folder, 0).parent_path());
}

}  // namespace

std::optional<FileStamp> project_file_stamp(const fs::path& folder) {
  return stamp_of(folder / project::project_file_name);
}

// Gives an absolute, normalised path, so that different spellings of one folder, such as "a/../b"
// and "b", find the same cache entry. Symbolic links are not resolved.
std::expected<fs::path, std::string> project_path(std::string_view given) {
  if (given.empty()) return std::unexpected(std::string("the project path is empty"));
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(std::string(given)), ec);
  if (ec) return std::unexpected("cannot use the project path " + std::string(given) + ": " + ec.message());
  path = path.lexically_normal();
  // Normalising keeps a trailing slash: "/x/demo.clipwright/" has an empty filename, and its
  // parent is "/x/demo.clipwright". The root "/" has no relative part and is left alone.
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  if (!fs::exists(path, ec)) return std::unexpected("there is no project at " + path.string());
  if (!project::is_project_dir(path))
    return std::unexpected(path.string() + " is not a Clipwright project (a .clipwright package folder)");
  return path;
}

// Just the first scene counts; a project without scenes has length 0.
double project_length_ms(const project::Project& project) {
  if (project.scenes.empty()) return 0;
  return engine::Timeline(project.scenes.front().slices).length_ms();
}

// Appends to the recorded audio kinds, so it needs a fresh context; a second run on the same one
// would list them twice. A recording that cannot be read is logged and leaves the project usable,
// with the fields below unset.
void fill_recording_context(OpenProject& p) {
  const project::ProjectPackage& package = p.package;
  agent::ToolContext& c = p.context;
  c.folder = package.folder;
  auto sources = session::recording_sources(package);
  if (!sources) {
    log::info("mcp: {} has no readable recording: {}", package.folder.string(), sources.error().to_string());
    return;
  }
  p.sources = *sources;
  c.recording_width = sources->video_width;
  c.recording_height = sources->video_height;
  if (!sources->microphone_paths.empty()) c.recorded_audio.push_back(agent::RecordedAudioKind::Microphone);
  if (!sources->system_audio_paths.empty()) c.recorded_audio.push_back(agent::RecordedAudioKind::SystemAudio);
  auto log = session::read_session_input_log(*sources, package);
  // Without an input log the size and audio kinds set above still stand; zooms and activity are
  // left as they were.
  if (!log) return;
  const double duration = sources->duration_ms;
  // A project that does not set this counts as having typing zooms on.
  const bool typing = package.project.config.zooms.cw_zoom_on_typing.value_or(true);
  c.auto_zooms =
      engine::auto_zooms(*log, duration, 2.0, typing ? engine::TypingZooms::on : engine::TypingZooms::off);
  std::vector<double> clicks, moves;
  // Presses count and releases do not, so one press and release gives one click time.
  for (const engine::Click& click : log->clicks)
    if (click.is_down) clicks.push_back(click.t_ms);
  for (const engine::CursorMove& move : log->moves) moves.push_back(move.t_ms);
  if (!clicks.empty() || !moves.empty() || !log->key_down_times.empty())
    c.activity = agent::build_activity(log->key_down_times, clicks, moves, duration);
}

// Can be run again on a cached entry: it replaces the words and the stamp and leaves the rest of
// the context alone.
void fill_transcript(OpenProject& p) {
  // Stamped before the reading, so a transcript written meanwhile makes the next comparison differ
  // and is read then.
  p.transcripts = transcripts_stamp(p.package.folder);
  // The captions' own reading, over a session holding no more than the
  // package, its recording and its timeline (nothing is decoded).
  session::ProjectSession s;
  // The package is lent to the session by a move, which spares a copy. Until it is moved back
  // below, p.package must not be read.
  s.package = std::move(p.package);
  if (p.sources) s.sources = *p.sources;
  if (!s.package.project.scenes.empty()) s.timeline = engine::Timeline(s.scene().slices);
  const session::Captions captions = session::build_captions(s, s.sources.screen_start_ms, s.segments());
  p.package = std::move(s.package);
  p.context.transcript.clear();
  for (const engine::CaptionLine& line : captions.lines)
    p.context.transcript.insert(p.context.transcript.end(), line.words.begin(), line.words.end());
}

namespace {

// The editor's tool host, made at the call's first use of it: a call that
// only edits the project lists no presets, music or assets. It reads the
// call's package and the server's shared state, both there while the call
// runs, which is the only time the tools use it.
class CallHost final : public agent::ToolHost {
 public:
  CallHost(HostShared& shared, const OpenProject& p, std::stop_token stop)
      : shared_(shared), project_(p), stop_(std::move(stop)) {}

  // This and the overrides below pass straight to the host, and whichever is called first builds
  // it.
  [[nodiscard]] json::Value catalogue() const override { return host().catalogue(); }
  [[nodiscard]] agent::HostResult<json::Value> catalogue_with_voice_list() const override {
    return host().catalogue_with_voice_list();
  }
  agent::HostResult<void> apply_preset(std::string_view name, project::Project& project) const override {
    return host().apply_preset(name, project);
  }
  [[nodiscard]] agent::HostResult<json::Value> search_photos(std::string_view query) const override {
    return host().search_photos(query);
  }
  [[nodiscard]] agent::HostResult<json::Value> use_photo(std::string_view id) const override {
    return host().use_photo(id);
  }
  [[nodiscard]] agent::HostResult<json::Value> search_music(std::string_view query,
                                                            bool instrumental_only) const override {
    return host().search_music(query, instrumental_only);
  }
  [[nodiscard]] agent::HostResult<json::Value> use_music(std::string_view id) const override {
    return host().use_music(id);
  }
  [[nodiscard]] agent::HostResult<json::Value> favorite_music(std::string_view track,
                                                              bool favorite) const override {
    return host().favorite_music(track, favorite);
  }
  [[nodiscard]] agent::HostResult<std::string> import_music_link(std::string_view link) const override {
    return host().import_music_link(link);
  }
  [[nodiscard]] agent::HostResult<std::string> import_file(std::string_view path) const override {
    return host().import_file(path);
  }
  [[nodiscard]] agent::HostResult<std::string> import_file_as(std::string_view path,
                                                              std::string_view use_as) const override {
    return host().import_file_as(path, use_as);
  }
  [[nodiscard]] agent::HostResult<std::vector<agent::MotionSegment>> motion() const override {
    return host().motion();
  }
  [[nodiscard]] agent::HostResult<std::vector<std::vector<std::uint8_t>>> frame_at(
      const std::vector<double>& times_ms) const override {
    return host().frame_at(times_ms);
  }
  [[nodiscard]] agent::HostResult<project::MediaItem> import_overlay_file(
      std::string_view path) const override {
    return host().import_overlay_file(path);
  }
  [[nodiscard]] agent::HostResult<project::MediaItem> import_svg_overlay(
      std::string_view svg) const override {
    return host().import_svg_overlay(svg);
  }
  [[nodiscard]] agent::HostResult<agent::SpokenTake> speak(
      std::string_view script, std::string_view voice, double speed,
      std::optional<std::string_view> language) const override {
    return host().speak(script, voice, speed, language);
  }

 private:
  // Builds the host once per call object. The services and asset roots go into the shared state
  // instead, so later calls reuse them. Nothing here locks, so first uses must not overlap.
  const studio::ServicesHost& host() const {
    if (host_) return *host_;
    if (!shared_.services) shared_.services = studio::program_host_services();
    if (!shared_.asset_roots) shared_.asset_roots = session::AssetRoots::discover();
    studio::HostInputs in;
    in.services = *shared_.services;
    in.caller_names_files = true;
    in.results = shared_.results;
    in.stop = stop_;
    const OpenProject& p = project_;
    // The sources pointer is null when the recording could not be read. Whether there is a
    // transcript is settled here, when the host is made.
    const studio::HostProject project{p.package, p.sources ? &*p.sources : nullptr, *shared_.asset_roots,
                                      !p.context.transcript.empty()};
    host_ = studio::ServicesHost::create(project, std::move(in));
    return *host_;
  }

  HostShared& shared_;
  const OpenProject& project_;
  std::stop_token stop_;
  // Mutable because the const overrides fill it on first use.
  mutable std::shared_ptr<studio::ServicesHost> host_;
};

}  // namespace

std::shared_ptr<agent::ToolHost> call_host(HostShared& shared, const OpenProject& p, std::stop_token stop) {
  return std::make_shared<CallHost>(shared, p, std::move(stop));
}

// The stamp is taken before the load, so a write during the load leaves an older stamp and the
// next open reads again. If the load fails, an entry already cached stays untouched with its old
// stamp, and the next call tries again.
std::expected<OpenProject*, std::string> OpenProjects::open(const fs::path& folder) {
  const auto stamp = project_file_stamp(folder);
  if (!stamp) return std::unexpected("there is no project at " + folder.string());
  auto it = open_.find(folder);
  if (it != open_.end() && it->second.stamp == *stamp) {
    // A transcription (the editor's, or this server's) writes no project.json.
    if (it->second.transcripts != transcripts_stamp(folder)) fill_transcript(it->second);
    return &it->second;
  }
  auto loaded = project::load_project_folder(folder);
  if (!loaded) return std::unexpected("the project could not be read: " + project::to_string(loaded.error()));
  OpenProject fresh;
  fresh.package = std::move(*loaded);
  fresh.stamp = *stamp;
  // The recording comes first, since the transcript step uses the sources it finds.
  fill_recording_context(fresh);
  fill_transcript(fresh);
  fresh.context.project = fresh.package.project;
  // The recording did not change, but the project did: what was derived
  // from the recording is kept, the undo steps go.
  if (it != open_.end()) {
    log::info("mcp: {} changed on disk; read again", folder.string());
    // Assigned in place, so the entry keeps its position in the cache while its whole content,
    // undo steps included, becomes the fresh one.
    it->second = std::move(fresh);
    return &it->second;
  }
  return &open_.emplace(folder, std::move(fresh)).first->second;
}

// Makes the working copy the saved one. If saving fails, both copies go back to the last saved
// project, so the edit is dropped and memory does not run ahead of the disk.
std::expected<void, std::string> OpenProjects::save_change(OpenProject& p, bool undone) {
  const UtcTime saved_at = project::project_save_time();
  project::Project before = std::exchange(p.package.project, p.context.project);
  auto saved = project::save_project(p.package, saved_at);
  if (!saved) {
    p.package.project = before;
    p.context.project = std::move(before);
    return std::unexpected("Save failed: " + project::to_string(saved.error()));
  }
  p.package.project.last_saved_at = saved_at;
  p.context.project.last_saved_at = saved_at;
  auto& steps = p.context.answer_snapshots;
  // The project as it was before this change becomes an undo step. An undo adds none, or undoing
  // twice would bring the change back.
  if (!undone) steps.push_back(std::move(before));
  // At most one step is added per call, so dropping the oldest one is enough to return to the
  // limit.
  if (steps.size() > kept_undo_steps) steps.erase(steps.begin());
  // Takes over the stamp of the file just written. Otherwise the next open would see this save as
  // an outside change, read the project again and lose the undo steps.
  if (auto stamp = project_file_stamp(p.package.folder)) p.stamp = *stamp;
  return {};
}

}  // namespace cw::tool::mcp
