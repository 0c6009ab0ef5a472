// The input event files of a recording session: keystrokes-<n>.json,
// mouseclicks-<n>.json and mousemoves-<n>.json in the recording folder, each
// a JSON array of InputEvent objects in the order the events happened.
//
// Layout as written: "[", then for each event a line break (after a comma
// for every event but the first) and the event as one compact object, then a
// line break and "]" with nothing after it. A file of no events is "[\n]".
//
// A file whose writer died (the recorder crashed or was killed) has no
// closing bracket and may end inside an event; reading keeps its complete
// events instead of refusing the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/project/errors.hpp"
#include "cw/project/input_events.hpp"

namespace cw::project {

struct InputEventFileNames {
  std::string keystrokes;    // keystrokes-<n>.json: "keyDown", "keyUp"
  std::string mouse_clicks;  // mouseclicks-<n>.json: "mouseDown", "mouseUp"
  std::string mouse_moves;   // mousemoves-<n>.json: moves, drags and any other type
};

// The three file names of session `session_index` (0 for the first session).
InputEventFileNames input_event_file_names(std::uint32_t session_index);

// An event file being written. Owned by one thread at a time (the input
// recorder's writer thread). Events go through an 8192-byte buffer, so an
// event costs a write to the file only when the buffer fills. Destroying an
// open file without close_event_file() writes out its buffered events but no
// closing bracket.
class EventFile {
 public:
  EventFile(EventFile&& other) noexcept;
  EventFile& operator=(EventFile&& other) noexcept;
  EventFile(const EventFile&) = delete;
  EventFile& operator=(const EventFile&) = delete;
  ~EventFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::size_t events_written() const { return events_written_; }

 private:
  friend ProjectResult<EventFile> open_event_file(const std::filesystem::path& path);
  friend ProjectResult<void> write_input_event(EventFile& file, const InputEvent& event);
  friend ProjectResult<void> close_event_file(EventFile&& file);

  EventFile(int fd, std::filesystem::path path);
  // Writes out the buffer; false with errno set on failure (the buffer is kept).
  bool flush();
  void release();

  int fd_ = -1;
  std::filesystem::path path_;
  std::string buffer_;
  std::size_t events_written_ = 0;
};

// Creates the file, or empties it when it exists; its buffer starts with "[".
// `Io` naming the path on failure.
ProjectResult<EventFile> open_event_file(const std::filesystem::path& path);

// Appends one event. Floats are written in their shortest form, a whole
// number with ".0" (640.0); an optional number that is not finite is written
// as null (read back as absent). An event whose times are not finite or
// whose texts are not UTF-8 is refused (`Io`, "the input event holds ...")
// before anything is written, so one bad event never spoils the file.
// On failure (`Io` naming the path) the event is not counted as written.
ProjectResult<void> write_input_event(EventFile& file, const InputEvent& event);

// Appends the closing bracket, writes out the buffer and releases the file
// (also when a step fails; the failure is `Io` naming the path).
ProjectResult<void> close_event_file(EventFile&& file);

// The events of one file in file order. `Io` with the path when the file
// cannot be read as text (also when it is a folder); `Json` with the path
// and the reader's error (with its line and column) when the text is not an
// array of event objects. A file that ends before its closing bracket gives
// the events that are complete in it.
ProjectResult<std::vector<InputEvent>> parse_input_events(const std::filesystem::path& path);

}  // namespace cw::project
