// Turning a video file into a recording: what ffprobe tells of a video, the
// test by which the program takes a path for a video to import, and the
// ffmpeg argument list that writes a video's channels into a recording folder.
//
// Every path handed to ffprobe or ffmpeg here is absolute and comes behind
// "-protocol_whitelist" "file", so a "video" that is really a playlist is held
// to local files whatever the ffmpeg build allows.
//
// probe_video blocks its caller until ffprobe ends (a job thread); the other
// functions are plain and may run on any thread (is_video_file also on the UI
// thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/metadata.hpp"

namespace cw::recording {

// What ffprobe tells of a video file.
struct VideoProbe {
  std::string codec;        // the video stream's codec_name ("h264", "hevc"); empty when none
  double duration_ms = 0;   // always > 0
  double fps = 60;          // avg_frame_rate; 60 when unknown
  std::uint32_t width = 0;  // displayed size (coded size swapped at 90 and 270 degrees); never 0
  std::uint32_t height = 0;
  std::int32_t rotation = 0;  // whole degrees, 0 … 359
  bool has_audio = false;
  friend bool operator==(const VideoProbe&, const VideoProbe&) = default;
};

// Runs ffprobe on the file. `duration_ms` is the header's, but never more
// than measure_video_ms finds in the packets. Errors: FfmpegNotFound without
// ffprobe; Io at the path when it cannot start; InvalidConfig "not a video
// ffmpeg can read: …" with ffprobe's trimmed error output; InvalidConfig
// "ffprobe: …" when its answer is not JSON; the refusals of read_video_probe
// and of measure_video_ms.
Result<VideoProbe> probe_video(const std::filesystem::path& path);

// probe_video without the packets' measure: `duration_ms` is the header's,
// which the caller must bound with measure_video_ms before it sizes a job.
Result<VideoProbe> probe_video_header(const std::filesystem::path& path);

// How long the file's first video stream really is, in ms: from its first
// packet's time to its last packet's end, read from the packets (not the
// header; nothing is decoded). InvalidConfig "the video has no frames" when
// it holds none; ffprobe's failures as for probe_video.
Result<double> measure_video_ms(const std::filesystem::path& path);

// A video that an ffmpeg job just wrote (an imported or joined screen
// channel) checked for frames: ffmpeg can end with success and none. Its
// measured length, or Capture "ffmpeg wrote a video without frames: <file
// name>"; other failures as for measure_video_ms.
Result<double> check_produced_video(const std::filesystem::path& file);

// check_produced_video without a probe, for a channel ffmpeg wrote as an
// HLS playlist of fragmented MP4 segments (the recorder's form): read from
// the segments' fragment headers, not decoded, nothing else started. Capture
// "ffmpeg wrote a video without frames: <file name>" when no fragment holds a
// sample; Io at the file that cannot be read, or that the playlist names
// outside its folder.
Result<void> check_produced_segments(const std::filesystem::path& playlist);

// The probe of a parsed ffprobe document (-show_streams -show_format).
// Refusals, in this order: "the file has no video", "the video has no
// picture size", "the video has no duration".
Result<VideoProbe> read_video_probe(const json::Value& document);

// An existing regular file (links followed) whose extension is mp4, mov or m4v in any
// case. Never fails.
bool is_video_file(const std::filesystem::path& path);

// The ffmpeg arguments (after the program name) that write the video's
// channels into ffmpeg's working folder: channel-1-display-0.m3u8 (H.264 and
// HEVC without rotation copied, everything else re-encoded upright as the
// recorder encodes) and, with sound, channel-2-microphone-0.m4a (mono AAC at
// 48 kHz). `video_path` must be absolute. quality 0.85 is the reference.
// The caller runs the list, then check_produced_video on the screen channel.
std::vector<std::string> import_video_channels(const std::filesystem::path& video_path,
                                               const VideoProbe& probe, double quality);

// The metadata of a recording folder made from the video `probe` tells of:
// one session of its length that ends now, its whole picture as the recorded
// area, its sound (when it has one) as the microphone's channel. `version`
// is the importer's recorder version.
RecordingManifest imported_video_manifest(const VideoProbe& probe, std::string_view version, double quality);

}  // namespace cw::recording
