// Readers of a recording's data that hide how it is stored: values kept in a
// recorder's `configuration` (the recorded area, its moves, the parts of a
// joined recording, the pieces appended to it), a session's media file and
// input events, and the tail of an appended recording that no edit uses.
//
// File names come from the recording's metadata.json, which is outside
// input: each must be a single plain name inside the recording folder. An
// empty name, ".", "..", or a name holding "/", "\" or NUL (so also an
// absolute path) is refused with `Io` naming the recording folder and the
// name, and nothing outside the folder is opened.
//
// The readers keep no state and may run on any thread; results are owned
// copies.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "cw/project/errors.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/input_events.hpp"
#include "cw/project/recording_metadata.hpp"
#include "cw/project/store.hpp"

namespace cw::project {

// A piece appended to the end of a recording: where it starts, in recording
// (source) ms, and how long it is.
struct AppendedRange {
  double start_ms = 0;
  double length_ms = 0;
  friend bool operator==(const AppendedRange&, const AppendedRange&) = default;
};

// The input events of one recording session.
struct SessionInputEvents {
  std::vector<InputEvent> mouse_moves;
  std::vector<InputEvent> mouse_clicks;
  std::vector<InputEvent> keystrokes;
  friend bool operator==(const SessionInputEvents&, const SessionInputEvents&) = default;
};

// The configuration readers never fail: a value that is missing, or of the
// wrong form anywhere in it, gives none or an empty list.
//
// `cropRect`: the recorded area, in the input events' screen coordinates.
std::optional<Rect> recording_crop_rect(const Recorder& recorder);
// `cwBoundsMoves`, sorted by t (stable).
std::vector<BoundsMove> recording_bounds_moves(const Recorder& recorder);
// `cwParts`, sorted by start (stable).
std::vector<Part> recording_parts(const Recorder& recorder);
// The same two from the configuration's value already looked up (null: none),
// for callers that hold the document rather than its records.
std::vector<BoundsMove> bounds_moves_from(const json::Value* cw_bounds_moves);
std::vector<Part> parts_from(const json::Value* cw_parts);
// `cwAppended`, in stored order.
std::vector<AppendedRange> recording_appended_ranges(const Recorder& recorder);

// `folder`/`name` for a file name read from the recording's metadata, or the
// refusal described at the top of this header.
ProjectResult<std::filesystem::path> recording_file(const std::filesystem::path& recording_folder,
                                                    std::string_view name);

// The session's media file: its `outputFilename` when something exists
// there, else the first of <stem>.m3u8, .mp4, .m4a, .mov that exists; none
// without an `outputFilename` or a file. Fails only for a refused name.
ProjectResult<std::optional<std::filesystem::path>> find_recording_media(
    const RecorderSession& session, const std::filesystem::path& recording_folder);

// The session's three event files (a name that is absent or names no file
// gives an empty list). The first file that fails ends the call: `Io` or
// `Json` naming it (see parse_input_events), or a refused name.
ProjectResult<SessionInputEvents> read_input_events(const std::filesystem::path& recording_folder,
                                                    const RecorderSession& session);

// The source time from which the pieces appended to the screen recording are
// used by no slice or detached audio clip of any scene, so that the
// recording can be cut back to it; none when there is nothing to cut. A
// range reaching into a part by no more than max(1 ms, `frame_ms`) (one
// frame of the screen recording) leaves it unused.
std::optional<double> unused_appended_start(const ProjectPackage& package, double frame_ms = 0);

}  // namespace cw::project
