#include "cw/media/reader.hpp"

#include <cmath>

#include <fmt/format.h>

#include "cw/media/probe.hpp"
#include "numbers.hpp"

namespace cw::media {

namespace fs = std::filesystem;

FrameSize reader_output_size(FrameSize source, std::optional<std::uint32_t> max_width) {
  if (!max_width || *max_width >= source.width) return source;
  std::uint32_t width = *max_width & ~1u;
  double height = std::round(double(*max_width) * double(source.height) / double(source.width));
  return {width, saturating_u32(height) & ~1u};
}

Result<std::vector<std::string>> frame_reader_args(const fs::path& path, const ReaderOptions& options,
                                                   FrameSize size, double fps) {
  auto file = tool_path(path);
  if (!file) return std::unexpected(file.error());
  Command c;
  if (options.start_ms > 0) c.arg("-ss").arg(seconds_text(options.start_ms));
  if (options.origin == Origin::Recording && is_playlist(path)) c.add_args({"-allowed_extensions", "ALL"});
  add_input(c, *file);
  c.add_args({"-an", "-sn", "-dn", "-vf"})
      .arg(fmt::format("fps={},scale={}:{}:flags=bicubic", shortest_decimal(fps), size.width, size.height))
      .add_args({"-f", "rawvideo", "-pix_fmt", options.bgra ? "bgra" : "rgba", "-"});
  return std::move(c.args);
}

Result<FrameReader> open_frame_reader(const fs::path& path, const ReaderOptions& options) {
  auto info = probe_media(path);
  if (!info) return std::unexpected(info.error());
  const StreamInfo* video = info->first_stream("video");
  if (video == nullptr)
    return std::unexpected(MediaError::probe(fmt::format("{}: no video stream", path.string())));

  // ffmpeg turns a rotated picture upright while decoding, so the frames
  // have the shown size, not the coded one.
  FrameSize source{video->width.value_or(0), video->height.value_or(0)};
  if (video->quarter_turned()) std::swap(source.width, source.height);
  if (source.width == 0 || source.height == 0) {
    return std::unexpected(
        MediaError::probe(fmt::format("{}: video stream has no picture size", path.string())));
  }

  FrameReader reader;
  reader.options_ = options;
  reader.path_ = path;
  reader.fps_ = options.fps.value_or(60.0);
  FrameSize size = reader_output_size(source, options.max_width);
  if (size.width == 0 || size.height == 0) {
    return std::unexpected(MediaError::probe(fmt::format("{}: picture scaled to nothing", path.string())));
  }
  reader.width_ = size.width;
  reader.height_ = size.height;

  auto args = frame_reader_args(path, options, size, reader.fps_);
  if (!args) return std::unexpected(args.error());
  auto child =
      start_ffmpeg(std::move(*args), Stdio::Null, Stdio::Pipe, std::size_t{size.width} * size.height * 4);
  if (!child) return std::unexpected(child.error());
  reader.child_ = std::move(*child);
  return reader;
}

Result<std::optional<DecodedFrame>> read_video_frame(FrameReader& r) {
  if (r.failure_) return std::unexpected(*r.failure_);
  if (r.ended_) return std::optional<DecodedFrame>();

  const std::size_t frame_bytes = std::size_t{r.width_} * r.height_ * 4;
  // Reuse the last frame's bytes when the caller no longer holds them.
  if (!r.buffer_ || r.buffer_.use_count() > 1) r.buffer_ = std::make_shared<std::vector<std::uint8_t>>();
  r.buffer_->resize(frame_bytes);

  auto got = r.child_.read_stdout(std::as_writable_bytes(std::span(*r.buffer_)));
  if (!got) return std::unexpected(MediaError::io(got.error()));
  if (*got == 0) {
    r.child_.close_stdout();
    auto status = r.child_.wait();
    if (!status) return std::unexpected(MediaError::io(status.error()));
    if (status->success()) {
      r.ended_ = true;
      return std::optional<DecodedFrame>();
    }
    // A failing exit is an error even when ffmpeg said nothing about it.
    r.failure_ = MediaError::failed(status->to_string(), utf8_lossy(r.child_.stderr_bytes()));
    return std::unexpected(*r.failure_);
  }
  if (*got < frame_bytes) return std::unexpected(MediaError::probe("truncated frame from ffmpeg"));

  DecodedFrame frame;
  frame.pixels = r.buffer_;
  frame.time_ms = r.options_.start_ms + double(r.frames_read_) * 1000.0 / r.fps_;
  frame.width = r.width_;
  frame.height = r.height_;
  frame.bgra = r.options_.bgra;
  ++r.frames_read_;
  return frame;
}

}  // namespace cw::media
