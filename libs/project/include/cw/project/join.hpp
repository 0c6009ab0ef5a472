// Joining a project package that the user adds to the end of an open one.
//
// The recording subsystem first joins the two recordings on disk
// (`append_recording`: the added recording's media, sessions, parts, cursors
// and input events go onto the end of the open project's `recording` folder)
// and reports what it did as an AppendedRecording. merge_recording_into_project
// then carries the rest of the added project over, moved in time to follow
// the open project's own material: its voice-over files with their
// transcripts, its imported media files, its microphone transcript, its
// recording markers and the edits of its first scene. It runs on the append
// job's thread; the job owns both packages, so nothing is locked.
//
// Everything taken from the added package is outside input: a voice-over
// file name must be a single plain name, and a media path a relative path of
// plain names, each naming a real folder or file (no symbolic link) inside
// the package. Names that fail the test ("../x", absolute paths, separators
// in a file name) are refused: nothing is read or written for them, and the
// take or media item is carried over as stored, like one whose file is
// missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cw/project/errors.hpp"
#include "cw/project/files.hpp"
#include "cw/project/scene.hpp"
#include "cw/project/store.hpp"

namespace cw::project {

// A range of joined recording time, in milliseconds.
struct RecordingRange {
  double start_ms = 0;
  double end_ms = 0;
  friend bool operator==(const RecordingRange&, const RecordingRange&) = default;
};

// What joining a second recording onto the end of a first one did.
struct AppendedRecording {
  // Where the second recording's microphone sound begins in the joined
  // microphone track (at least 1); set when the joined recording has a
  // microphone channel and the second recording has microphone sound.
  std::optional<double> microphone_offset_ms{};
  // Joined recording time in which the camera track is padding, because that
  // part had no camera.
  std::vector<RecordingRange> camera_gaps{};
  double first_duration_ms = 0;
  double second_duration_ms = 0;
  // Wall-clock start of the first recording's first session plus
  // first_duration_ms, minus the wall-clock start of the second's.
  double date_shift_ms = 0;
  bool has_microphone = false;
  bool has_system_audio = false;
  // The join gave the recording parts with picture rectangles of their own.
  bool layout_changed = false;

  friend bool operator==(const AppendedRecording&, const AppendedRecording&) = default;
};

// Voice-over file name in the added package -> name of its copy in the target.
using TakeRenames = std::unordered_map<std::string, std::string>;

// Carries the added package into the target (see the top of this header).
// Precondition: the recordings are already joined. On success the target in
// memory is complete and ready to be saved (the caller saves it); its folder
// holds the copied takes, media and transcripts. On failure the target, in
// memory and on disk, is as it was: files copied or rewritten by the join
// are removed or restored. Errors: `Io` for a copy, `Io`/`Json` for a
// transcript or the target's recording/metadata.json; `UnreadableList` when
// a program list of either first scene does not read.
ProjectResult<void> merge_recording_into_project(ProjectPackage& target, const ProjectPackage& added,
                                                 const AppendedRecording& appended);

// Appends the added first scene's edits to the target's first scene: slices
// (one covering the whole added recording when it has none), zooms, layouts
// (with "screen-only" layouts over the camera gaps), masks and takes move by
// first_duration_ms in recording time; overlay clips and detached audio
// clips move by the target's timeline length. Items get new ids; take file
// names follow `renames`. Fails with `UnreadableList` when a program list
// of either scene (cwTracks, cwMedia, cwAudioClips) is stored but does not
// read, leaving `target` as it was.
[[nodiscard]] ProjectResult<void> merge_appended_scene(Scene& target, const Scene& added,
                                                       const AppendedRecording& appended,
                                                       const TakeRenames& renames);

// Timeline length of a scene: its slices' lengths (a title card's duration;
// a recording slice's source length times its time scale, 1 when not above
// 0), negatives and NaN counting 0.
double scene_timeline_length_ms(const Scene& scene);

// Copies the file `source` to `dest`, creating `dest`'s folder with its
// parents (`Io` with that folder). The copy goes through a temporary file
// and replaces `dest` only when complete (`Io` with `dest`). A symbolic
// link at `source` is not followed.
ProjectResult<void> copy_package_file(const std::filesystem::path& source, const std::filesystem::path& dest);

// A media path a package may use: plain names joined by "/" (so relative,
// without "." or ".." components or empty ones).
bool is_package_relative_path(std::string_view path);

// A marker's "date" moved by `shift_ms`, rounded to whole milliseconds, as
// "YYYY-MM-DDThh:mm:ss.mmmZ"; none when the text is no RFC 3339 date, the
// shift is not finite or the result falls outside the years 1 to 9999.
std::optional<std::string> shifted_marker_date(std::string_view date, double shift_ms);

}  // namespace cw::project
