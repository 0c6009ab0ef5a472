/*
 * Turns a RecordingManifest into the recording's metadata document in three parallel forms: a JSON
 * tree (build_recording_metadata), pretty text written directly (write_metadata_text) and the
 * record a reader would get back (metadata_record). write_metadata_files refuses times and bounds
 * that cannot be written, makes the text, puts it under two names in the folder, syncs once and
 * returns the record. The three forms have to agree member by member, so a change to a name, an
 * order or a condition in one belongs in the other two. They share screen_configuration,
 * audio_kind_name and folder_number.
 */
#include "cw/recording/metadata.hpp"

#include <pthread.h>

#include <optional>
#include <thread>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/project/input_event_files.hpp"
#include "recording_files.hpp"

namespace cw::recording {

namespace detail {

// The path is handed to project::io_error first and moved into the result only afterwards.
// std::get throws std::bad_variant_access if the project error holds anything other than Io, so
// this relies on io_error making that kind.
RecordingError io_error_at(std::filesystem::path path, const SysError& error) {
  auto project_error = project::io_error(path, error.code);
  return RecordingError::Io{std::move(path), std::get<project::ProjectError::Io>(project_error.value).source};
}

}  // namespace detail

namespace {

using detail::folder_number;
using json::Array;
using json::Object;
using json::Value;

// A session object: the five timing members, then the recorder's own.
Object session_object(const ManifestSession& session, std::initializer_list<Object::Entry> more) {
  Object o = session_timing_object(session);
  o.reserve(5 + more.size());
  // An initializer_list hands out const elements, so each key and value is copied here even where
  // the caller moved its strings into the list.
  for (const auto& entry : more) o.push_back(entry.first, entry.second);
  return o;
}

// Members stand in the order of the push_back calls, and PrettyText::recorder writes the same four
// in the same order. The cursor recorder is built apart from this because it has no sessions
// member.
Object recorder_object(Object configuration, std::string id, Array sessions, std::string_view type) {
  Object o;
  o.reserve(4);
  o.push_back("configuration", std::move(configuration));
  o.push_back("id", std::move(id));
  o.push_back("sessions", std::move(sessions));
  o.push_back("type", type);
  return o;
}

// Used by all three forms, so the display configuration is worked out in one place. cropRect and
// cwBoundsMoves are left out when there is nothing to put in them, while excludedWindowIds is
// written even as an empty list.
Object screen_configuration(const RecordingManifest& m) {
  Object c;
  if (m.crop_rect) {
    Object crop = rect_object(*m.crop_rect);
    // rect_object also serves the session bounds, which carry no yAxis, so the member is added
    // here and not there.
    crop.push_back("yAxis", "topBasedIncreasingDownwards");
    c.push_back("cropRect", std::move(crop));
  }
  c.push_back("displayId", Value(static_cast<std::uint64_t>(m.display_id)));
  c.push_back("excludeFinderDesktopIcons", m.exclude_finder_desktop_icons);
  Array excluded;
  excluded.reserve(m.excluded_window_ids.size());
  for (std::uint32_t id : m.excluded_window_ids) excluded.emplace_back(static_cast<std::uint64_t>(id));
  c.push_back("excludedWindowIds", std::move(excluded));
  if (!m.bounds_moves.empty()) {
    Array moves;
    moves.reserve(m.bounds_moves.size());
    // Each move becomes a list of three, time first: t 120, x 0.5 and y -3 are written as [120,
    // 0.5, -3], with the whole numbers as integers.
    for (const auto& move : m.bounds_moves) {
      moves.emplace_back(Array{folder_number(move.t), folder_number(move.x), folder_number(move.y)});
    }
    c.push_back("cwBoundsMoves", std::move(moves));
  }
  c.push_back("videoCompressionSettings",
              Object{{"maxKeyFrameInterval", Value(static_cast<std::uint64_t>(m.max_key_frame_interval))},
                     {"quality", folder_number(m.quality)}});
  return c;
}

// A session time that is not finite would be written as null, which no
// reader takes; so are the bounds members of every screen session.
std::optional<json::Error> unwritable_number(const RecordingManifest& m) {
  // Stops at the first bad value and names it. The duration is tested on its own, since two finite
  // times can still overflow when subtracted: an end of 1e308 and a start of -1e308 give infinity.
  // It is also tested first, so a start that is NaN is reported as `durationMs`, the difference
  // being NaN as well.
  for (const auto& s : m.sessions) {
    const std::pair<const char*, double> times[] = {
        {"durationMs", s.process_end_ms - s.process_start_ms},
        {"processTimeStartMs", s.process_start_ms},
        {"processTimeEndMs", s.process_end_ms},
        {"unixStartMs", s.unix_start_ms},
        {"unixEndMs", s.unix_end_ms},
    };
    for (const auto& [key, value] : times) {
      if (!std::isfinite(value)) {
        return json::Error{fmt::format("session {}: `{}` is not a finite number ({})", s.index, key, value)};
      }
    }
  }
  if (m.sessions.empty()) return std::nullopt;
  const std::pair<const char*, double> bounds[] = {
      {"x", m.bounds.x}, {"y", m.bounds.y}, {"width", m.bounds.width}, {"height", m.bounds.height}};
  for (const auto& [key, value] : bounds) {
    if (!std::isfinite(value)) {
      return json::Error{fmt::format("bounds: `{}` is not a finite number ({})", key, value)};
    }
  }
  // The refresh rate and the recording scale are not looked at: they may be written as null, and
  // metadata_record turns that null into an empty optional.
  return std::nullopt;
}

// Writes the pretty form level by level, the same bytes json::to_pretty
// gives for the document build_recording_metadata makes, without making it.
class PrettyText {
 public:
  explicit PrettyText(std::string& text) : out_(text) {}

  // Each open needs its own close with the matching bracket: the level counts depth only and does
  // not remember which bracket was opened.
  void open(char bracket) {
    out_.put(bracket);
    ++level_;
    first_ = true;
  }
  // An empty object or list closes on the line it opened.
  void close(char bracket) {
    // The level drops before the line break, so the closing bracket is indented like the line that
    // opened it. The break is asked for as if for a first item, which keeps a comma from being put
    // before the bracket.
    --level_;
    if (!first_) json::pretty::new_line(out_, true, level_);
    out_.put(bracket);
    // What was just closed is itself an item of its parent, so the parent is past its first item
    // and its next key or element needs a comma.
    first_ = false;
  }
  // Must be called inside an open object and be followed by exactly one text, value, number or
  // open, since it ends after the colon.
  void key(std::string_view key) {
    json::pretty::new_line(out_, first_, level_);
    first_ = false;
    json::pretty::string(out_, key);
    out_.put(": ", 2);
  }
  // The list counterpart of key: it only starts the line, and the caller then writes one item.
  void element() {
    json::pretty::new_line(out_, first_, level_);
    first_ = false;
  }
  void text(std::string_view text) { json::pretty::string(out_, text); }
  // The current level is passed on so that a nested object or list is indented from here and not
  // from the left margin.
  void value(const Value& value) { json::pretty::value(out_, value, level_); }
  void number(double d) { value(folder_number(d)); }

  // Has to keep the members and the order of session_timing_object, and subtract in the same way,
  // or the text stops matching the tree.
  void timing(const ManifestSession& s) {
    key("durationMs");
    number(s.process_end_ms - s.process_start_ms);
    key("processTimeStartMs");
    number(s.process_start_ms);
    key("processTimeEndMs");
    number(s.process_end_ms);
    key("unixStartMs");
    number(s.unix_start_ms);
    key("unixEndMs");
    number(s.unix_end_ms);
  }
  // A recorder's sessions: the timing members, then what `more` writes.
  template <typename More>
  void sessions(const RecordingManifest& m, More&& more) {
    key("sessions");
    open('[');
    for (const auto& s : m.sessions) {
      element();
      open('{');
      timing(s);
      // Runs inside the open session object, so it may only add keys with their values. It is
      // called once per session and is for that reason used as an lvalue, not forwarded.
      more(s);
      close('}');
    }
    close(']');
  }
  // Writes one whole recorder as a list item, so the recorders list must be open when it is
  // called.
  template <typename More>
  void recorder(const Object& configuration, std::string_view id, std::string_view type,
                const RecordingManifest& m, More&& more) {
    element();
    open('{');
    key("configuration");
    value(Value(configuration));
    key("id");
    text(id);
    sessions(m, std::forward<More>(more));
    key("type");
    text(type);
    close('}');
  }

 private:
  json::TextSink out_;
  int level_ = 0;
  // One flag serves all levels. For a list holding one empty object, element clears it, the inner
  // open sets it, and the inner close finds it set, adds no line break and clears it, so the outer
  // close does break the line.
  bool first_ = true;
};

void write_metadata_text(std::string& out, const RecordingManifest& m, std::string_view state) {
  PrettyText p(out);
  p.open('{');
  p.key("logFilename");
  p.text("omnirecorder.log");
  p.key("omnirecorderVersion");
  p.text(m.version);
  p.key("recorders");
  p.open('[');
  // Presence decides here, not the value: a capture_keystrokes that holds false still writes both
  // the cursor and the input recorder, with captureKeyStrokes false. When it is empty, both are
  // left out.
  if (m.capture_keystrokes) {
    p.element();
    p.open('{');
    p.key("configuration");
    p.value(Value(Object{}));
    p.key("cursorImagesFolder");
    p.text("cursors");
    p.key("cursorsInfoFile");
    p.text("cursors.json");
    p.key("id");
    p.text("channel-0-cursor");
    p.key("type");
    p.text("cursor");
    p.close('}');
    p.recorder(Object{{"captureKeyStrokes", *m.capture_keystrokes}}, "channel-0-input", "input", m,
               [&](const ManifestSession& s) {
                 // File names follow the session's own index, not its place in m.sessions.
                 auto names = project::input_event_file_names(static_cast<std::uint32_t>(s.index));
                 p.key("keyStrokesFilename");
                 p.text(names.keystrokes);
                 p.key("mouseClicksFilename");
                 p.text(names.mouse_clicks);
                 p.key("mouseMovesFilename");
                 p.text(names.mouse_moves);
               });
  }
  // Made once, outside the callback, because the sessions of the display recorder all get the same
  // bounds.
  const Value bounds(rect_object(m.bounds));
  p.recorder(screen_configuration(m), "channel-1-display", "display", m, [&](const ManifestSession& s) {
    p.key("bounds");
    p.value(bounds);
    p.key("displayRefreshRate");
    p.number(m.display_refresh_rate);
    p.key("outputFilename");
    p.text(fmt::format("channel-1-display-{}.m3u8", s.index));
    p.key("recordingScale");
    p.number(m.recording_scale);
  });
  for (const auto& audio : m.audio_channels) {
    const std::string_view kind = audio_kind_name(audio.kind);
    // Serves as the recorder's id and as the stem of its file names: channel 2 with system audio
    // gives `channel-2-systemAudio`, and the session with index 0 then names
    // `channel-2-systemAudio-0.m4a`.
    const std::string id = fmt::format("channel-{}-{}", audio.channel, kind);
    Object configuration;
    // Without a device name the configuration stays an empty object; no null deviceId is written.
    if (audio.device_name) configuration.push_back("deviceId", *audio.device_name);
    p.recorder(configuration, id, kind, m, [&](const ManifestSession& s) {
      p.key("outputFilename");
      p.text(fmt::format("{}-{}.m4a", id, s.index));
    });
  }
  // The camera comes last and takes its channel number from the manifest. Its deviceId is written
  // without a test, unlike that of an audio channel.
  if (m.camera) {
    const std::string id = fmt::format("channel-{}-camera", m.camera->channel);
    p.recorder(Object{{"deviceId", m.camera->device_name}}, id, "camera", m, [&](const ManifestSession& s) {
      p.key("outputFilename");
      p.text(fmt::format("{}-{}.m3u8", id, s.index));
    });
  }
  p.close(']');
  p.key("sessions");
  p.open('[');
  // The top-level list repeats the timing of each session, without file names.
  for (const auto& s : m.sessions) {
    p.element();
    p.open('{');
    p.timing(s);
    p.close('}');
  }
  p.close(']');
  p.key("state");
  p.text(state);
  p.close('}');
}

// A float as a reader of the file gets it back.
double folder_read(double d) {
  // Goes through folder_number and back, so the record carries what the written text holds: -0.0,
  // for one, is written as 0 and comes back as plain 0.
  return folder_number(d).as_number();
}
std::optional<double> folder_read_optional(double d) {
  // For members that may be null in the file: NaN is written as null and comes back as an empty
  // optional.
  const Value v = folder_number(d);
  return v.is_null() ? std::nullopt : std::optional<double>(v.as_number());
}

// Serves both project::Session and project::RecorderSession, which for this need only share the
// five field names.
template <typename S>
S timing_record(const ManifestSession& s) {
  S out;
  out.duration_ms = folder_read(s.process_end_ms - s.process_start_ms);
  out.process_time_start_ms = folder_read(s.process_start_ms);
  out.process_time_end_ms = folder_read(s.process_end_ms);
  out.unix_start_ms = folder_read(s.unix_start_ms);
  out.unix_end_ms = folder_read(s.unix_end_ms);
  return out;
}

// What RecordingMetadata::from_value gives for build_recording_metadata's
// document, made straight from the manifest.
project::RecordingMetadata metadata_record(const RecordingManifest& m, std::string_view state) {
  // Has to mirror the conditions and the recorder order of write_metadata_text, as nothing here
  // parses the text to compare the two.
  project::RecordingMetadata out;
  out.log_filename = "omnirecorder.log";
  out.omnirecorder_version = m.version;
  out.state = std::string(state);
  const std::size_t n = m.sessions.size();
  // Adds one recorder with one session record per manifest session, and lets `more` fill in what
  // is special to the kind. The references into out.recorders and r.sessions are not kept past the
  // next emplace_back on the same list.
  auto recorder = [&](Object configuration, std::string id, std::string_view type, auto&& more) {
    project::Recorder& r = out.recorders.emplace_back();
    r.configuration = std::move(configuration);
    r.id = std::move(id);
    r.type = std::string(type);
    r.sessions.reserve(n);
    for (const auto& s : m.sessions)
      more(s, r.sessions.emplace_back(timing_record<project::RecorderSession>(s)));
  };
  // Four for the cursor, input, display and camera recorders, plus one for each audio channel; an
  // upper bound, since some of them depend on the manifest.
  out.recorders.reserve(4 + m.audio_channels.size());
  if (m.capture_keystrokes) {
    // Added without the helper, so it gets no session records, just as the text gives the cursor
    // recorder no sessions member.
    project::Recorder& cursor = out.recorders.emplace_back();
    cursor.id = "channel-0-cursor";
    cursor.type = "cursor";
    cursor.cursor_images_folder = "cursors";
    cursor.cursors_info_file = "cursors.json";
    recorder(Object{{"captureKeyStrokes", *m.capture_keystrokes}}, "channel-0-input", "input",
             [](const ManifestSession& s, project::RecorderSession& r) {
               auto names = project::input_event_file_names(static_cast<std::uint32_t>(s.index));
               r.key_strokes_filename = std::move(names.keystrokes);
               r.mouse_clicks_filename = std::move(names.mouse_clicks);
               r.mouse_moves_filename = std::move(names.mouse_moves);
             });
  }
  const project::Rect bounds{folder_read(m.bounds.x), folder_read(m.bounds.y), folder_read(m.bounds.width),
                             folder_read(m.bounds.height)};
  const std::optional<double> refresh = folder_read_optional(m.display_refresh_rate);
  const std::optional<double> scale = folder_read_optional(m.recording_scale);
  recorder(screen_configuration(m), "channel-1-display", "display",
           [&](const ManifestSession& s, project::RecorderSession& r) {
             r.bounds = bounds;
             r.display_refresh_rate = refresh;
             r.output_filename = fmt::format("channel-1-display-{}.m3u8", s.index);
             r.recording_scale = scale;
           });
  for (const auto& audio : m.audio_channels) {
    const std::string_view kind = audio_kind_name(audio.kind);
    std::string id = fmt::format("channel-{}-{}", audio.channel, kind);
    Object configuration;
    if (audio.device_name) configuration.push_back("deviceId", *audio.device_name);
    // id is passed as a copy because the callback still reads it by reference while the sessions
    // are filled; a move could leave the file names without their stem.
    recorder(std::move(configuration), id, kind, [&](const ManifestSession& s, project::RecorderSession& r) {
      r.output_filename = fmt::format("{}-{}.m4a", id, s.index);
    });
  }
  if (m.camera) {
    std::string id = fmt::format("channel-{}-camera", m.camera->channel);
    recorder(Object{{"deviceId", m.camera->device_name}}, id, "camera",
             [&](const ManifestSession& s, project::RecorderSession& r) {
               r.output_filename = fmt::format("{}-{}.m3u8", id, s.index);
             });
  }
  out.sessions.reserve(n);
  for (const auto& s : m.sessions) out.sessions.push_back(timing_record<project::Session>(s));
  return out;
}
}  // namespace

// The name ends up in recorder ids, recorder types and audio file names, so changing it changes
// all three. A value outside the two cases falls out of the switch and is named as a microphone.
std::string_view audio_kind_name(AudioKind kind) {
  switch (kind) {
    case AudioKind::Microphone:
      return "microphone";
    case AudioKind::SystemAudio:
      return "systemAudio";
  }
  return "microphone";
}

// The duration is derived from the two process times, not from the unix times. A start of 1000 and
// an end of 4500.5 give a durationMs of 3500.5, while the start itself is written as the integer
// 1000.
Object session_timing_object(const ManifestSession& s) {
  Object o;
  o.reserve(5);
  o.push_back("durationMs", folder_number(s.process_end_ms - s.process_start_ms));
  o.push_back("processTimeStartMs", folder_number(s.process_start_ms));
  o.push_back("processTimeEndMs", folder_number(s.process_end_ms));
  o.push_back("unixStartMs", folder_number(s.unix_start_ms));
  o.push_back("unixEndMs", folder_number(s.unix_end_ms));
  return o;
}

Object rect_object(const project::Rect& r) {
  Object o;
  o.reserve(4);
  o.push_back("x", folder_number(r.x));
  o.push_back("y", folder_number(r.y));
  o.push_back("width", folder_number(r.width));
  o.push_back("height", folder_number(r.height));
  return o;
}

// Takes the tree by value and rewrites it in place: children are moved out, normalised and moved
// back, at whatever depth, while keys and member order stay as they are. replace_channel_files
// runs it on a document handed in by its caller.
Value normalize_json_numbers(Value value) {
  switch (value.kind()) {
    case json::Kind::Float: {
      // 3.0 becomes the integer 3 and 2.5 stays a float; 1e16 is whole but stays a float too,
      // being past the 9e15 limit of folder_number.
      const double d = value.as_float();
      // Non-finite floats stay floats here; the builders write them as null.
      return std::isfinite(d) ? folder_number(d) : value;
    }
    case json::Kind::Array:
      for (auto& element : value.as_array()) element = normalize_json_numbers(std::move(element));
      return value;
    case json::Kind::Object:
      for (auto& [key, member] : value.as_object()) member = normalize_json_numbers(std::move(member));
      return value;
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::String:
      return value;
  }
  return value;
}

json::Value build_recording_metadata(const RecordingManifest& m, std::string_view state) {
  // Every number is put in through the folder's number rule, so the result
  // is already normalised.
  Array recorders;
  recorders.reserve(4 + m.audio_channels.size());
  const std::size_t n = m.sessions.size();

  if (m.capture_keystrokes) {
    Object cursor;
    cursor.push_back("configuration", Object{});
    cursor.push_back("cursorImagesFolder", "cursors");
    cursor.push_back("cursorsInfoFile", "cursors.json");
    cursor.push_back("id", "channel-0-cursor");
    cursor.push_back("type", "cursor");
    recorders.emplace_back(std::move(cursor));

    Array sessions;
    sessions.reserve(n);
    for (const auto& s : m.sessions) {
      auto names = project::input_event_file_names(static_cast<std::uint32_t>(s.index));
      sessions.emplace_back(session_object(s, {{"keyStrokesFilename", std::move(names.keystrokes)},
                                               {"mouseClicksFilename", std::move(names.mouse_clicks)},
                                               {"mouseMovesFilename", std::move(names.mouse_moves)}}));
    }
    recorders.emplace_back(recorder_object(Object{{"captureKeyStrokes", *m.capture_keystrokes}},
                                           "channel-0-input", std::move(sessions), "input"));
  }

  {
    Array sessions;
    sessions.reserve(n);
    const Value bounds(rect_object(m.bounds));
    // A rate or scale that is not finite becomes null here without an error, the same as in the
    // text.
    const Value refresh = folder_number(m.display_refresh_rate);
    const Value scale = folder_number(m.recording_scale);
    for (const auto& s : m.sessions) {
      sessions.emplace_back(
          session_object(s, {{"bounds", bounds},
                             {"displayRefreshRate", refresh},
                             {"outputFilename", fmt::format("channel-1-display-{}.m3u8", s.index)},
                             {"recordingScale", scale}}));
    }
    recorders.emplace_back(
        recorder_object(screen_configuration(m), "channel-1-display", std::move(sessions), "display"));
  }

  for (const auto& audio : m.audio_channels) {
    const std::string_view kind = audio_kind_name(audio.kind);
    // Moved into the recorder only after the session loop has made its file names from it. kind
    // stays usable after that move, since it views a string literal and not the id.
    std::string id = fmt::format("channel-{}-{}", audio.channel, kind);
    Array sessions;
    sessions.reserve(n);
    for (const auto& s : m.sessions) {
      sessions.emplace_back(session_object(s, {{"outputFilename", fmt::format("{}-{}.m4a", id, s.index)}}));
    }
    Object configuration;
    if (audio.device_name) configuration.push_back("deviceId", *audio.device_name);
    recorders.emplace_back(
        recorder_object(std::move(configuration), std::move(id), std::move(sessions), kind));
  }

  if (m.camera) {
    std::string id = fmt::format("channel-{}-camera", m.camera->channel);
    Array sessions;
    sessions.reserve(n);
    for (const auto& s : m.sessions) {
      sessions.emplace_back(session_object(s, {{"outputFilename", fmt::format("{}-{}.m3u8", id, s.index)}}));
    }
    recorders.emplace_back(recorder_object(Object{{"deviceId", m.camera->device_name}}, std::move(id),
                                           std::move(sessions), "camera"));
  }

  Array sessions;
  sessions.reserve(n);
  for (const auto& s : m.sessions) sessions.emplace_back(session_timing_object(s));

  // The order of these five members is the order write_metadata_text writes them in.
  Object document;
  document.reserve(5);
  document.push_back("logFilename", "omnirecorder.log");
  document.push_back("omnirecorderVersion", m.version);
  document.push_back("recorders", std::move(recorders));
  document.push_back("sessions", std::move(sessions));
  document.push_back("state", state);
  return Value(std::move(document));
}

Result<project::RecordingMetadata> write_metadata_files(const RecordingManifest& manifest,
                                                        const std::filesystem::path& folder,
                                                        std::string_view state) {
  // Comes first, so that a refused manifest leaves both files as they were.
  if (auto refused = unwritable_number(manifest))
    return std::unexpected(RecordingError::json(std::move(*refused)));
  // The text and the record straight from the manifest: the same as
  // writing build_recording_metadata's document and reading it back, at a
  // fraction of the cost (the recorder writes these on every pause).
  std::string text;
  write_metadata_text(text, manifest, state);
  // One after the other (the raw copy only once the first is in place),
  // with one folder sync for the two.
  auto dir = Folder::open(folder);
  // A folder that cannot be opened is reported at the path of the metadata file, as a failed write
  // of that file would be.
  if (!dir) return std::unexpected(detail::io_error_at(folder / metadata_file_name, dir.error()));
  // Both names get the same bytes. A failure on the second leaves the first already written, so an
  // error return does not mean that the folder is unchanged.
  for (std::string_view name : {metadata_file_name, metadata_raw_file_name})
    if (auto ok = dir->write_file_atomic(name, text); !ok)
      return std::unexpected(detail::io_error_at(folder / name, ok.error()));
  if (auto synced = dir->sync(); !synced) return std::unexpected(detail::io_error_at(folder, synced.error()));
  // Made only after both writes and the sync have succeeded, so a caller that gets a record knows
  // the files are in place.
  return metadata_record(manifest, state);
}

}  // namespace cw::recording
