// The ffmpeg argument list that turns a video file into a recording's channels.

#include <algorithm>
#include <chrono>

#include "cw/core/unicode.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/import/import.hpp"
#include "join/ffmpeg_job.hpp"

namespace cw::recording {

std::vector<std::string> import_video_channels(const std::filesystem::path& video_path,
                                               const VideoProbe& probe, double quality) {
  // The order of the list matters: ffmpeg applies options to the output file that follows them, so
  // each output has its own "-map" and codec options before its name.
  std::vector<std::string> args = media::ffmpeg_head(media::FfmpegKind::ProgressJob);
  // The caller passes an absolute path that probe_video has checked; the
  // whitelists keep a playlist posing as a video to local files.
  add_input_args(args, unicode::to_valid_utf8(video_path.string()));
  args.insert(args.end(), {"-map", "0:v:0"});
  // Copying leaves the pixels as they are, so a rotated video is encoded again whatever its codec.
  bool copy = (probe.codec == "h264" || probe.codec == "hevc") && probe.rotation == 0;
  if (copy) {
    args.insert(args.end(), {"-c:v", "copy"});
    // Apple's players expect this tag for HEVC in MP4 segments.
    if (probe.codec == "hevc") args.insert(args.end(), {"-tag:v", "hvc1"});
    auto hls = hls_output_args("channel-1-display-0");
    args.insert(args.end(), hls.begin(), hls.end());
  } else {
    double factor = std::clamp(quality / 0.85, 0.3, 1.5);
    // At 1920x1080 and a quality of 0.85 the factor is 1 and the rate about 8,132,800. At 320x240
    // the formula gives about 301,200, which the clamp below lifts to 1,500,000.
    double rate = static_cast<double>(probe.width) * static_cast<double>(probe.height) * 16943358.0 /
                  4320000.0 * factor;
    rate = std::clamp(rate, 1500000.0, 80000000.0);
    auto encode =
        video_encode_args("channel-1-display", static_cast<std::uint64_t>(rate), video_encoder_name(), 0);
    args.insert(args.end(), encode.begin(), encode.end());
  }
  if (probe.has_audio) {
    // The first audio stream becomes mono AAC in a file of its own. Its channel number, 2, is the
    // one that imported_video_manifest lists.
    args.insert(args.end(), {"-map", "0:a:0", "-vn", "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac",
                             "1", channel_audio_file_name(2, "microphone", 0)});
  }
  return args;
}

RecordingManifest imported_video_manifest(const VideoProbe& probe, std::string_view version, double quality) {
  RecordingManifest m;
  m.version = std::string(version);
  m.quality = quality;
  m.max_key_frame_interval = 120;
  m.bounds = project::Rect{0, 0, static_cast<double>(probe.width), static_cast<double>(probe.height)};
  m.display_refresh_rate = probe.fps;
  m.recording_scale = 1.0;
  // Uses the same condition as the argument list, so the manifest names an audio channel only if
  // ffmpeg writes one.
  if (probe.has_audio)
    m.audio_channels.push_back(AudioChannel{std::string("imported"), AudioKind::Microphone, 2});
  const double now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  // The one session is dated as if it ended at the moment of import: a video of 5000 ms starts at
  // now - 5000.
  m.sessions.push_back(ManifestSession{0, 0, probe.duration_ms, now - probe.duration_ms, now});
  return m;
}

}  // namespace cw::recording
