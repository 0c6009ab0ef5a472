// How every video channel of a recording is stored: H.264 in fragmented MP4
// segments under an HLS playlist, two-second segments. File names are
// relative on purpose: ffmpeg resolves them in its working folder (the
// recording folder) and the playlist names its segments relatively, so the
// folder can move into a package. The playlist is an event playlist, which
// ffmpeg rewrites (through a temporary file) as each segment finishes, so a
// recorder killed mid-session still leaves one naming its whole segments.
//
// A channel of one session has the base name "<channel>-<session>"
// (channel-1-display-0): playlist "<base>.m3u8", initialisation segment
// "<base>-0000.mp4", media segments "<base>-0001.m4s" upward.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cw::recording {

// The H.264 encoder of recordings, chosen once per process: CW_VIDEO_ENCODER
// when ffmpeg's encoders listing names it, else "libx264".
const std::string& video_encoder_name();
// The choice rule over a given variable value and listing question.
std::string choose_video_encoder(std::optional<std::string_view> requested,
                                 const std::function<bool(std::string_view)>& listed);

// Bits per second for a picture at a quality (0.85 is the reference):
// width x height x 16943358 / 4320000 x clamp(quality / 0.85, 0.3, 1.5),
// then clamped to 1.5 … 80 Mb/s, the fraction dropped (NaN gives 0).
std::uint64_t video_bit_rate(std::uint32_t width, std::uint32_t height, double quality);

// The encoder's low-latency options ("-preset" "veryfast" "-tune" "zerolatency" for libx264, …).
std::vector<std::string> encoder_options(std::string_view encoder);

// The output part of a channel's ffmpeg command: encoder and its options,
// high profile at the bit rate, key frames every 120, yuv420p BT.709
// limited range (also written into the stream), then hls_output_args of
// "<channel>-<session>". The playlist is the last argument.
std::vector<std::string> video_encode_args(std::string_view channel, std::uint64_t bit_rate,
                                           std::string_view encoder, std::uint64_t session);

// "-f" "hls" … "-hls_fmp4_init_filename" "<base>-0000.mp4" "-hls_segment_filename"
// "<base>-%04d.m4s" "<base>.m3u8".
std::vector<std::string> hls_output_args(std::string_view base);

}  // namespace cw::recording
