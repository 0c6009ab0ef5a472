// ffprobe's view of a video file, and the test for a video file to import.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/probe.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/import/import.hpp"
#include "join/ffmpeg_job.hpp"

namespace cw::recording {

namespace {

const json::Value* member(const json::Value& v, std::string_view key) {
  return v.get(key);
}

bool is_string_eq(const json::Value* v, std::string_view s) {
  return v && v->is_string() && v->as_string() == s;
}

std::uint32_t coded_side(const json::Value* v) {
  if (!v) return 0;
  if (v->kind() == json::Kind::UInt) {
    auto u = v->as_uint();
    return u > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(u);
  }
  return 0;
}

std::optional<double> string_float(const json::Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return media::parse_decimal(v->as_string());
}

std::int32_t whole_degrees(double raw) {
  if (std::isnan(raw)) return 0;
  double r = std::round(raw);  // halves away from zero
  std::int64_t wide = 0;
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    wide = std::numeric_limits<std::int32_t>::max();
  } else if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    wide = std::numeric_limits<std::int32_t>::min();
  } else {
    wide = static_cast<std::int64_t>(r);
  }
  auto m = wide % 360;
  if (m < 0) m += 360;
  return static_cast<std::int32_t>(m);
}

}  // namespace

Result<VideoProbe> read_video_probe(const json::Value& document) {
  static const json::Array none;
  const json::Array* streams = &none;
  if (auto* s = member(document, "streams"); s && s->is_array()) streams = &s->as_array();

  const json::Value* video = nullptr;
  for (const auto& s : *streams) {
    if (is_string_eq(s.get("codec_type"), "video")) {
      video = &s;
      break;
    }
  }
  if (!video) return std::unexpected(RecordingError::invalid_config("the file has no video"));

  auto coded_w = coded_side(video->get("width"));
  auto coded_h = coded_side(video->get("height"));
  if (coded_w == 0 || coded_h == 0) {
    return std::unexpected(RecordingError::invalid_config("the video has no picture size"));
  }

  std::optional<double> raw;
  if (auto* side = video->get("side_data_list"); side && side->is_array()) {
    for (const auto& entry : side->as_array()) {
      if (auto* r = entry.get("rotation"); r && r->is_number()) {
        raw = r->as_number();
        break;
      }
    }
  }
  if (!raw) {
    if (auto* tags = video->get("tags"); tags && tags->is_object()) raw = string_float(tags->get("rotate"));
  }
  VideoProbe probe;
  probe.rotation = whole_degrees(raw.value_or(0));
  bool swapped = probe.rotation == 90 || probe.rotation == 270;
  probe.width = swapped ? coded_h : coded_w;
  probe.height = swapped ? coded_w : coded_h;

  std::optional<double> seconds;
  if (auto* format = member(document, "format")) seconds = string_float(format->get("duration"));
  if (!seconds) seconds = string_float(video->get("duration"));
  if (!seconds || !(*seconds > 0)) {
    return std::unexpected(RecordingError::invalid_config("the video has no duration"));
  }
  probe.duration_ms = *seconds * 1000;

  probe.fps = 60;
  if (auto* rate = video->get("avg_frame_rate"); rate && rate->is_string()) {
    std::string_view text = rate->as_string();
    if (auto slash = text.find('/'); slash != std::string_view::npos) {
      auto num = media::parse_decimal(text.substr(0, slash));
      auto den = media::parse_decimal(text.substr(slash + 1));
      if (num && den && *den > 0) {
        double q = *num / *den;
        if (q > 0) probe.fps = q;
      }
    }
  }
  if (auto* name = video->get("codec_name"); name && name->is_string()) probe.codec = name->as_string();
  probe.has_audio = std::any_of(streams->begin(), streams->end(), [](const json::Value& s) {
    return is_string_eq(s.get("codec_type"), "audio");
  });
  return probe;
}

Result<VideoProbe> probe_video(const std::filesystem::path& path) {
  auto ffprobe = ffprobe_path();
  if (!ffprobe) return std::unexpected(RecordingError::ffmpeg_not_found());
  auto input = tool_input(path);
  if (!input) return std::unexpected(input.error());
  Command command(*ffprobe, {"-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                             "-protocol_whitelist", "file", "-format_whitelist", input_formats, *input});
  auto out = run_capture(command);
  if (!out) return std::unexpected(RecordingError::io(path, out.error().errno_value()));
  if (!out->status.success()) {
    return std::unexpected(
        RecordingError::invalid_config("not a video ffmpeg can read: " + trimmed_text(out->stderr_bytes)));
  }
  auto document = json::parse(out->stdout_bytes);
  if (!document) {
    return std::unexpected(RecordingError::invalid_config("ffprobe: " + document.error().to_string()));
  }
  return read_video_probe(*document);
}

bool is_video_file(const std::filesystem::path& path) {
  struct stat st {};
  // Only a regular file: a named pipe would hold whoever reads it next.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string name = path.filename().string();
  if (name == "..") return false;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!unicode::is_valid_utf8(ext)) return false;
  auto eq = [&](std::string_view want) {
    return ext.size() == want.size() && std::equal(ext.begin(), ext.end(), want.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  return eq("mp4") || eq("mov") || eq("m4v");
}

}  // namespace cw::recording
