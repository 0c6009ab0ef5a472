// The join's private records and steps: channel helpers, the records read
// from a recording folder, the plan and command of one ffmpeg join, and the
// event and cursor files. Shared by append, shorten and import.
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
#include "cw/project/recording_metadata.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/recording/join/append.hpp"
#include "cw/recording/join/shorten.hpp"
#include "cw/recording/join/swap.hpp"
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
// The recording's length as its metadata gives it: the document's first
// session's durationMs, else the screen recorder's first session's, else
// `fallback`.
double recording_length_ms(const json::Value& metadata, double fallback);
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

// ------------------------------------------------------------ the join's records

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
  std::vector<project::BoundsMove> bounds_moves;  // sorted by time
  std::vector<project::Part> parts;               // sorted by start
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

// The cursor images of `other` missing from `target`'s cursor folder, as
// copies for the swap (links and non-files skipped).
Result<std::vector<FileCopy>> cursor_image_copies(const JoinSource& target, const JoinSource& other);

// ------------------------------------------------------------ join plan

struct Vec2 {
  double x = 0;
  double y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct JoinPlan {
  std::optional<std::vector<project::Part>> parts;  // none: B scaled into A's picture
  std::uint32_t width = 0;                          // even
  std::uint32_t height = 0;                         // even
  Vec2 appended_offset;
  Vec2 appended_size;
  Vec2 bounds_per_pixel;
  friend bool operator==(const JoinPlan&, const JoinPlan&) = default;
};

JoinPlan plan_join(const JoinSource& a, const JoinSource& b, const Crops& crops);
json::Value parts_to_json(const std::vector<project::Part>& parts);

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

// A finished run's error output, as UTF-8, trimmed.
std::string trimmed_stderr(const Output& output);

}  // namespace cw::recording
