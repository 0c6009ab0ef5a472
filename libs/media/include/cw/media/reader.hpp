// The frame reader: the picture of a media file as raw RGBA or BGRA frames
// at a fixed rate from a given time, decoded by one ffmpeg process. Frame k
// is the source picture of start + k / fps (the nearest one at the source's
// own rate), wherever the start lies between the source's frames.
//
// A reader only moves forward; to go back or jump, drop it and open another.
// One thread at a time may use a reader. Dropping it kills ffmpeg and waits
// for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/error.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"

namespace cw::media {

namespace yuv {
class Pipeline;
}
class SegmentFeed;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct ReaderOptions {
  std::optional<double> fps;               // 60 when absent
  std::optional<std::uint32_t> max_width;  // a wider picture is scaled down
  double start_ms = 0.0;
  bool bgra = false;  // false: RGBA bytes
  // One byte of grey a pixel instead (ffmpeg's "format=gray"); bgra is ignored.
  bool grey = false;
  // Exactly this picture size, scaled up or down, instead of max_width's.
  std::optional<FrameSize> size{};
  // More than 0: a thread of the reader ("cw-read-ahead") decodes up to this
  // many frames before they are asked for, so that next() seldom waits. The
  // frames, their order and the errors are the same.
  std::size_t frames_ahead = 0;
  // ffmpeg's decoder threads; none: a few, which start and seek quickly.
  // 0 is ffmpeg's own choice (a thread per core), for a read of a whole file.
  std::optional<unsigned> decoder_threads{};
};

// One frame: width × height × 4 bytes (1 when grey), rows packed top to bottom. The bytes
// are shared and never change; keep them as long as needed.
struct DecodedFrame {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  double time_ms = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bgra = false;
  bool grey = false;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return *pixels; }
};

class FrameReader {
 public:
  // Probes the file and starts decoding at options.start_ms. `origin` says
  // whose file it is: only the recording's own playlists may name segments
  // of any extension.
  static Result<FrameReader> open(const std::filesystem::path& path, Origin origin,
                                  const ReaderOptions& options);
  // The same with the file's probe already in hand (probe_media of the same
  // path), which spares the ffprobe run; a session probes each file once and
  // opens a reader at every jump.
  static Result<FrameReader> open(const std::filesystem::path& path, Origin origin,
                                  const ReaderOptions& options, const MediaInfo& probe);

  FrameReader(FrameReader&&) noexcept;
  FrameReader& operator=(FrameReader&&) noexcept;
  ~FrameReader();

  [[nodiscard]] const ReaderOptions& options() const { return options_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The effective frame rate; callers compare it with the rate they want.
  [[nodiscard]] double fps() const { return fps_; }
  [[nodiscard]] std::uint64_t frames_read() const { return frames_read_; }
  [[nodiscard]] std::uint32_t width() const { return width_; }
  [[nodiscard]] std::uint32_t height() const { return height_; }
  // ffmpeg's process id, for diagnostics.
  [[nodiscard]] pid_t pid() const;

  // The next frame; nothing at the end of the stream (and again after it).
  Result<std::optional<DecodedFrame>> next();

 private:
  FrameReader();
  Result<std::optional<DecodedFrame>> decode_next();

  // The reading of frames_ahead: a reader of its own on a thread.
  struct Ahead;

  ReaderOptions options_;
  Process child_;
  // Set when ffmpeg sends 4:2:0 frames that we convert ourselves (the
  // pipe then carries a third of the bytes); owns a read-ahead thread and
  // converter threads, stopped when the reader goes.
  std::unique_ptr<yuv::Pipeline> yuv_;
  // Set when a read starts inside a recording's fragmented-MP4 playlist:
  // a thread of its own writes the segments into ffmpeg's input. After the
  // child, so that it stops before the child goes.
  std::unique_ptr<SegmentFeed> feed_;
  std::filesystem::path path_;
  std::shared_ptr<std::vector<std::uint8_t>> free_buffer(std::size_t bytes);

  // The frame buffers handed out; the bytes of those the caller no longer
  // holds are reused.
  std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers_;
  // The bytes of the last frame handed out, which a repeat of it shares.
  std::shared_ptr<std::vector<std::uint8_t>> last_;
  // Last, so that its thread stops before anything it uses goes.
  std::unique_ptr<Ahead> ahead_;
  double fps_ = 60.0;
  std::uint64_t frames_read_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::optional<MediaError> failure_;  // the stream ended with this error
  bool ended_ = false;
};

// The output size for a source size: scaled down to max_width (both even) when that is smaller.
FrameSize reader_output_size(FrameSize source, std::optional<std::uint32_t> max_width);

// The command line after ffmpeg's common arguments.
Result<std::vector<std::string>> frame_reader_args(const std::filesystem::path& path, Origin origin,
                                                   const ReaderOptions& options, FrameSize size, double fps);

// FrameReader::open and FrameReader::next under their longer names.
Result<FrameReader> open_frame_reader(const std::filesystem::path& path, Origin origin,
                                      const ReaderOptions& options);
// The same with the file's probe already in hand (probe_media of the same
// path); see FrameReader::open.
Result<FrameReader> open_frame_reader(const std::filesystem::path& path, Origin origin,
                                      const ReaderOptions& options, const MediaInfo& probe);
Result<std::optional<DecodedFrame>> read_video_frame(FrameReader& reader);

}  // namespace cw::media
