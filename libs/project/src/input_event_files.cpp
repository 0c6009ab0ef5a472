/*
 * Writes recorded input events to JSON array files and reads them back. open_event_file() creates
 * the file, write_input_event() collects events in a buffer and writes it out as it fills, and
 * close_event_file() adds the closing bracket and reports the last errors. An EventFile that is
 * merely destroyed writes its buffer without that bracket. parse_input_events() accepts such a cut
 * file and keeps its complete events, while damage before the end is an error.
 */
#include "cw/project/input_event_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"

namespace cw::project {
namespace fs = std::filesystem;

// Keys in the order the event files write them.
const json::Record<InputEvent>& InputEvent::record() {
  // `activeModifiers` may be missing from a file and then keeps its default. Keys outside this
  // table are collected in `extras`, which lets write_event_object() put them back.
  static const json::Record<InputEvent> r{
      "InputEvent",
      {
          json::field("activeModifiers", &InputEvent::active_modifiers, json::defaulted),
          json::field("button", &InputEvent::button),
          json::field("caretX", &InputEvent::caret_x),
          json::field("caretY", &InputEvent::caret_y),
          json::field("character", &InputEvent::character),
          json::field("cursorId", &InputEvent::cursor_id),
          json::field("isARepeat", &InputEvent::is_a_repeat),
          json::field("keyCode", &InputEvent::key_code),
          json::field("processTimeMs", &InputEvent::process_time_ms),
          json::field("type", &InputEvent::type),
          json::field("unixTimeMs", &InputEvent::unix_time_ms),
          json::field("x", &InputEvent::x),
          json::field("y", &InputEvent::y),
      },
      {.extras = &InputEvent::extras}};
  return r;
}

namespace {

constexpr std::size_t buffer_size = 8192;

// The event table with the keys that a read checks for when they are missing
// first, in this order: type, processTimeMs, unixTimeMs. The files are
// written in key order by write_event_object() below.
const json::Record<InputEvent>& reading_record() {
  // The outer loop runs over the three keys, so their order here decides the order in the table;
  // the second loop adds the other fields so that none is lost. Options are copied too, or unknown
  // keys would be treated differently.
  static const json::Record<InputEvent> r = [] {
    const auto& fields = InputEvent::record().fields();
    std::vector<json::Field<InputEvent>> ordered;
    for (std::string_view key : {"type", "processTimeMs", "unixTimeMs"})
      for (const auto& f : fields)
        if (f.key == key) ordered.push_back(json::Field<InputEvent>{f});
    for (const auto& f : fields)
      if (f.key != "type" && f.key != "processTimeMs" && f.key != "unixTimeMs")
        ordered.push_back(json::Field<InputEvent>{f});
    return json::Record<InputEvent>{"InputEvent", std::move(ordered), InputEvent::record().opts()};
  }();
  return r;
}

// Appends one JSON object to a string it does not own. Callers may append a value to that string
// themselves right after key(), as the array and the boolean below do; `first_` only tracks
// whether a comma is due before the next key.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  // A key of the event table: it needs no escapes.
  void key(std::string_view k) {
    separate();
    out_ += '"';
    out_ += k;
    out_ += "\":";
  }
  void any_key(std::string_view k) {
    separate();
    json::write_string(out_, k);
    out_ += ':';
  }
  void number(std::string_view k, double v) {
    key(k);
    json::write_float(out_, v);
  }
  void number(std::string_view k, const std::optional<double>& v) {
    if (v) number(k, *v);
  }
  void text(std::string_view k, const std::optional<std::string>& v) {
    if (!v) return;
    key(k);
    json::write_string(out_, *v);
  }
  void end() { out_ += '}'; }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

// Keys are written by hand in the order of InputEvent::record(), so a field added there must be
// added here as well. Absent optionals are left out, but `activeModifiers` is written even when
// empty.
void write_event_object(std::string& out, const InputEvent& e) {
  ObjectWriter w(out);
  w.key("activeModifiers");
  out += '[';
  for (std::size_t i = 0; i < e.active_modifiers.size(); ++i) {
    if (i) out += ',';
    json::write_string(out, e.active_modifiers[i]);
  }
  out += ']';
  w.text("button", e.button);
  w.number("caretX", e.caret_x);
  w.number("caretY", e.caret_y);
  w.text("character", e.character);
  w.text("cursorId", e.cursor_id);
  if (e.is_a_repeat) {
    w.key("isARepeat");
    out += *e.is_a_repeat ? "true" : "false";
  }
  if (e.key_code) {
    w.key("keyCode");
    out += std::to_string(*e.key_code);
  }
  w.number("processTimeMs", e.process_time_ms);
  w.text("type", e.type);
  w.number("unixTimeMs", e.unix_time_ms);
  w.number("x", e.x);
  w.number("y", e.y);
  // Unknown keys of a read event go back after the known ones.
  for (const auto& [k, v] : e.extras) {
    // A key of the event table found among the extras is skipped, since the object would otherwise
    // hold it twice.
    if (reading_record().find(k) >= 0) continue;
    w.any_key(k);
    json::write_compact(out, v);
  }
  w.end();
}

// Whether the reader stopped because the text ended: the writer of the file
// died before its closing bracket, maybe in the middle of an event.
bool ends_early(std::string_view text, const json::Error& error) {
  if (error.message.starts_with("EOF while parsing")) return true;
  std::size_t last_break = text.rfind('\n');
  std::size_t line = 1;
  for (char c : text)
    if (c == '\n') ++line;
  std::size_t last_line_length =
      last_break == std::string_view::npos ? text.size() : text.size() - last_break - 1;
  return error.line == line && error.column >= last_line_length;
}

// A file cut inside a multi-byte character ends in an incomplete sequence;
// the text before it is still UTF-8.
std::string_view without_cut_character(std::string_view bytes) {
  // Steps back up to three bytes looking for a lead byte that promises more bytes than follow.
  // With a text ending in E2 82, one byte back finds 82, which is no lead; two back finds E2,
  // which wants 3, so both are dropped. An empty result means the invalid bytes are not a cut at
  // the end.
  for (std::size_t cut = 1; cut <= 3 && cut <= bytes.size(); ++cut) {
    auto head = bytes.substr(0, bytes.size() - cut);
    auto tail = bytes.substr(bytes.size() - cut);
    auto lead = static_cast<unsigned char>(tail[0]);
    std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (want > cut && unicode::is_valid_utf8(head)) return head;
  }
  return {};
}

bool is_valid_utf8_value(const json::Value& v) {
  if (v.is_string()) return unicode::is_valid_utf8(v.as_string());
  if (v.is_array()) {
    for (const auto& e : v.as_array())
      if (!is_valid_utf8_value(e)) return false;
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.as_object())
      if (!unicode::is_valid_utf8(k) || !is_valid_utf8_value(e)) return false;
  }
  return true;
}

// Why an event cannot be written so that the file stays readable: a time
// that is not finite (an optional number that is not finite is written as
// null, which reads back as absent), or text that is not UTF-8. None when it
// can.
std::optional<std::string_view> unwritable(const InputEvent& e) {
  if (!std::isfinite(e.process_time_ms) || !std::isfinite(e.unix_time_ms))
    return "the input event holds a time that is not finite";
  auto valid = [](const std::optional<std::string>& t) { return !t || unicode::is_valid_utf8(*t); };
  bool texts = valid(e.button) && valid(e.character) && valid(e.cursor_id) && unicode::is_valid_utf8(e.type);
  for (const auto& m : e.active_modifiers) texts = texts && unicode::is_valid_utf8(m);
  for (const auto& [k, v] : e.extras) texts = texts && unicode::is_valid_utf8(k) && is_valid_utf8_value(v);
  if (!texts) return "the input event holds text that is not valid UTF-8";
  return std::nullopt;
}

}  // namespace

InputEventFileNames input_event_file_names(std::uint32_t session_index) {
  std::string n = std::to_string(session_index);
  return {"keystrokes-" + n + ".json", "mouseclicks-" + n + ".json", "mousemoves-" + n + ".json"};
}

// Takes ownership of the descriptor. The opening bracket waits in the buffer, so it reaches the
// disk with the first flush.
EventFile::EventFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {
  buffer_.reserve(buffer_size);
  buffer_ += '[';
}

// The moved-from file is left with descriptor -1, which makes its release() do nothing; otherwise
// both objects would close the same descriptor.
EventFile::EventFile(EventFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      events_written_(other.events_written_) {}

EventFile& EventFile::operator=(EventFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    events_written_ = other.events_written_;
  }
  return *this;
}

EventFile::~EventFile() {
  release();
}

bool EventFile::flush() {
  if (!cw::write_all(fd_, buffer_)) return false;
  buffer_.clear();
  return true;
}

// Has no way to report a failed write, so callers who need to know must use close_event_file().
// The -1 makes a second call harmless.
void EventFile::release() {
  if (fd_ < 0) return;
  flush();
  ::close(fd_);
  fd_ = -1;
}

// An existing file is emptied at once. O_NOFOLLOW makes the open fail when the last part of the
// path is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs started later.
ProjectResult<EventFile> open_event_file(const fs::path& path) {
  int fd = -1;
  do {
    // Never through a link planted at the name.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(path, errno));
  return EventFile(fd, path);
}

ProjectResult<void> write_input_event(EventFile& file, const InputEvent& event) {
  if (file.fd_ < 0) return std::unexpected(io_error(file.path_, EBADF));
  // One bad event must not make the whole file unreadable: it is refused
  // before anything is written.
  if (auto why = unwritable(event))
    return std::unexpected(io_error_message(file.path_, std::string(*why), EINVAL));
  std::string piece;
  piece.reserve(128);
  // The separator goes in front of an event, not behind it, so a file cut after any complete event
  // has no dangling comma.
  piece += file.events_written_ == 0 ? "\n" : ",\n";
  write_event_object(piece, event);
  // With 8100 bytes waiting, a 200-byte event would pass 8192, so the buffer is written first and
  // the event starts the next one.
  if (file.buffer_.size() + piece.size() > buffer_size && !file.flush())
    return std::unexpected(io_error(file.path_, errno));
  // An event larger than the whole buffer goes straight to the file. The sum above was then over
  // the limit too, so earlier events are already written and the order holds.
  if (piece.size() > buffer_size) {
    if (!cw::write_all(file.fd_, piece)) return std::unexpected(io_error(file.path_, errno));
  } else {
    file.buffer_ += piece;
  }
  ++file.events_written_;
  return {};
}

ProjectResult<void> close_event_file(EventFile&& file) {
  EventFile owned = std::move(file);
  if (owned.fd_ < 0) return std::unexpected(io_error(owned.path_, EBADF));
  owned.buffer_ += "\n]";
  bool flushed = owned.flush();
  // Saved now because the close() below may overwrite errno.
  int err = errno;
  // Taking the descriptor out keeps the destructor of `owned` from closing it a second time.
  int fd = std::exchange(owned.fd_, -1);
  if (!flushed) {
    ::close(fd);
    return std::unexpected(io_error(owned.path_, err));
  }
  // On Linux the descriptor is already released when close() reports EINTR, so that is not counted
  // as a failure and must not be retried.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(io_error(owned.path_, errno));
  return {};
}

ProjectResult<std::vector<InputEvent>> parse_input_events(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::string_view text = *bytes;
  if (!unicode::is_valid_utf8(text)) {
    text = without_cut_character(text);
    if (text.empty())
      return std::unexpected(io_error_message(path, "stream did not contain valid UTF-8", EILSEQ));
  }

  std::vector<InputEvent> events;
  auto early = [&](const json::Error& e) -> ProjectResult<std::vector<InputEvent>> {
    if (!ends_early(text, e)) return std::unexpected(json_error(path, e));
    log::warn(
        "input events file {} ends early (its recorder stopped while writing); keeping its {} complete "
        "events",
        display_path(path), events.size());
    return std::move(events);
  };

  json::TextReader r(text);
  int c = r.peek();
  // An empty file counts as cut before its first byte and gives an empty list, not an error.
  if (c == -1) return early(r.error_at_next("EOF while parsing a value"));
  if (c != '[') return std::unexpected(json_error(path, json::invalid_type_at(r, "a sequence")));
  if (auto ok = r.enter_array(); !ok) return early(ok.error());
  const auto& record = reading_record();
  for (;;) {
    auto more = r.next_element();
    if (!more) return early(more.error());
    if (!*more) break;
    auto event = record.read_text(r);
    if (!event) return early(event.error());
    events.push_back(std::move(*event));
  }
  // The array is closed by now, so anything but whitespace after it is an error and not an early
  // end.
  if (auto ok = r.finish(); !ok) return std::unexpected(json_error(path, ok.error()));
  return events;
}

}  // namespace cw::project
