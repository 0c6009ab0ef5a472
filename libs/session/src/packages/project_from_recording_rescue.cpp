/*
 * Recovers the one session that was running when the recorder was killed. Numbered MP4 segments
 * are measured by walking their boxes, the whole ones are listed in a new playlist, and the start
 * time comes from the recorder's log. The session is then added to the metadata of the recording
 * and of its recorders. Metadata is written last, so an earlier stop leaves it as it was. Parsing
 * helpers return no value when a size does not fit, and that is how a segment cut short by the
 * kill is told from a whole one.
 */
#include "packages/project_from_recording_rescue.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/media/mp4_box.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/input_event_files.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/recording_metadata.hpp"

namespace cw::session::detail {
namespace {

namespace fs = std::filesystem;
using json::Array;
using json::Object;
using json::Value;

// Larger index boxes than this are not from a recording.
constexpr std::uint64_t max_index_box = 64ULL << 20;

// Callers check the size first: substr throws when `at` is past the end and shortens a field that
// the end cuts off.
std::uint64_t be(std::string_view bytes, std::size_t at, std::size_t n) {
  return media::mp4_number(bytes.substr(at, n));
}

// `body` is a view into the bytes that were parsed, so that buffer must outlive the box.
struct Box {
  std::string type;
  std::string_view body;  // in-memory boxes only
};

// The boxes that tile `bytes`; none when one runs past the end.
std::optional<std::vector<Box>> child_boxes(std::string_view bytes) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  // Each header is read against the bytes still left, and the next box starts where this one ends.
  // Empty input gives an empty list, which is not the same as none.
  while (at < bytes.size()) {
    auto box = media::read_mp4_box_header(bytes.substr(at, media::mp4_box_header_bytes), bytes.size() - at);
    if (!box) return std::nullopt;
    boxes.push_back(Box{std::move(box->type), bytes.substr(at + box->header, box->size - box->header)});
    at += box->size;
  }
  return boxes;
}

// The first box of that type, or null; the pointer is valid as long as `boxes` is.
const Box* find_box(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& box : boxes)
    if (box.type == type) return &box;
  return nullptr;
}

// The path through nested boxes, e.g. {"trak", "mdia", "mdhd"}.
std::optional<std::string_view> nested_body(std::string_view bytes,
                                            std::initializer_list<std::string_view> path) {
  // Each step narrows `bytes` to the body of the first matching box. The box list dies at the end
  // of the round, but the body still views the caller's buffer.
  for (std::string_view type : path) {
    auto boxes = child_boxes(bytes);
    if (!boxes) return std::nullopt;
    const Box* box = find_box(*boxes, type);
    if (!box) return std::nullopt;
    bytes = box->body;
  }
  return bytes;
}

// The top-level boxes of a file, the index boxes read whole; none when the
// file does not read or its last box is cut short.
std::optional<std::vector<std::pair<std::string, std::string>>> file_boxes(const fs::path& path) {
  auto fd = open_regular_file(path, Links::NoFollow);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::pair<std::string, std::string>> boxes;
  auto read_at = [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
    std::string out(n, '\0');
    // A short read counts as a failure, so callers get all `n` bytes or nothing.
    if (read_all_at(fd->get(), out.data(), n, offset) != static_cast<ssize_t>(n)) return std::nullopt;
    return out;
  };
  std::uint64_t at = 0;
  while (at < file_size) {
    // Near the end fewer bytes may remain than a full header takes; asking for more would fail a
    // file that is whole.
    auto head = read_at(
        at, static_cast<std::size_t>(std::min<std::uint64_t>(media::mp4_box_header_bytes, file_size - at)));
    if (!head) return std::nullopt;
    auto box = media::read_mp4_box_header(*head, file_size - at);
    if (!box) return std::nullopt;
    std::string body;
    // Only the index boxes are loaded. Others, such as the media data in "mdat", are stepped over
    // by size and keep an empty body.
    if (box->type == "moov" || box->type == "moof") {
      // Checked before the read, which allocates the whole body at once.
      if (box->size - box->header > max_index_box) return std::nullopt;
      auto read = read_at(at + box->header, static_cast<std::size_t>(box->size - box->header));
      if (!read) return std::nullopt;
      body = std::move(*read);
    }
    boxes.emplace_back(std::move(box->type), std::move(body));
    at += box->size;
  }
  return boxes;
}

// What the init segment says about time: units per second, and the sample duration that applies
// when a fragment names none.
struct TrackTiming {
  std::uint64_t timescale = 0;
  std::uint64_t default_duration = 0;  // trex
};

std::optional<TrackTiming> init_timing(const fs::path& path) {
  auto boxes = file_boxes(path);
  if (!boxes) return std::nullopt;
  for (const auto& [type, body] : *boxes) {
    if (type != "moov") continue;
    TrackTiming timing;
    auto mdhd = nested_body(body, {"trak", "mdia", "mdhd"});
    if (!mdhd || mdhd->size() < 4) return std::nullopt;
    const bool v1 = (*mdhd)[0] == 1;
    // The timescale follows the version and flags (4 bytes) and two dates, which take 8 bytes each
    // in version 1 and 4 each otherwise: 4 + 16 = 20, or 4 + 8 = 12.
    const std::size_t at = v1 ? 20 : 12;
    if (mdhd->size() < at + 4) return std::nullopt;
    timing.timescale = be(*mdhd, at, 4);
    // The default duration lies behind the version and flags, the track ID and the sample
    // description index, 4 bytes each. Without this box it stays 0, and fragments can still bring
    // their own.
    if (auto trex = nested_body(body, {"mvex", "trex"}); trex && trex->size() >= 16)
      timing.default_duration = be(*trex, 12, 4);
    // The timescale is a divisor in segment_seconds.
    if (timing.timescale == 0) return std::nullopt;
    return timing;
  }
  return std::nullopt;
}

// The most time units a segment of a recording can last: the longest time
// the program takes. A crafted box may claim up to 2^32 samples of 2^32
// units each, whose sum would wrap around.
std::uint64_t most_units(const TrackTiming& timing) {
  return timing.timescale * static_cast<std::uint64_t>(project::longest_time_ms / 1000);
}

// `total` + `units` when that is still within `most`.
bool add_units(std::uint64_t& total, std::uint64_t units, std::uint64_t most) {
  // Comparing with `most - units` avoids a sum that could wrap, and the first test keeps that
  // subtraction from going below zero. With most 100, total 90 and units 20, 90 > 80 refuses and
  // the total stays 90.
  if (units > most || total > most - units) return false;
  total += units;
  return true;
}

// The summed sample durations of one movie fragment; none past most_units.
std::optional<std::uint64_t> fragment_duration(std::string_view moof, const TrackTiming& timing) {
  auto boxes = child_boxes(moof);
  if (!boxes) return std::nullopt;
  const std::uint64_t most = most_units(timing);
  std::uint64_t total = 0;
  for (const auto& traf : *boxes) {
    if (traf.type != "traf") continue;
    auto parts = child_boxes(traf.body);
    if (!parts) return std::nullopt;
    // The default from the init segment holds unless this track fragment's own header replaces it.
    std::uint64_t default_duration = timing.default_duration;
    if (const Box* tfhd = find_box(*parts, "tfhd")) {
      if (tfhd->body.size() < 8) return std::nullopt;
      const std::uint64_t flags = be(tfhd->body, 1, 3);
      // Skips the version, flags and track ID. The optional fields follow in flag order, so those
      // in front of the duration must be counted: 8 bytes for a data offset (0x01) and 4 for a
      // description index (0x02).
      std::size_t at = 8;
      if (flags & 0x01) at += 8;
      if (flags & 0x02) at += 4;
      if (flags & 0x08) {
        if (tfhd->body.size() < at + 4) return std::nullopt;
        default_duration = be(tfhd->body, at, 4);
      }
    }
    for (const auto& trun : *parts) {
      if (trun.type != "trun") continue;
      const std::string_view b = trun.body;
      if (b.size() < 8) return std::nullopt;
      const std::uint64_t flags = be(b, 1, 3);
      const std::uint64_t count = be(b, 4, 4);
      // Skips the version, flags and sample count, then the optional data offset (0x01) and first
      // sample flags (0x04).
      std::size_t at = 8;
      if (flags & 0x01) at += 4;
      if (flags & 0x04) at += 4;
      // Without 0x100 the run lists no durations, and every sample lasts the default.
      if (!(flags & 0x100)) {
        // Both 32-bit fields: their product fits in 64 bits.
        if (!add_units(total, count * default_duration, most)) return std::nullopt;
        continue;
      }
      // Each flag adds one 4-byte field to every sample's record, with the duration first. Since
      // 0x100 is set here, the size is at least 4 and the division below cannot be by zero.
      std::size_t per_sample = 0;
      for (std::uint64_t bit : {0x100, 0x200, 0x400, 0x800})
        if (flags & bit) per_sample += 4;
      // Proves that all records lie inside the box before any is read. Flags 0x301 give at = 12
      // and 8 bytes per sample, so a 92-byte body holds at most 80 / 8 = 10 samples. The min keeps
      // the subtraction from wrapping when the optional fields already pass the end.
      if (count > (b.size() - std::min(at, b.size())) / per_sample) return std::nullopt;
      for (std::uint64_t i = 0; i < count; ++i)
        if (!add_units(total, be(b, at + i * per_sample, 4), most)) return std::nullopt;
    }
  }
  return total;
}

// A whole segment's length in seconds: its boxes tile the file and it holds
// a fragment with its media data.
std::optional<double> segment_seconds(const fs::path& path, const TrackTiming& timing) {
  auto boxes = file_boxes(path);
  if (!boxes) return std::nullopt;
  std::uint64_t units = 0;
  bool has_moof = false;
  bool has_mdat = false;
  for (const auto& [type, body] : *boxes) {
    if (type == "moof") {
      auto d = fragment_duration(body, timing);
      // The limit applies to the segment as a whole too, not just to each fragment.
      if (!d || !add_units(units, *d, most_units(timing))) return std::nullopt;
      has_moof = true;
    }
    if (type == "mdat") has_mdat = true;
  }
  // A fragment index without media data has nothing to play, so the segment does not count as
  // whole.
  if (!has_moof || !has_mdat) return std::nullopt;
  // For example, 1200 units at a timescale of 600 are 2 seconds.
  return static_cast<double>(units) / static_cast<double>(timing.timescale);
}

// Base "ab-0", number 3 and "m4s" give "ab-0-0003.m4s"; numbers above 9999 simply get longer.
std::string segment_name(std::string_view base, std::uint64_t number, std::string_view extension) {
  return fmt::format("{}-{:04d}.{}", base, number, extension);
}

// Whole values are stored as JSON integers, so 5.0 becomes 5 while 2.5 stays a fraction. Below
// 9e15 a double holds every whole number exactly, so the casts lose nothing.
json::Value folder_number(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9e15) {
    if (value >= 0) return json::Value(static_cast<std::uint64_t>(value));
    return json::Value(static_cast<long long>(value));
  }
  return json::Value(value);
}

// Reads the number directly behind the first `key` and ignores what follows it: "x: 12.5, y" with
// key "x: " gives 12.5. A space or plus sign in front of the digits makes it fail.
std::optional<double> number_after(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + at + key.size();
  double value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", which are of no use as a size or a time.
  if (error != std::errc() || end == first || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The display plan the recorder logged at its start: the screen session's
// own members when no earlier session has them.
std::optional<Object> logged_screen_members(std::string_view log) {
  const auto plan_at = log.find("Display plan: DisplayPlan {");
  if (plan_at == std::string_view::npos) return std::nullopt;
  std::string_view plan = log.substr(plan_at);
  // Limited to the plan's own line, so that a member missing there is not picked up from later log
  // text.
  plan = plan.substr(0, plan.find('\n'));
  const auto bounds_at = plan.find("bounds: Rect {");
  if (bounds_at == std::string_view::npos) return std::nullopt;
  // Searching from the rectangle's start keeps an "x: " that comes earlier in the plan from
  // matching.
  const std::string_view bounds = plan.substr(bounds_at);
  auto x = number_after(bounds, "x: ");
  auto y = number_after(bounds, "y: ");
  auto width = number_after(bounds, "width: ");
  auto height = number_after(bounds, "height: ");
  auto scale = number_after(plan, "recording_scale: ");
  auto rate = number_after(plan, "refresh_rate: ");
  // All six values or none: a partly read plan is not used.
  if (!x || !y || !width || !height || !scale || !rate) return std::nullopt;
  Object o;
  o.push_back("bounds", Object{{"x", folder_number(*x)},
                               {"y", folder_number(*y)},
                               {"width", folder_number(*width)},
                               {"height", folder_number(*height)}});
  o.push_back("displayRefreshRate", folder_number(*rate));
  o.push_back("recordingScale", folder_number(*scale));
  return o;
}

// Rebuilds the playlist "<id>-<index>.m3u8" from its whole segments; its
// length in seconds (0 when there is none).
project::ProjectResult<double> rebuild_playlist(const fs::path& folder, std::string_view id,
                                                std::uint64_t index) {
  const std::string base = fmt::format("{}-{}", id, index);
  const auto segments = whole_segments(folder, base);
  // No whole segment is not an error; the 0 lets the caller decide what it means.
  if (segments.empty()) return 0.0;
  const fs::path path = folder / (base + ".m3u8");
  if (auto written = write_file_atomic(path, vod_playlist(base, segments)); !written)
    return std::unexpected(project::io_error(path, written.error()));
  double seconds = 0;
  for (const auto& segment : segments) seconds += segment.duration_s;
  return seconds;
}

// The input session's event files when they read; a killed recorder leaves
// them without their closing bracket, and a session without them keeps its
// time.
void add_readable_event_files(Object& session, const fs::path& folder, std::uint64_t index) {
  auto names = project::input_event_file_names(static_cast<std::uint32_t>(index));
  // The session is tried out with the reader for input events and the events are dropped. Names go
  // into the session only when that read succeeds, all three together.
  project::RecorderSession probe;
  probe.key_strokes_filename = names.keystrokes;
  probe.mouse_clicks_filename = names.mouse_clicks;
  probe.mouse_moves_filename = names.mouse_moves;
  if (auto events = project::read_input_events(folder, probe); !events) {
    spdlog::warn("the killed session's input events do not read ({}); the session keeps none",
                 project::to_string(events.error()));
    return;
  }
  session.push_back("keyStrokesFilename", std::move(names.keystrokes));
  session.push_back("mouseClicksFilename", std::move(names.mouse_clicks));
  session.push_back("mouseMovesFilename", std::move(names.mouse_moves));
}

bool is_audio_type(std::string_view type) {
  return type == "microphone" || type == "systemAudio";
}

bool is_camera_type(std::string_view type) {
  return type == "camera" || type == "webcam";
}

}  // namespace

// Number 0 is the init segment that gives the timing; media segments count from 1. The list ends
// at the first one that is missing, cut short or without length, so it has no gaps: with 1 to 4
// whole and 5 cut, four are returned even if a 6 exists.
std::vector<Segment> whole_segments(const fs::path& folder, std::string_view base) {
  std::vector<Segment> segments;
  const auto timing = init_timing(folder / segment_name(base, 0, "mp4"));
  if (!timing) return segments;
  for (std::uint64_t n = 1;; ++n) {
    std::string name = segment_name(base, n, "m4s");
    auto seconds = segment_seconds(folder / name, *timing);
    if (!seconds || !(*seconds > 0)) break;
    segments.push_back(Segment{std::move(name), *seconds});
  }
  return segments;
}

// Entries are bare file names, so the playlist must lie in the same folder as its segments. The
// closing ENDLIST tells players that no more segments will come.
std::string vod_playlist(std::string_view base, const std::vector<Segment>& segments) {
  // The target duration must be a whole number no shorter than any segment: 2.0 and 2.4 seconds
  // give 3, and it is at least 1.
  double longest = 1;
  for (const auto& s : segments) longest = std::max(longest, s.duration_s);
  std::string text = fmt::format(
      "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:{}\n#EXT-X-MEDIA-SEQUENCE:1\n"
      "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"{}\"\n",
      static_cast<std::uint64_t>(std::ceil(longest)), segment_name(base, 0, "mp4"));
  for (const auto& s : segments) text += fmt::format("#EXTINF:{:.6f},\n{}\n", s.duration_s, s.name);
  text += "#EXT-X-ENDLIST\n";
  return text;
}

// When several lines match, the last one holding both times wins. The text around the number keeps
// session 1 from matching "Session 11 started. ".
std::optional<LoggedStart> logged_session_start(std::string_view log, std::uint64_t index) {
  const std::string key = fmt::format("Session {} started. ", index);
  std::optional<LoggedStart> found;
  for (std::size_t at = log.find(key); at != std::string_view::npos; at = log.find(key, at + 1)) {
    std::string_view line = log.substr(at);
    line = line.substr(0, line.find('\n'));
    auto process = number_after(line, "processTimeStartMs=");
    auto unix_ms = number_after(line, "unixStartMs=");
    if (process && unix_ms) found = LoggedStart{*process, *unix_ms};
  }
  return found;
}

// Success also covers "nothing to rescue": a complete recording, metadata that does not read, or
// no whole screen segment. An error is returned only when a needed file cannot be read or written.
project::ProjectResult<void> rescue_killed_session(const fs::path& folder) {
  const fs::path metadata_path = folder / "metadata.json";
  auto text = read_file(metadata_path, Links::NoFollow);
  if (!text) return {};  // the metadata reader reports what is wrong
  auto document = json::parse(*text);
  if (!document || !document->is_object()) return {};  // the reader reports what is wrong
  Value* state = document->get("state");
  if (state && state->is_string() && state->as_string() == "complete") return {};
  Value* sessions = document->get("sessions");
  Value* recorders = document->get("recorders");
  if (!sessions || !sessions->is_array() || !recorders || !recorders->is_array()) return {};
  // Sessions are numbered from 0, so the count of saved ones is the number of the lost one: with 0
  // and 1 saved, its files carry a 2.
  const std::uint64_t index = sessions->as_array().size();

  // The typed form is only read from; the changes go into `document`, which is what gets written
  // back.
  auto metadata = project::RecordingMetadata::from_value(*document);
  if (!metadata) return {};
  const project::Recorder* screen = metadata->screen_recorder();
  // The id becomes part of file names, so it must be a plain name within this folder.
  if (!screen || !is_plain_file_name(screen->id)) return {};
  auto screen_seconds = rebuild_playlist(folder, screen->id, index);
  if (!screen_seconds) return std::unexpected(screen_seconds.error());
  // The screen decides: without a whole segment of it there is no session to keep, whatever the
  // other recorders left.
  if (!(*screen_seconds > 0)) return {};

  std::string log_name = metadata->log_filename.value_or("omnirecorder.log");
  if (!is_plain_file_name(log_name)) log_name = "omnirecorder.log";
  auto log = read_file(folder / log_name, Links::NoFollow);
  if (!log) return std::unexpected(project::io_error(folder / log_name, log.error()));
  const auto start = logged_session_start(*log, index);
  // Without a start time the session cannot be placed, so the metadata stays unchanged.
  if (!start) {
    spdlog::warn("the recording's log does not say when session {} started; it is left out", index);
    return {};
  }
  // Rounds to a thousandth of a millisecond: 2.0333333 s becomes 2033.333 ms.
  const double duration_ms = std::round(*screen_seconds * 1000.0 * 1000.0) / 1000.0;
  // The end times are worked out as start plus the screen's length, since the killed recorder
  // stored none. All recorders share these values.
  Object timing{{"durationMs", folder_number(duration_ms)},
                {"processTimeStartMs", folder_number(start->process_ms)},
                {"processTimeEndMs", folder_number(start->process_ms + duration_ms)},
                {"unixStartMs", folder_number(start->unix_ms)},
                {"unixEndMs", folder_number(start->unix_ms + duration_ms)}};

  // Every recorder with a session list gets an entry, even when its own file is missing, so that
  // the new entry stands for the same session in each list.
  for (Value& recorder : recorders->as_array()) {
    Value* list = recorder.get("sessions");
    if (!list || !list->is_array()) continue;  // the cursor recorder keeps none
    const Value* id_value = recorder.get("id");
    const Value* type_value = recorder.get("type");
    const std::string id = id_value && id_value->is_string() ? id_value->as_string() : std::string();
    const std::string type = type_value && type_value->is_string() ? type_value->as_string() : std::string();
    Object session = timing;
    if (id == screen->id) {
      // The screen's members are the same in every session of a recording.
      std::optional<Object> members;
      if (!list->as_array().empty() && list->as_array().back().is_object()) {
        Object earlier;
        // Members that the earlier session lacks are left out here as well.
        for (const char* key : {"bounds", "displayRefreshRate", "recordingScale"})
          if (const Value* v = list->as_array().back().get(key)) earlier.push_back(key, *v);
        members = std::move(earlier);
      } else {
        // For a first session there is nothing to copy from, so the log's display plan is used.
        members = logged_screen_members(*log);
      }
      if (members)
        for (auto& [key, value] : *members) session.push_back(key, value);
      session.push_back("outputFilename", fmt::format("{}-{}.m3u8", id, index));
    } else if (type == "input") {
      add_readable_event_files(session, folder, index);
    } else if (is_audio_type(type) && is_plain_file_name(id)) {
      // Audio is looked for as a single file, and only its presence is checked. Without it the
      // entry keeps its times but names no output.
      std::string name = fmt::format("{}-{}.m4a", id, index);
      if (entry_kind(folder / name, Links::NoFollow) == EntryKind::File)
        session.push_back("outputFilename", std::move(name));
    } else if (is_camera_type(type) && is_plain_file_name(id)) {
      // The camera's playlist may be shorter than the screen's; the session's times still follow
      // the screen.
      auto seconds = rebuild_playlist(folder, id, index);
      if (!seconds) return std::unexpected(seconds.error());
      if (*seconds > 0) session.push_back("outputFilename", fmt::format("{}-{}.m3u8", id, index));
    }
    list->as_array().emplace_back(std::move(session));
  }
  // Moved only now, since each recorder above took a copy. Once saved, this session counts as
  // stored, so a later run looks for the next number and changes nothing when that has no
  // segments.
  sessions->as_array().emplace_back(std::move(timing));

  const std::string written_text = json::to_pretty(*document);
  // Both files get the same text, after the playlists that it names have been written.
  for (const char* name : {"metadata.json", "metadata-raw.json"}) {
    const fs::path path = folder / name;
    if (auto written = write_file_atomic(path, written_text); !written)
      return std::unexpected(project::io_error(path, written.error()));
  }
  spdlog::info("session {} of the killed recording {} kept: {} ms from its segments", index,
               project::display_path(folder), duration_ms);
  return {};
}

}  // namespace cw::session::detail
