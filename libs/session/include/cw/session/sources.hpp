// Where the media of a package's recording are and what the screen video is
// like: derived once from the recording metadata when a package is opened
// (and again when its folder is renamed), then read by every composed frame.
//
// Plain values and functions; any thread. recording_sources() probes the
// screen media with ffprobe and waits for it, unless its maker tells it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cw/engine/input_log.hpp"
#include "cw/media/placed_file.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/recording_metadata.hpp"
#include "cw/project/store.hpp"
#include "cw/session/errors.hpp"

namespace cw::session {

// A recorded session's length as the program takes it: from 0 to
// project::longest_time_ms. A metadata.json may claim any number (1e308, a
// negative one); such a claim says nothing of the recording.
bool is_session_length(double ms);

// The length of the screen recorder's session `index` as its file plays
// (ffprobe); the error says why there is none.
std::expected<double, std::string> screen_file_length(const project::RecordingMetadata& metadata,
                                                      std::size_t index, const std::filesystem::path& folder);

// A paused and resumed recording holds one file per session and channel; a
// channel's files are placed one after the other on the recording's time,
// each at the sum of the sessions before it (the pauses left out). The
// last session of a recorder plays to the end of its file.
struct RecordingSources {
  project::RecorderSession screen_session{};  // the screen recorder's first session
  std::filesystem::path screen_path{};        // the first session's file
  std::vector<media::PlacedFile> screen_files{};
  std::vector<project::BoundsMove> bounds_moves{};
  std::vector<project::Part> parts{};  // sorted by start
  std::vector<media::PlacedFile> microphone_paths{};
  std::vector<media::PlacedFile> system_audio_paths{};
  std::vector<std::filesystem::path> camera_paths{};  // empty: no camera
  std::vector<media::PlacedFile> camera_files{};      // the same files, placed
  double frame_rate = 60;                             // of the screen video
  // The sum of the sessions' lengths (the screen file's when none is known).
  double duration_ms = 0;
  project::Rect screen_rect{};  // the recorded area in input-log units
  double screen_start_ms = 0;   // processTimeStartMs of the screen session
  double camera_offset_ms = 0;  // add to a recording time for the camera's time
  std::uint32_t video_width = 0;
  std::uint32_t video_height = 0;
  // The probe of `screen_path`, which its decoder reuses.
  std::optional<media::MediaInfo> screen_probe{};
};

// The screen file of a one-session recording whose maker writes it itself
// (the template tool's still clip): where it is going to be, and what a probe
// of it answers. The file need not be there yet.
struct KnownScreen {
  std::filesystem::path path{};
  media::MediaInfo probe{};
};

// Errors: "package has no recording/metadata.json", "no display/window
// recorder in metadata", "display recorder has no sessions", "display media
// file missing", "display media has no video stream", a refused file name,
// or the probe's error. CW_DEBUG_CAMERA naming an existing file makes it the
// only camera (a developer's switch). With `known`, its file is the screen
// session's and its probe is taken as it is; "the known screen file is for
// a recording of one session" when the screen recorder has more.
Result<RecordingSources> recording_sources(const project::ProjectPackage& package,
                                           const KnownScreen* known = nullptr);

// The input activity of the "input" recorder's sessions on the recording's
// time (see recording_input_log). Errors: "no recording", "no input
// recorder", "input recorder has no sessions", or the event files' read error.
Result<engine::InputLog> read_session_input_log(const RecordingSources& sources,
                                                const project::ProjectPackage& package);

// The input log of one input session, mapped onto the recorded area.
project::ProjectResult<engine::InputLog> input_log_of(const std::filesystem::path& recording_folder,
                                                      const project::RecorderSession& input_session,
                                                      const project::Rect& screen_rect,
                                                      const std::vector<project::BoundsMove>& bounds_moves,
                                                      double shake_threshold_px);

// The input log of all of an input recorder's sessions on the recording's
// time: each session's events placed at the sum of the sessions before it,
// as its media are. An event outside its own session's length is left out
// (it would land in another session), except before the first session and
// after the last. A session whose event files cannot be read is left out
// with a warning; only the first one's failure is the result.
project::ProjectResult<engine::InputLog> recording_input_log(
    const std::filesystem::path& recording_folder, const project::Recorder& input,
    const project::Rect& screen_rect, const std::vector<project::BoundsMove>& bounds_moves,
    double shake_threshold_px);

}  // namespace cw::session
