// One video file decoded on demand into a GPU texture: the decoder reads
// forward while the asked time advances and is reopened with a seek when it
// jumps (back past the frames it keeps, ahead by more than 3 s) or when the
// frame rate changes. The last frames read are kept, so that a short step
// back (a playhead dragged to and fro) shows them without a new decoder.
//
// A source belongs to the thread that composes frames (its device's
// thread); the decoder's process goes with it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cw/media/placed_file.hpp"
#include "cw/media/reader.hpp"
#include "cw/render/gpu/texture.hpp"

namespace cw::session {

// The preview decodes at 60 fps: 16 pictures hold the last 16 frames of a
// 30 fps recording (each read twice, its repeat sharing its bytes), the last
// 16 of a 60 fps one; 128 MiB sixteen full-HD frames.
inline constexpr std::size_t kRecentFrames = 16;
inline constexpr std::size_t kRecentBytes = std::size_t{128} << 20;
// The most a kept-frames source's reader decodes ahead, counted as whole
// frames (a repeat shares its picture's bytes, so fewer are held).
inline constexpr std::size_t kReadAheadBytes = std::size_t{128} << 20;

struct VideoFrameSource {
  std::optional<media::FrameReader> reader{};
  std::filesystem::path path{};  // the file being read
  // When set, `path` is a file of this package: before the decoder opens it
  // it must be reached through the package's folders without a link at any
  // level, and be a regular file.
  std::optional<std::filesystem::path> package{};
  // The files of a recording's sessions, in order: each time is read from
  // the file placed at it, at the time from that file's start. Empty: `path`
  // plays alone from 0.
  std::vector<media::PlacedFile> files{};
  // A recording's own playlists may name segments of any extension.
  media::Origin origin = media::Origin::Imported;
  std::optional<std::uint32_t> max_width{};  // takes effect at the next reopen
  // Frames decoded before they are asked for (ReaderOptions::frames_ahead);
  // takes effect at the next reopen.
  std::size_t frames_ahead = 0;
  // When set, the queue ahead holds no more bytes than this (counted as
  // whole frames, at least one) whatever frames_ahead says; takes effect at
  // the next reopen.
  std::optional<std::size_t> read_ahead_bytes{};
  // While reading ahead the frames read are kept as without it, and the
  // queue ahead stays within kReadAheadBytes: a preview whose playhead is
  // dragged forward finds the next frames decoded, and back the last ones.
  // Off, reading ahead keeps no frames (an export runs straight forward).
  bool keep_read_ahead = false;
  // The probe of `path`, made at its first opening: a jump only starts a
  // decoder. Dropped when `path` changes.
  std::optional<media::MediaInfo> probe{};
  std::filesystem::path probed_path{};
  std::optional<media::DecodedFrame> frame{};  // its time_ms is on its own file's time
  // The frames the reader gave last, oldest first; the newest is where it
  // stands. At most kRecentFrames pictures in kRecentBytes. None while
  // reading ahead unless keep_read_ahead.
  std::deque<media::DecodedFrame> recent{};
  // Added to the frame's time_ms gives its time on the recording: the start
  // of the placed file it came from (0 without `files`).
  double frame_offset_ms = 0;
  render::TextureRef texture{};  // the picture of `frame` once uploaded
  // The texture before `texture`, written by the next upload: a draw still
  // reading `texture` on the GPU is not waited for.
  render::TextureRef spare{};
  // The bytes `texture` was last written from (held, so they stay as they
  // are): a frame sharing them is not written again.
  std::shared_ptr<const std::vector<std::uint8_t>> texture_pixels{};
  std::string label{};
  double fps = 60;
};

// A source with a 2 × 2 transparent placeholder texture labelled `label`.
render::Result<VideoFrameSource> new_video_frame_source(const render::gpu::DeviceHandle& device,
                                                        render::gpu::Queue& queue, std::filesystem::path path,
                                                        std::string label,
                                                        std::optional<std::uint32_t> max_width = {});

// Starts the decoder at `time_ms` unless one is open at this rate, without
// reading: ffmpeg starts up while the caller goes on, and the next fetch at
// that time reads from it (the same frame as a fetch that opened it).
media::Result<void> start_video_decoder(VideoFrameSource& source, double time_ms);

// Stops the decoder and drops the frames it read ahead and those kept
// behind; the picture shown stays (frame and texture), and the next fetch
// at another time starts a decoder again. For a source left idle while
// something else reads the same file (an export beside the editor).
void stop_video_decoder(VideoFrameSource& source);

// True when a new picture was written into the texture, false when it keeps
// its picture, or the decoder's error. After a failed read the frames read
// before it are current and uploaded, so texture and frame always agree.
media::Result<bool> fetch_video_frame(VideoFrameSource& source, const render::gpu::DeviceHandle& device,
                                      render::gpu::Queue& queue, double time_ms);

}  // namespace cw::session
