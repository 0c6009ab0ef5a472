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
  for (const auto& entry : more) o.push_back(entry.first, entry.second);
  return o;
}

Object recorder_object(Object configuration, std::string id, Array sessions, std::string_view type) {
  Object o;
  o.reserve(4);
  o.push_back("configuration", std::move(configuration));
  o.push_back("id", std::move(id));
  o.push_back("sessions", std::move(sessions));
  o.push_back("type", type);
  return o;
}

Object screen_configuration(const RecordingManifest& m) {
  Object c;
  if (m.crop_rect) {
    Object crop = rect_object(*m.crop_rect);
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
  return std::nullopt;
}

}  // namespace

std::string_view audio_kind_name(AudioKind kind) {
  switch (kind) {
    case AudioKind::Microphone:
      return "microphone";
    case AudioKind::SystemAudio:
      return "systemAudio";
  }
  return "microphone";
}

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

Value normalize_json_numbers(Value value) {
  switch (value.kind()) {
    case json::Kind::Float: {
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
  if (auto refused = unwritable_number(manifest))
    return std::unexpected(RecordingError::json(std::move(*refused)));
  Value document = build_recording_metadata(manifest, state);
  const std::string text = json::to_pretty(document);
  // One after the other (the raw copy only once the first is in place),
  // with one folder sync for the two.
  auto dir = Folder::open(folder);
  if (!dir) return std::unexpected(detail::io_error_at(folder / metadata_file_name, dir.error()));
  for (std::string_view name : {metadata_file_name, metadata_raw_file_name})
    if (auto ok = dir->write_file_atomic(name, text); !ok)
      return std::unexpected(detail::io_error_at(folder / name, ok.error()));
  if (auto synced = dir->sync(); !synced) return std::unexpected(detail::io_error_at(folder, synced.error()));
  auto metadata = project::RecordingMetadata::from_value(std::move(document));
  if (!metadata) return std::unexpected(RecordingError::json(std::move(metadata.error())));
  return std::move(*metadata);
}

}  // namespace cw::recording
