/*
 * Turns a recording's metadata and files into what a session plays: screen, camera and sound files
 * with their places in time, the screen's size and rectangle, and one merged input log.
 * recording_sources gathers the files and probes the first screen file; read_session_input_log
 * then takes its rectangle and bounds moves to build the events. Files and events are both placed
 * at the sum of the session lengths before them. Those lengths pass through taken_length, so one
 * that is out of range counts as 0 in both. Times are in milliseconds.
 */
#include "cw/session/sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/checks.hpp"

namespace cw::session {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error::package(std::move(text)));
}

// The first recorder of the type in metadata order, or null. The pointer goes into `metadata`,
// which must outlive it.
const project::Recorder* first_of_type(const project::RecordingMetadata& metadata, std::string_view type) {
  for (const auto& recorder : metadata.recorders)
    if (recorder.type == type) return &recorder;
  return nullptr;
}

// A session's claimed length where the program takes it, else 0 (unknown).
double taken_length(double ms) {
  // Keeps a bad length from spoiling the running sums: -5 or NaN counts as 0, and the next session
  // then starts at the same time as this one.
  return is_session_length(ms) ? ms : 0.0;
}

// The media files of a recorder's sessions that have one, each placed at
// the sum of the sessions before it; a session without a file still takes
// its time. Every file but the last plays for its session's length.
std::vector<media::PlacedFile> placed_files(const project::Recorder& recorder, const fs::path& folder) {
  std::vector<media::PlacedFile> files;
  double start = 0;
  // With sessions of 1000, 2000 and 3000 ms, the second without a file, the result is one file at
  // 0 for 1000 ms and one at 3000 with no set length.
  for (std::size_t i = 0; i < recorder.sessions.size(); ++i) {
    const auto& session = recorder.sessions[i];
    const double length = taken_length(session.duration_ms);
    // A failed lookup is treated like a missing file: no entry, but the time still counts.
    if (auto found = project::find_recording_media(session, folder); found && *found) {
      media::PlacedFile file{**found, start, length};
      // Only the recorder's last session loses its length and so may play to the file's own end.
      // If that session has no file, the last file in the list keeps its length.
      if (i + 1 == recorder.sessions.size()) file.duration_ms.reset();
      files.push_back(std::move(file));
    }
    start += length;
  }
  return files;
}

std::vector<fs::path> paths_of(const std::vector<media::PlacedFile>& files) {
  std::vector<fs::path> paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.push_back(file.path);
  return paths;
}

// Prefers any "webcam" recorder with a file over a "camera" one. A recorder is returned only if it
// has at least one media file, so its sessions are never empty; recording_sources counts on that
// when it calls sessions.front().
const project::Recorder* camera_recorder(const project::RecordingMetadata& metadata, const fs::path& folder) {
  for (std::string_view type : {"webcam", "camera"})
    for (const auto& recorder : metadata.recorders)
      if (recorder.type == type && !placed_files(recorder, folder).empty()) return &recorder;
  return nullptr;
}

}  // namespace

// Both ends are included, and NaN fails both comparisons, so it is refused too.
bool is_session_length(double ms) {
  return ms >= 0 && ms <= project::longest_time_ms;
}

// The length of one session's screen file as the file itself tells it, not the metadata. The error
// texts are clauses starting with "it" or "its", for the caller to build into a sentence.
std::expected<double, std::string> screen_file_length(const project::RecordingMetadata& metadata,
                                                      std::size_t index, const fs::path& folder) {
  const project::Recorder* screen = metadata.screen_recorder();
  if (!screen || index >= screen->sessions.size()) return std::unexpected(std::string("it has no screen file"));
  auto found = project::find_recording_media(screen->sessions[index], folder);
  if (!found) return std::unexpected(project::to_string(found.error()));
  if (!*found) return std::unexpected(std::string("its screen file is missing"));
  auto info = media::probe_media(**found);
  if (!info) return std::unexpected("its screen file does not read: " + info.error().to_string());
  const std::optional<double> length = info->duration_ms();
  // is_session_length accepts 0, so a file of no length has to be ruled out separately.
  if (!length || !is_session_length(*length) || *length == 0)
    return std::unexpected(std::string("its screen file tells no length"));
  return *length;
}

// Builds the sources from the first display or window recorder's metadata. With `known` the caller
// has already found and probed the screen file, so neither is done again; the camera and sound
// files are still looked up.
Result<RecordingSources> recording_sources(const project::ProjectPackage& package, const KnownScreen* known) {
  if (!package.recording_metadata) return fail("package has no recording/metadata.json");
  const project::RecordingMetadata& metadata = *package.recording_metadata;
  const fs::path folder = project::recording_dir(package);
  const project::Recorder* screen = metadata.screen_recorder();
  if (!screen) return fail("no display/window recorder in metadata");
  if (screen->sessions.empty()) return fail("display recorder has no sessions");
  // A known file stands for the whole screen channel, which cannot be right when several sessions
  // each have their own.
  if (known && screen->sessions.size() != 1)
    return fail("the known screen file is for a recording of one session");

  RecordingSources out;
  out.screen_session = screen->sessions.front();
  if (known) {
    out.screen_path = known->path;
    // Just the path: the file covers the whole recording and needs no place or length from the
    // metadata.
    out.screen_files = {media::PlacedFile{known->path}};
  } else {
    // The first session's file is required and its absence ends the call, whereas placed_files
    // leaves out later sessions without one.
    auto media = project::find_recording_media(out.screen_session, folder);
    if (!media) return std::unexpected(Error::project(media.error()));
    if (!*media) return fail("display media file missing");
    out.screen_path = **media;
    out.screen_files = placed_files(*screen, folder);
  }

  auto info = known ? media::Result<media::MediaInfo>(known->probe) : media::probe_media(out.screen_path);
  if (!info) return std::unexpected(Error::media(info.error()));
  const media::StreamInfo* video = info->first_stream("video");
  if (!video) return fail("display media has no video stream");

  out.video_width = video->width.value_or(0);
  out.video_height = video->height.value_or(0);
  // The session's own bounds come first, then the recorder's crop rectangle, then the picture
  // size. In the last case an unknown side becomes 1 rather than 0, so the rectangle is not empty
  // for want of a size.
  if (out.screen_session.bounds)
    out.screen_rect = *out.screen_session.bounds;
  else if (auto crop = project::recording_crop_rect(*screen))
    out.screen_rect = *crop;
  else
    out.screen_rect = {0, 0, static_cast<double>(video->width.value_or(1)),
                       static_cast<double>(video->height.value_or(1))};

  if (const project::Recorder* camera = camera_recorder(metadata, folder)) {
    out.camera_files = placed_files(*camera, folder);
    out.camera_paths = paths_of(out.camera_files);
    // Positive when the camera started first: a screen start of 1500 and a camera start of 1200
    // give 300. Only the first session of each is compared.
    double offset = out.screen_session.process_time_start_ms - camera->sessions.front().process_time_start_ms;
    out.camera_offset_ms = std::isfinite(offset) ? offset : 0;
  }
  // Replaces the camera found above, or supplies one where the recording has none. A path that is
  // not a file is ignored without a message.
  if (const char* debug = std::getenv("CW_DEBUG_CAMERA"); debug && *debug) {
    fs::path path(debug);
    if (entry_kind(path, Links::Follow) == EntryKind::File) {
      out.camera_paths = {path};
      out.camera_files = {media::PlacedFile{path}};
      out.camera_offset_ms = 0;
      log::info("using {} as the camera channel ({})", path.string(), "CW_DEBUG_CAMERA");
    }
  }

  // 60 stands in when the stream does not tell its rate.
  out.frame_rate = video->frame_rate().value_or(60);
  // The recorded length, as the project's slices have it: a screen file
  // may hold a few pictures more or less than its session. The file's own
  // length only when the metadata gives none.
  double total = 0;
  for (const auto& session : screen->sessions) total += taken_length(session.duration_ms);
  // The fallback is the length of the first screen file only, the one probed above.
  out.duration_ms = total > 0 ? total : info->duration_ms().value_or(0);
  out.screen_probe = std::move(*info);
  out.bounds_moves = project::recording_bounds_moves(*screen);
  out.parts = project::recording_parts(*screen);
  for (const auto& recorder : metadata.recorders) {
    // Sounds of all recorders of a type go into one list, each recorder's files placed from 0 on
    // their own, so files of two microphones may overlap in time.
    if (recorder.type == "microphone")
      for (auto& file : placed_files(recorder, folder)) out.microphone_paths.push_back(std::move(file));
    if (recorder.type == "systemAudio")
      for (auto& file : placed_files(recorder, folder)) out.system_audio_paths.push_back(std::move(file));
  }
  out.screen_start_ms = out.screen_session.process_time_start_ms;
  return out;
}

// The log of a single session, with times counted from that session's start; recording_input_log
// moves them to the recording's time.
project::ProjectResult<engine::InputLog> input_log_of(const fs::path& recording_folder,
                                                      const project::RecorderSession& input_session,
                                                      const project::Rect& screen_rect,
                                                      const std::vector<project::BoundsMove>& bounds_moves,
                                                      double shake_threshold_px) {
  auto events = project::read_input_events(recording_folder, input_session);
  if (!events) return std::unexpected(std::move(events.error()));
  engine::InputSession session{
      .mouse_moves = events->mouse_moves,
      .mouse_clicks = events->mouse_clicks,
      .keystrokes = events->keystrokes,
      .display_bounds = screen_rect,
      .bounds_moves = bounds_moves,
      .start_process_time_ms = input_session.process_time_start_ms,
      .shake_threshold_px = shake_threshold_px,
  };
  return engine::build_input_log(session);
}

namespace {

// Adds one session's log, placed at `start_ms` on the recording's time,
// to `out`; only events in [from_ms, to_ms) of the session's own time are kept.
void append_placed(engine::InputLog& out, const engine::InputLog& log, double start_ms, double from_ms,
                   double to_ms) {
  // The end is left out, so an event at exactly the session's length is dropped and does not fall
  // on the next session's first moment.
  auto kept = [&](double t) { return t >= from_ms && t < to_ms; };
  std::vector<std::uint64_t> cursor_index;
  cursor_index.reserve(log.cursor_ids.size());
  for (const auto& id : log.cursor_ids) {
    // Each log numbers its cursors by its own list, so the lists are joined and the numbers
    // translated. With a, b in `out` and b, c in `log`, cursor_index becomes 1, 2 and `out` ends
    // up with a, b, c.
    auto found = std::find(out.cursor_ids.begin(), out.cursor_ids.end(), id);
    // For a new id this is the list's present size, the very place the push_back below gives it.
    cursor_index.push_back(static_cast<std::uint64_t>(found - out.cursor_ids.begin()));
    if (found == out.cursor_ids.end()) out.cursor_ids.push_back(id);
  }
  for (auto move : log.moves)
    if (kept(move.t_ms)) {
      move.t_ms += start_ms;
      // A number beyond the log's own list has no translation and stays as it is.
      if (move.cursor < cursor_index.size()) move.cursor = cursor_index[move.cursor];
      out.moves.push_back(move);
    }
  for (auto click : log.clicks)
    if (kept(click.t_ms)) {
      click.t_ms += start_ms;
      out.clicks.push_back(click);
    }
  for (double t : log.key_down_times)
    if (kept(t)) out.key_down_times.push_back(t + start_ms);
  for (auto caret : log.carets)
    if (kept(caret.t_ms)) {
      caret.t_ms += start_ms;
      out.carets.push_back(caret);
    }
  for (auto press : log.key_presses)
    if (kept(press.t_ms)) {
      press.t_ms += start_ms;
      out.key_presses.push_back(std::move(press));
    }
}

}  // namespace

// Joins the logs of all the recorder's sessions. With lengths of 1000 and 2000 ms, an event 500 ms
// into the second session lands at 1500; one at -20 is dropped, as it would land at 980, inside
// the first.
project::ProjectResult<engine::InputLog> recording_input_log(
    const fs::path& recording_folder, const project::Recorder& input, const project::Rect& screen_rect,
    const std::vector<project::BoundsMove>& bounds_moves, double shake_threshold_px) {
  const auto& sessions = input.sessions;
  engine::InputLog out;
  double start_ms = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const double length = taken_length(sessions[i].duration_ms);
    auto built = input_log_of(recording_folder, sessions[i], screen_rect, bounds_moves, shake_threshold_px);
    // Only the first session's failure fails the whole log.
    if (!built && i == 0) return std::unexpected(std::move(built.error()));
    if (!built) {
      // The other sessions keep their events.
      log::warn("input events of session {} left out: {}", i, project::to_string(built.error()));
    } else {
      // Events outside their session's stretch would land in another's; the
      // first session keeps those before it and the last those after it.
      const bool last = i + 1 == sessions.size();
      // A lone session is both first and last, so its range is unbounded on both sides.
      append_placed(out, *built, start_ms, i == 0 ? -INFINITY : 0.0, last ? INFINITY : length);
    }
    // Advances even when the session's events were left out, so that later sessions keep their
    // place.
    start_ms += length;
  }
  return out;
}

// Needs the sources located first, for the rectangle and bounds moves. The errors for a missing
// recorder or session are ordinary outcomes: open_project_package carries on without a log.
Result<engine::InputLog> read_session_input_log(const RecordingSources& sources,
                                                const project::ProjectPackage& package) {
  if (!package.recording_metadata) return fail("no recording");
  const project::Recorder* input = first_of_type(*package.recording_metadata, "input");
  if (!input) return fail("no input recorder");
  if (input->sessions.empty()) return fail("input recorder has no sessions");
  auto log = recording_input_log(project::recording_dir(package), *input, sources.screen_rect,
                                 sources.bounds_moves, package.project.config.cursor.remove_shake_treshold);
  if (!log) return std::unexpected(Error::project(log.error()));
  return std::move(*log);
}

}  // namespace cw::session
