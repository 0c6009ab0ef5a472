// The channels of a recording's metadata: finding them, lengthening their
// sessions, and the plain-name and playlist rules of their files.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

namespace {

const json::Array* array_at(const json::Value& v, std::string_view key) {
  auto* a = v.get(key);
  return a && a->is_array() ? &a->as_array() : nullptr;
}

bool type_is(const json::Value& recorder, std::string_view type) {
  auto* t = recorder.get("type");
  return t && t->is_string() && t->as_string() == type;
}

}  // namespace

std::optional<std::string> recorder_file_of_type(const json::Value& metadata, std::string_view type) {
  auto* recorders = array_at(metadata, "recorders");
  if (!recorders) return std::nullopt;
  for (const auto& r : *recorders) {
    if (!type_is(r, type)) continue;
    auto* sessions = array_at(r, "sessions");
    if (!sessions || sessions->empty()) return std::nullopt;
    auto* name = (*sessions)[0].get("outputFilename");
    if (name && name->is_string()) return name->as_string();
    return std::nullopt;
  }
  return std::nullopt;
}

Result<RecordingChannels> find_recording_channels(const json::Value& metadata) {
  static const json::Array none;
  auto* recorders = array_at(metadata, "recorders");
  if (!recorders) recorders = &none;
  auto display = std::find_if(recorders->begin(), recorders->end(),
                              [](const json::Value& r) { return type_is(r, "display"); });
  if (display == recorders->end()) {
    return std::unexpected(RecordingError::invalid_config("the recording has no screen video"));
  }
  auto* sessions = array_at(*display, "sessions");
  if (!sessions || sessions->size() != 1) {
    return std::unexpected(
        RecordingError::invalid_config("a recording that was paused and resumed cannot be extended yet"));
  }
  auto* name = (*sessions)[0].get("outputFilename");
  if (!name || !name->is_string()) {
    return std::unexpected(RecordingError::invalid_config("the screen video has no file"));
  }
  RecordingChannels channels;
  channels.screen = name->as_string();
  channels.microphone = recorder_file_of_type(metadata, "microphone");
  channels.system_audio = recorder_file_of_type(metadata, "systemAudio");
  channels.camera = recorder_file_of_type(metadata, "camera");
  if (!channels.camera) channels.camera = recorder_file_of_type(metadata, "webcam");
  return channels;
}

double recording_length_ms(const json::Value& metadata, double fallback) {
  auto first_duration = [](const json::Value& holder) -> std::optional<double> {
    auto* sessions = array_at(holder, "sessions");
    if (!sessions || sessions->empty()) return std::nullopt;
    auto* d = (*sessions)[0].get("durationMs");
    if (d && d->is_number() && std::isfinite(d->as_number())) return d->as_number();
    return std::nullopt;
  };
  if (auto own = first_duration(metadata)) return *own;
  if (auto* recorders = array_at(metadata, "recorders")) {
    if (auto* screen = find_screen_recorder(*recorders)) {
      if (auto d = first_duration(*screen)) return *d;
    }
  }
  return fallback;
}

void extend_session(json::Value& session, double delta_ms) {
  if (!session.is_object()) return;
  for (std::string_view key : {"durationMs", "processTimeEndMs", "unixEndMs"}) {
    auto* v = session.get(key);
    if (v && v->is_number()) *v = float_value(v->as_number() + delta_ms);
  }
}

void extend_recording_metadata(json::Value& metadata, double delta_ms,
                               const std::optional<std::string>& microphone_file) {
  if (auto* recorders = metadata.get("recorders"); recorders && recorders->is_array()) {
    for (auto& r : recorders->as_array()) {
      auto* sessions = r.get("sessions");
      if (sessions && sessions->is_array() && !sessions->as_array().empty()) {
        extend_session(sessions->as_array()[0], delta_ms);
      }
    }
  }
  json::Value* first = nullptr;
  if (auto* sessions = metadata.get("sessions");
      sessions && sessions->is_array() && !sessions->as_array().empty()) {
    first = &sessions->as_array()[0];
    extend_session(*first, delta_ms);
  }
  if (microphone_file) {
    json::Value session = first ? *first : json::Value(json::Object{});
    if (session.is_object()) session.as_object().insert("outputFilename", *microphone_file);
    std::string_view rest = *microphone_file;
    while (rest.starts_with("channel-")) rest.remove_prefix(8);
    rest = rest.substr(0, rest.find('-'));
    if (auto* recorders = metadata.get("recorders"); recorders && recorders->is_array()) {
      json::Object recorder;
      recorder.push_back("configuration", json::Object{{"deviceId", "imported"}});
      recorder.push_back("id", fmt::format("channel-{}-microphone", rest));
      recorder.push_back("sessions", json::Array{std::move(session)});
      recorder.push_back("type", "microphone");
      recorders->as_array().emplace_back(std::move(recorder));
    }
  }
  metadata = normalize_json_numbers(std::move(metadata));
}

std::string playlist_base(std::string_view name) {
  while (name.ends_with(".m3u8")) name.remove_suffix(5);
  return std::string(name);
}

bool is_playlist_file(std::string_view name, std::string_view playlist) {
  if (name == playlist) return true;
  if (!playlist.ends_with(".m3u8")) return false;
  auto base = playlist_base(playlist);
  if (!name.starts_with(base) || name.size() <= base.size() + 1 || name[base.size()] != '-') return false;
  auto rest = name.substr(base.size() + 1);
  if (!rest.ends_with(".mp4") && !rest.ends_with(".m4s")) return false;
  auto digits = rest.substr(0, rest.size() - 4);
  return digits.size() >= 4 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<void> check_plain_names(const json::Value& metadata) {
  auto refuse = [](const std::string& name) {
    return std::unexpected(
        RecordingError::invalid_config("the recording names a file outside its folder: " + name));
  };
  auto check = [&](const json::Value* v) -> Result<void> {
    if (v && v->is_string() && !is_plain_file_name(v->as_string())) return refuse(v->as_string());
    return {};
  };
  auto check_session = [&](const json::Value& s) -> Result<void> {
    for (std::string_view key :
         {"outputFilename", "mouseMovesFilename", "mouseClicksFilename", "keyStrokesFilename"}) {
      if (auto r = check(s.get(key)); !r) return r;
    }
    return {};
  };
  if (auto* recorders = array_at(metadata, "recorders")) {
    for (const auto& r : *recorders) {
      for (std::string_view key : {"cursorsInfoFile", "cursorImagesFolder"}) {
        if (auto c = check(r.get(key)); !c) return c;
      }
      if (auto* sessions = array_at(r, "sessions")) {
        for (const auto& s : *sessions) {
          if (auto c = check_session(s); !c) return c;
        }
      }
    }
  }
  return {};
}

}  // namespace cw::recording
