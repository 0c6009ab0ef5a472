#include "cw/recording/capture/encode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cw/core/unicode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"

namespace cw::recording {

std::string choose_video_encoder(std::optional<std::string_view> requested,
                                 const std::function<bool(std::string_view)>& listed) {
  if (!requested || !unicode::is_valid_utf8(*requested) || !listed(*requested)) return "libx264";
  return std::string(*requested);
}

const std::string& video_encoder_name() {
  static const std::string name = [] {
    const char* value = std::getenv("CW_VIDEO_ENCODER");
    std::optional<std::string_view> requested;
    if (value != nullptr) requested = value;
    return choose_video_encoder(requested,
                                [](std::string_view n) { return ffmpeg_lists(FfmpegListing::Encoders, n); });
  }();
  return name;
}

std::uint64_t video_bit_rate(std::uint32_t width, std::uint32_t height, double quality) {
  double factor = quality / 0.85;
  if (factor < 0.3) factor = 0.3;
  if (factor > 1.5) factor = 1.5;
  double rate = static_cast<double>(width) * static_cast<double>(height) * 16943358.0 / 4320000.0 * factor;
  if (rate < 1500000.0) rate = 1500000.0;
  if (rate > 80000000.0) rate = 80000000.0;
  if (std::isnan(rate)) return 0;
  return static_cast<std::uint64_t>(rate);
}

std::vector<std::string> encoder_options(std::string_view encoder) {
  if (encoder == "libx264") return {"-preset", "veryfast", "-tune", "zerolatency"};
  if (encoder == "h264_nvenc") return {"-preset", "p4", "-tune", "ll"};
  if (encoder == "h264_amf") return {"-usage", "lowlatency"};
  if (encoder == "h264_qsv") return {"-preset", "veryfast"};
  if (encoder == "h264_videotoolbox") return {"-allow_sw", "1", "-realtime", "1"};
  return {};
}

std::vector<std::string> video_encode_args(std::string_view channel, std::uint64_t bit_rate,
                                           std::string_view encoder, std::uint64_t session) {
  std::vector<std::string> args = {"-c:v", std::string(encoder)};
  for (auto& option : encoder_options(encoder)) args.push_back(std::move(option));
  for (const char* a : {"-profile:v", "high", "-b:v"}) args.emplace_back(a);
  args.push_back(std::to_string(bit_rate));
  for (const char* a : {"-g", "120", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries",
                        "bt709", "-color_trc", "bt709", "-color_range", "tv", "-bsf:v",
                        "h264_metadata=video_full_range_flag=0:colour_primaries=1:transfer_characteristics=1:"
                        "matrix_coefficients=1"})
    args.emplace_back(a);
  for (auto& a : hls_output_args(fmt::format("{}-{}", channel, session))) args.push_back(std::move(a));
  return args;
}

std::vector<std::string> hls_output_args(std::string_view base) {
  std::vector<std::string> args = {"-f",
                                   "hls",
                                   "-hls_time",
                                   "2",
                                   "-hls_playlist_type",
                                   "event",
                                   "-hls_segment_type",
                                   "fmp4",
                                   "-hls_flags",
                                   "independent_segments",
                                   "-hls_list_size",
                                   "0",
                                   "-start_number",
                                   "1",
                                   "-hls_fmp4_init_filename"};
  args.push_back(fmt::format("{}-0000.mp4", base));
  args.emplace_back("-hls_segment_filename");
  args.push_back(fmt::format("{}-%04d.m4s", base));
  args.push_back(fmt::format("{}.m3u8", base));
  return args;
}

}  // namespace cw::recording
