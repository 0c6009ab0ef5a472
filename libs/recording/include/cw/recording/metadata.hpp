// The recording folder's `metadata.json` and `metadata-raw.json`: written
// from the recorder's manifest, the same bytes in both, and read back as the
// record that opening a package reads.
//
// Layout: one object, members in a fixed order (logFilename,
// omnirecorderVersion, recorders, sessions, state), pretty-printed with two
// spaces, no line break after the closing brace. Recorders, in order: the
// cursor and input recorders (only with input tracking), the screen, one per
// audio channel, the camera. Every float that is whole and below 9e15 in
// magnitude is written as an integer (normalize_json_numbers).
//
// Plain functions of their inputs; write_metadata_files runs on its caller's
// thread and takes no lock (it reads the document back on a thread of its own,
// "cw-meta-read", joined before it returns). The recorder's other threads
// never write these files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/recording_metadata.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

inline constexpr std::string_view metadata_file_name = "metadata.json";
inline constexpr std::string_view metadata_raw_file_name = "metadata-raw.json";

enum class AudioKind { Microphone, SystemAudio };
// "microphone", "systemAudio"
std::string_view audio_kind_name(AudioKind kind);

// One recorded audio stream.
struct AudioChannel {
  std::optional<std::string> device_name;  // none for the system's sound
  AudioKind kind = AudioKind::Microphone;
  std::uint32_t channel = 0;  // channel number k of "channel-<k>-<kind>"
  friend bool operator==(const AudioChannel&, const AudioChannel&) = default;
};

// The recorded camera.
struct CameraEntry {
  std::string device_name;
  std::uint64_t channel = 0;
  friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

// One finished session: from a start or resume to a pause or the finish.
struct ManifestSession {
  std::uint64_t index = 0;      // n, counted from 0
  double process_start_ms = 0;  // process clock
  double process_end_ms = 0;
  double unix_start_ms = 0;  // wall clock, ms since 1970-01-01 UTC
  double unix_end_ms = 0;
  friend bool operator==(const ManifestSession&, const ManifestSession&) = default;
};

// What the recorder knows of a recording; it appends a session after each
// pause and at the finish. Plain value.
struct RecordingManifest {
  std::optional<project::Rect> crop_rect;  // the plan's crop, points; none: whole display
  std::vector<std::uint32_t> excluded_window_ids;
  std::vector<project::BoundsMove> bounds_moves;  // times ascend
  double quality = 0.85;                          // video encoding quality factor
  project::Rect bounds;                           // the plan's bounds, desktop points
  double display_refresh_rate = 60;
  double recording_scale = 1;  // points per recorded pixel
  std::uint32_t display_id = 0;
  std::uint32_t max_key_frame_interval = 120;
  bool exclude_finder_desktop_icons = false;
  std::string version;
  std::vector<AudioChannel> audio_channels;  // in channel order
  std::vector<ManifestSession> sessions;
  std::optional<CameraEntry> camera;
  std::optional<bool> capture_keystrokes;  // none: no input and cursor recorders
  friend bool operator==(const RecordingManifest&, const RecordingManifest&) = default;
};

// The document of the manifest with the state word ("partial", "complete"),
// numbers normalised. A float that is not finite is null.
json::Value build_recording_metadata(const RecordingManifest& manifest, std::string_view state);

// durationMs, processTimeStartMs, processTimeEndMs, unixStartMs, unixEndMs.
json::Object session_timing_object(const ManifestSession& session);
// x, y, width, height.
json::Object rect_object(const project::Rect& rect);

// Every float at any depth that is whole with a magnitude below 9e15 becomes
// an integer (unsigned when not negative; -0.0 becomes 0); other values and
// the order of object members are unchanged.
json::Value normalize_json_numbers(json::Value value);

// Writes the document to `metadata.json`, then the same bytes to
// `metadata-raw.json`, each replaced atomically (a reader or a crash sees the
// old or the new file, never a torn one), and returns the document read back.
// Errors: `Json` naming the key when a session time is not finite or a
// bounds member is not (such a file would no longer read), before anything is
// written; `Io` at the file that could not be written (after a failure at
// `metadata.json` the raw file is not attempted); `Json` when the read-back fails.
Result<project::RecordingMetadata> write_metadata_files(const RecordingManifest& manifest,
                                                        const std::filesystem::path& folder,
                                                        std::string_view state);

}  // namespace cw::recording
