// Making a recording folder longer and shorter again: appending another
// recording or a video file to its end, and cutting an unused appended
// stretch off. One ffmpeg run writes the new channel files into a working
// folder inside the recording (".join", ".append", ".trim"); then the swap
// puts them in place: every file they replace, and every old playlist with
// its own segments, moves aside into ".swap" inside the recording, the new
// files move in, and the new metadata.json is renamed into place last (the
// commit). A failure before the commit puts everything back; a swap cut
// short by a crash is undone or finished by recover_recording_folder, which
// every operation here runs first.
//
// File names read from metadata.json (channel outputs, event files, the
// cursor list and folder) must be plain names; a document naming anything
// else is refused before anything changes. The appended recording's folder is
// only read, and nothing in it is followed through a link.
//
// Threads: every operation runs on the calling job's thread and blocks it
// while ffmpeg runs. `progress_ms` is written and `cancel` read with atomic
// operations, so the UI thread may watch and set them meanwhile. Nothing here
// keeps state between calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/join.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/import.hpp"
#include "cw/recording/metadata.hpp"

namespace cw::recording {

// ------------------------------------------------------------ channel helpers

// The file names of a recording's channels, relative to its folder.
struct RecordingChannels {
  std::string screen;
  std::optional<std::string> microphone;
  std::optional<std::string> system_audio;
  std::optional<std::string> camera;
  friend bool operator==(const RecordingChannels&, const RecordingChannels&) = default;
};

// The channels of a metadata document. Refusals (InvalidConfig): "the
// recording has no screen video" (no "display" recorder), "a recording that
// was paused and resumed cannot be extended yet", "the screen video has no
// file".
Result<RecordingChannels> find_recording_channels(const json::Value& metadata);

// The first session's outputFilename of the first recorder of that type.
std::optional<std::string> recorder_file_of_type(const json::Value& metadata, std::string_view type);

// Lengthens (negative: shortens) every recorder's first session and the
// document's first session; with `microphone_file`, adds a microphone
// recorder for it; normalises the document's numbers.
void extend_recording_metadata(json::Value& metadata, double delta_ms,
                               const std::optional<std::string>& microphone_file);
// durationMs, processTimeEndMs, unixEndMs grow by delta_ms (null when not finite).
void extend_session(json::Value& session, double delta_ms);

// The name without every trailing ".m3u8".
std::string playlist_base(std::string_view name);

// Whether `name` is the playlist `playlist` or one of its own segment files
// (<base>-NNNN.mp4 / <base>-NNNN.m4s, four digits or more).
bool is_playlist_file(std::string_view name, std::string_view playlist);

// The refusal of a metadata document that names a file that is not a plain
// name (a path, "..", empty): InvalidConfig "the recording names a file
// outside its folder: <name>". Checks every recorder's and session's file
// names, the cursor list and the cursor folder.
Result<void> check_plain_names(const json::Value& metadata);

// A file to copy into the recording during the swap (a cursor image):
// `source` (absolute; not followed when it is a link) to `dest` (a folder
// and a file name, both plain, relative to the recording folder).
struct FileCopy {
  std::filesystem::path source;
  std::string folder;
  std::string name;
};

// The steps of a swap, for tests that fail each in turn: called with the
// step's number (counted from 1) before the step; true makes it fail as an
// I/O error.
using SwapFault = std::function<bool(int step)>;

// Puts the files of `staging_dir` in place of the recording's: the files of
// `replaced` (playlists with their own segments, single files) and every file
// that a staged file replaces move aside, the staged files and `copies` move
// in, and `metadata` (normalised here) is written as the new metadata.json,
// the commit. Before the commit any failure puts every file back as it was;
// the staging folder is gone afterwards either way. Errors: Io at the file
// concerned, Json when the document cannot be written.
Result<void> replace_channel_files(const std::filesystem::path& recording_dir,
                                   const std::filesystem::path& staging_dir,
                                   const std::vector<std::string>& replaced, const json::Value& metadata,
                                   const std::vector<FileCopy>& copies = {}, const SwapFault& fault = {});

// Finishes or undoes a swap that was cut short (".swap" inside the folder):
// finished when its new metadata.json is already in place, undone otherwise.
// Leftover working folders are removed. Nothing to do is success.
Result<void> recover_recording_folder(const std::filesystem::path& recording_dir);

// ------------------------------------------------------------ the join's records

// One entry of cwParts: from start_ms on, rect01 of the joined picture shows
// the recorded content.
struct Part {
  double start_ms = 0;
  project::Rect rect01;
  friend bool operator==(const Part&, const Part&) = default;
};

// One entry of cwAppended: [start_ms, duration_ms].
struct AppendedSpan {
  double start_ms = 0;
  double duration_ms = 0;
  friend bool operator==(const AppendedSpan&, const AppendedSpan&) = default;
};

struct ChannelFile {
  std::string file_name;
  double offset_ms = 0;  // after the screen session's start
  friend bool operator==(const ChannelFile&, const ChannelFile&) = default;
};

// One recording folder read for a join.
struct JoinSource {
  std::filesystem::path dir;
  std::string screen_file;
  VideoProbe screen_probe;
  std::vector<BoundsMove> bounds_moves;  // sorted by time
  std::vector<Part> parts;               // sorted by start
  json::Value metadata;
  json::Value screen_session;
  double screen_start_ms = 0;
  project::Rect bounds;

  [[nodiscard]] double unix_start_ms() const;
  [[nodiscard]] std::uint64_t next_channel_index() const;
  [[nodiscard]] std::optional<json::Value> find_recorder(const std::vector<std::string_view>& types) const;
  [[nodiscard]] std::optional<ChannelFile> channel_file(const std::vector<std::string_view>& types) const;
  [[nodiscard]] std::optional<std::string> cursor_images_folder() const;
};

// Reads dir/metadata.json and probes the screen video. Refusals: "the
// recording has no screen video", "a recording that was paused and resumed
// cannot be joined yet", "the screen video has no file", and
// check_plain_names'. Changes nothing.
Result<JoinSource> read_join_source(const std::filesystem::path& dir);

std::optional<std::uint64_t> recorder_channel_index(const json::Value& recorder);
std::optional<project::Rect> read_positive_rect(const json::Value& value);
// cwBoundsMoves and cwParts of a configuration value (empty when malformed).
std::vector<BoundsMove> read_bounds_moves(const json::Value* value);
std::vector<Part> read_parts(const json::Value* value);

// The cursor images of `other` missing from `target`'s cursor folder, as
// copies for the swap (links and non-files skipped).
Result<std::vector<FileCopy>> cursor_image_copies(const JoinSource& target, const JoinSource& other);

// ------------------------------------------------------------ join plan

struct Crops {
  project::Rect target{0, 0, 1, 1};
  project::Rect appended{0, 0, 1, 1};
};

struct Vec2 {
  double x = 0;
  double y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct JoinPlan {
  std::optional<std::vector<Part>> parts;  // none: B scaled into A's picture
  std::uint32_t width = 0;                 // even
  std::uint32_t height = 0;                // even
  Vec2 appended_offset;
  Vec2 appended_size;
  Vec2 bounds_per_pixel;
  friend bool operator==(const JoinPlan&, const JoinPlan&) = default;
};

JoinPlan plan_join(const JoinSource& a, const JoinSource& b, const Crops& crops);
json::Value parts_to_json(const std::vector<Part>& parts);

// ------------------------------------------------------------ join command

struct AudioJoinChannel {
  std::string_view type;
  std::string_view resample;
  std::string_view layout;
  std::string_view label;
};
extern const AudioJoinChannel AUDIO_JOIN_CHANNELS[2];

struct RenamePair {
  std::string old_name;
  std::string new_name;
  friend bool operator==(const RenamePair&, const RenamePair&) = default;
};

struct JoinCommand {
  std::vector<std::string> inputs;  // absolute paths; the index is the input number
  std::vector<std::string> filters;
  std::vector<std::string> outputs;
  std::vector<json::Value> new_recorders;
  std::vector<RenamePair> renames;
  std::string display_file;
  std::vector<std::string> replaced_files;
  std::vector<project::RecordingRange> camera_gaps;
  std::optional<double> microphone_offset_ms;
  bool has_microphone = false;
  bool has_system_audio = false;

  // The whole ffmpeg argument list (each input behind -protocol_whitelist file).
  [[nodiscard]] std::vector<std::string> arguments() const;
};

// `probe` answers the camera probes (probe_video unless a test says otherwise).
Result<JoinCommand> build_join_command(
    const JoinSource& a, const JoinSource& b, const JoinPlan& plan, std::uint64_t first_channel,
    const std::function<Result<VideoProbe>(const std::filesystem::path&)>& probe = probe_video);

std::string black_filler_source(std::uint32_t width, std::uint32_t height, double seconds);
std::string camera_file_stem(std::string_view file_name);
json::Value recorder_configuration(const json::Value& recorder);
std::optional<std::string> recorder_type(const json::Value& recorder);
// The screen's output stem for A's screen file: without "-0.m3u8", else "channel-1-display".
std::string display_stem(std::string_view screen_file);

// ------------------------------------------------------------ input and cursor files

Result<std::vector<json::Value>> read_event_list(const std::filesystem::path& path);
Result<void> write_event_list(const std::filesystem::path& path, const std::vector<json::Value>& values);
std::string event_list_text(const std::vector<json::Value>& values);
json::Value session_with_timing(const json::Value& source, std::string_view output_file_name);
std::string cursors_info_file(const json::Value& recorder);
inline std::string default_cursors_info_file() {
  return "cursors.json";
}

Result<void> join_recording_parts(const JoinSource& a, const JoinSource& b, const JoinPlan& plan,
                                  const std::filesystem::path& out_dir, const json::Value& metadata,
                                  std::vector<json::Value>& new_recorders);

Result<void> trim_input_events(const std::filesystem::path& src, const std::filesystem::path& dst,
                               const json::Value& metadata, double keep_ms);

// ------------------------------------------------------------ the operations

const json::Value* find_screen_recorder(const json::Array& recorders);
const json::Value* find_display_recorder(const json::Array& recorders);
std::optional<RenamePair> find_rename(const std::vector<RenamePair>& renames, std::string_view name);

// Appends the recording at `appended_dir` to the one at `target_dir`. The
// caller sets the progress total (both lengths) beforehand.
Result<project::AppendedRecording> append_recording(const std::filesystem::path& target_dir,
                                                    const std::filesystem::path& appended_dir,
                                                    const Crops& crops,
                                                    std::atomic<std::uint64_t>& progress_ms,
                                                    const std::atomic<bool>& cancel);

// Appends a video file to the recording at `target_dir`.
Result<AppendedSpan> append_video_to_recording(const std::filesystem::path& target_dir,
                                               const std::filesystem::path& video_path,
                                               std::atomic<std::uint64_t>& progress_ms,
                                               const std::atomic<bool>& cancel);

// Keeps the first keep_ms of every channel (stream copies). keep_ms <= 0 or
// >= the screen's length - 1 changes nothing. `cancel` is looked at between
// the ffmpeg runs (Capture "cancelled", nothing changed).
Result<void> shorten_recording(const std::filesystem::path& recording_dir, double keep_ms,
                               const std::atomic<bool>* cancel = nullptr);

// Keeps the cwParts entries that are objects with a numeric startMs below keep_ms.
void keep_parts_before(json::Array& parts, double keep_ms);

// A finished run's error output, as UTF-8, trimmed.
std::string trimmed_stderr(const Output& output);

}  // namespace cw::recording
