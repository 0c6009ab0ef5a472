// A recording folder's `metadata.json` as the project side reads it: the
// recorder entries with their sessions, the recording's sessions, its state
// and every other key. Read straight from the text in one pass; never written
// back from these records.
//
// File names in here (`outputFilename`, the event files, `logFilename`,
// `cursorImagesFolder`, `cursorsInfoFile`) are kept as stored text; code that
// opens them confines them to the recording folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"
#include "cw/project/geometry.hpp"

namespace cw::project {

// One session of one recorder.
struct RecorderSession {
  double duration_ms = 0;
  double process_time_start_ms = 0;  // recorder's monotonic clock
  double process_time_end_ms = 0;
  double unix_start_ms = 0;
  double unix_end_ms = 0;
  std::optional<std::string> output_filename{};
  std::optional<Rect> bounds{};  // captured area, in the display's points
  std::optional<double> display_refresh_rate{};
  std::optional<double> recording_scale{};  // recorded pixels per point of `bounds`
  std::optional<std::string> key_strokes_filename{};
  std::optional<std::string> mouse_clicks_filename{};
  std::optional<std::string> mouse_moves_filename{};
  json::Object extras{};

  friend bool operator==(const RecorderSession&, const RecorderSession&) = default;
  static const json::Record<RecorderSession>& record();
};

// One recorder entry (screen, camera, an audio stream, input, cursor).
struct Recorder {
  std::string id{};
  std::string type{};  // free text: "display", "window", "camera", "webcam", "microphone", "systemAudio", ...
  // Taken whole. The screen recorder's also holds the program's `cwParts`,
  // `cwAppended`, `cwBoundsMoves` and `cropRect`.
  json::Object configuration{};
  std::vector<RecorderSession> sessions{};
  std::optional<std::string> cursor_images_folder{};
  std::optional<std::string> cursors_info_file{};
  json::Object extras{};

  friend bool operator==(const Recorder&, const Recorder&) = default;
  static const json::Record<Recorder>& record();

  // Reads the entry's keys with the reader just inside its opening brace;
  // consumes the closing brace too.
  static json::Result<Recorder> from_json(json::TextReader& reader);
};

// One recording session: from a start or resume to the next pause or finish.
struct Session {
  double duration_ms = 0;
  double process_time_start_ms = 0;
  double process_time_end_ms = 0;
  double unix_start_ms = 0;
  double unix_end_ms = 0;
  json::Object extras{};

  friend bool operator==(const Session&, const Session&) = default;
  static const json::Record<Session>& record();
};

struct RecordingMetadata {
  std::optional<std::string> log_filename{};
  std::optional<std::string> omnirecorder_version{};
  std::vector<Recorder> recorders{};
  std::vector<Session> sessions{};
  std::optional<std::string> state{};  // "partial" while recording, "complete" after; any text kept
  json::Object extras{};

  friend bool operator==(const RecordingMetadata&, const RecordingMetadata&) = default;
  static const json::Record<RecordingMetadata>& record();

  // Reads one object at the reader's position and leaves the reader just
  // behind its closing brace; the caller checks what follows.
  static json::Result<RecordingMetadata> from_json(json::TextReader& reader);
  // Reads a whole file's text; only white space may follow the object.
  static json::Result<RecordingMetadata> from_json(std::string_view text);
  // Reads a parsed document, taking its texts, lists and maps apart. The
  // error texts are those of the text reader, without a position.
  static json::Result<RecordingMetadata> from_value(json::Value value);

  // The first "display" recorder, else the first "window" one.
  [[nodiscard]] const Recorder* screen_recorder() const;
};

// An element of the screen recorder's `cwBoundsMoves`, [t, x, y]: from time
// `t` (ms, on the recorder's process clock, which the input events share) on,
// the recorded area's top-left corner is at (x, y) in the input events'
// screen coordinates.
struct BoundsMove {
  double t = 0;
  double x = 0;
  double y = 0;
  friend bool operator==(const BoundsMove&, const BoundsMove&) = default;
};

// A part of a joined recording (an element of the screen recorder's
// `cwParts`): from `start_ms` on, `rect01` of the joined picture holds the
// recorded content. Read from {startMs, rect01} or [startMs, rect01].
struct Part {
  double start_ms = 0;
  Rect rect01{};

  friend bool operator==(const Part&, const Part&) = default;
  static const json::Record<Part>& record();
};

}  // namespace cw::project
