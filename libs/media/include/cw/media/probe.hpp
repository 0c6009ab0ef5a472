// What ffprobe reports of a media file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/media/error.hpp"

namespace cw::media {

struct StreamInfo {
  std::uint32_t index = 0;
  std::string codec_type;  // "video", "audio", "subtitle", "data", …
  std::optional<std::string> codec_name;
  std::optional<std::uint32_t> width;  // as coded, before any rotation
  std::optional<std::uint32_t> height;
  std::optional<std::string> r_frame_rate;  // "30000/1001"
  std::optional<std::string> avg_frame_rate;
  std::optional<std::string> sample_rate;  // "48000"
  std::optional<std::uint32_t> channels;
  std::optional<std::string> duration;  // seconds, "12.500000"
  std::optional<std::string> nb_frames;
  // Display rotation in degrees as ffprobe gives it (the display matrix of
  // the side data, else the "rotate" tag). Players, and ffmpeg when it
  // decodes, turn the picture by it.
  std::optional<int> rotation;
  // The picture's pixel format and colour tags as ffprobe names them
  // ("yuv420p", "bt709", "tv"); absent when the file does not say.
  std::optional<std::string> pix_fmt;
  std::optional<std::string> color_space;
  std::optional<std::string> color_range;

  // avg_frame_rate, else r_frame_rate, when it is a fraction of two positive numbers.
  [[nodiscard]] std::optional<double> frame_rate() const;
  // Whether the picture is shown turned by a quarter (width and height swap).
  [[nodiscard]] bool quarter_turned() const;

  friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

struct FormatInfo {
  std::optional<std::string> duration;
  std::optional<std::string> format_name;
  friend bool operator==(const FormatInfo&, const FormatInfo&) = default;
};

struct MediaInfo {
  std::vector<StreamInfo> streams;
  std::optional<FormatInfo> format;

  // The first stream whose codec_type equals the text exactly.
  [[nodiscard]] const StreamInfo* first_stream(std::string_view codec_type) const;
  // The format's duration, else the first stream's that has one, in ms.
  [[nodiscard]] std::optional<double> duration_ms() const;

  friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

// Reads ffprobe's JSON output ("-print_format json -show_streams -show_format").
// The error is the reader's message with " at line L column C".
std::expected<MediaInfo, std::string> parse_media_info(std::string_view json);

// Runs ffprobe on the file and reads its answer. Blocks until ffprobe ends.
Result<MediaInfo> probe_media(const std::filesystem::path& path);

// Whether ffmpeg decodes sound from the file's first audio stream: its first
// second is decoded and must give samples (a file of no sound, or bytes no
// decoder reads, gives none). Blocks until ffmpeg ends; any thread. Errors:
// the tool's own (FfmpegNotFound, FfmpegFailed with its error output, Io),
// Probe("no sound decoded") when it ran and gave nothing.
Result<void> check_sound_decodes(const std::filesystem::path& path);
// Whether the file's first video stream decodes to a picture: its first
// frame, shrunk, must come out. As check_sound_decodes, with
// Probe("no picture decoded").
Result<void> check_video_decodes(const std::filesystem::path& path);

// A decimal number as ffprobe writes them: optional sign, digits, fraction, exponent.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace cw::media
