#include "cw/session/video_source.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "packages/package_files.hpp"

namespace cw::session {

render::Result<VideoFrameSource> new_video_frame_source(const render::gpu::DeviceHandle& device,
                                                        render::gpu::Queue& queue, std::filesystem::path path,
                                                        std::string label,
                                                        std::optional<std::uint32_t> max_width) {
  static constexpr std::array<std::uint8_t, 16> transparent{};
  auto placeholder = render::upload_texture(device, queue, 2, 2, transparent, label);
  if (!placeholder) return std::unexpected(std::move(placeholder.error()));
  VideoFrameSource source;
  source.path = std::move(path);
  source.max_width = max_width;
  source.texture = std::move(*placeholder);
  source.label = std::move(label);
  return source;
}

namespace {

bool fits(const render::TextureRef& t, std::uint32_t width, std::uint32_t height) {
  return t && t->width == width && t->height == height;
}

// How far the reader decodes ahead. A source that keeps its frames (a
// preview) keeps the queue within kReadAheadBytes too, and any source
// within its own read_ahead_bytes.
std::size_t frames_ahead_for(const VideoFrameSource& source, std::optional<std::uint32_t> max_width) {
  std::optional<std::size_t> budget = source.read_ahead_bytes;
  if (source.keep_read_ahead) budget = std::min(budget.value_or(kReadAheadBytes), kReadAheadBytes);
  if (!budget || source.frames_ahead == 0 || !source.probe) return source.frames_ahead;
  const media::StreamInfo* video = source.probe->first_stream("video");
  if (video == nullptr) return source.frames_ahead;
  media::FrameSize size{video->width.value_or(0), video->height.value_or(0)};
  if (video->quarter_turned()) std::swap(size.width, size.height);
  size = media::reader_output_size(size, max_width);
  const std::size_t bytes = std::max<std::size_t>(std::size_t{size.width} * size.height * 4, 1);
  return std::clamp<std::size_t>(*budget / bytes, 1, source.frames_ahead);
}

// The reader's frames then fall on a grid through `t`: the frame for `t`
// is its first, and the times after it that a steady playback asks for lie
// in the middle of its frames' spans.
media::Result<void> reopen(VideoFrameSource& source, double t) {
  if (source.package)
    if (auto file = open_package_file(*source.package, source.path); !file)
      return std::unexpected(media::MediaError::io(std::move(file.error())));
  if (!source.probe || source.probed_path != source.path) {
    source.probe.reset();
    auto probe = media::probe_media(source.path);
    if (!probe) return std::unexpected(std::move(probe.error()));
    source.probe = std::move(*probe);
    source.probed_path = source.path;
  }
  media::ReaderOptions options;
  options.fps = source.fps;
  options.max_width = source.max_width;
  options.start_ms = std::max(t, 0.0);
  options.bgra = false;
  options.frames_ahead = frames_ahead_for(source, options.max_width);
  auto reader = media::open_frame_reader(source.path, source.origin, options, *source.probe);
  if (!reader) return std::unexpected(std::move(reader.error()));
  source.reader.reset();
  source.reader.emplace(std::move(*reader));
  source.frame.reset();
  source.recent.clear();
  return {};
}

bool same_frame(const media::DecodedFrame& a, const media::DecodedFrame& b) {
  return a.pixels == b.pixels && a.time_ms == b.time_ms;
}

// The kept frame whose time span holds `t`.
const media::DecodedFrame* recent_frame_at(const VideoFrameSource& source, double t, double half) {
  for (const media::DecodedFrame& frame : source.recent)
    if (t >= frame.time_ms - half && t < frame.time_ms + half) return &frame;
  return nullptr;
}

void keep_recent(VideoFrameSource& source, const media::DecodedFrame& frame) {
  if (source.frames_ahead > 0 && !source.keep_read_ahead) {
    source.recent.clear();
    return;
  }
  source.recent.push_back(frame);
  // A picture's repeats (a 30 fps file read at 60) share its bytes, which
  // are counted once: the bounds are on pictures.
  std::size_t pictures = 0, bytes = 0;
  const std::vector<std::uint8_t>* last = nullptr;
  for (const media::DecodedFrame& kept : source.recent)
    if (kept.pixels.get() != std::exchange(last, kept.pixels.get())) {
      ++pictures;
      bytes += kept.bytes().size();
    }
  while (source.recent.size() > 1 && (pictures > kRecentFrames || bytes > kRecentBytes)) {
    const media::DecodedFrame oldest = std::move(source.recent.front());
    source.recent.pop_front();
    if (source.recent.front().pixels != oldest.pixels) {
      --pictures;
      bytes -= oldest.bytes().size();
    }
  }
}

void upload(VideoFrameSource& source, const render::gpu::DeviceHandle& device, render::gpu::Queue& queue) {
  const media::DecodedFrame& frame = *source.frame;
  // A repeat of the picture shown (a 30 fps file read at 60) is there already.
  if (frame.pixels == source.texture_pixels) return;
  // Two textures take turns, so that this write never goes into the one
  // the last draw may still be reading.
  render::TextureRef into = std::move(source.spare);
  if (!fits(into, frame.width, frame.height)) {
    auto texture = render::new_video_texture(device, frame.width, frame.height, source.label);
    // A size the device refuses keeps the old picture; the frame is still current.
    if (!texture) return;
    into = std::make_shared<const render::GpuTexture>(std::move(*texture));
  }
  (void)queue.write_texture(into->texture, frame.bytes());
  source.spare = std::exchange(source.texture, std::move(into));
  source.texture_pixels = frame.pixels;
}

// A decoder without a frame yet is mostly starting up: the texture its first
// frame goes into is made meanwhile, not after the wait.
void make_spare_for_reader(VideoFrameSource& source, const render::gpu::DeviceHandle& device) {
  if (source.frame || !source.reader) return;
  const std::uint32_t width = source.reader->width(), height = source.reader->height();
  if (fits(source.spare, width, height)) return;
  // A size the device refuses is left to the upload, which keeps the old picture.
  if (auto texture = render::new_video_texture(device, width, height, source.label))
    source.spare = std::make_shared<const render::GpuTexture>(std::move(*texture));
}

}  // namespace

namespace {

// A recording's time on the file placed at it: the time from that file's
// start, and that start. The source turns to that file.
std::pair<double, double> place(VideoFrameSource& source, double time_ms) {
  double t = std::max(time_ms, 0.0);
  double file_start_ms = 0;
  if (const media::PlacedFile* file = media::placed_file_at(source.files, t)) {
    file_start_ms = file->start_ms;
    t = std::max(t - file->start_ms, 0.0);
    if (file->path != source.path) {
      source.path = file->path;
      source.reader.reset();
    }
  }
  return {t, file_start_ms};
}

bool needs_new_decoder(const VideoFrameSource& source) {
  return !source.reader || std::abs(source.reader->fps() - source.fps) > 0.001;
}

}  // namespace

void stop_video_decoder(VideoFrameSource& source) {
  source.reader.reset();
  source.recent.clear();
}

media::Result<void> start_video_decoder(VideoFrameSource& source, double time_ms) {
  const double t = place(source, time_ms).first;
  if (!needs_new_decoder(source)) return {};
  return reopen(source, t);
}

media::Result<bool> fetch_video_frame(VideoFrameSource& source, const render::gpu::DeviceHandle& device,
                                      render::gpu::Queue& queue, double time_ms) {
  const auto [t, file_start_ms] = place(source, time_ms);
  const double half = 500 / source.fps;
  bool must_reopen = needs_new_decoder(source);
  // Set when the frame shown is not the newest read: reading on starts
  // from the newest, as if the step back had never been.
  bool behind = false;
  if (!must_reopen && source.frame) {
    double c = source.frame->time_ms;
    if (t >= c - half && t < c + half) return false;
    if (const media::DecodedFrame* kept = recent_frame_at(source, t, half)) {
      source.frame = *kept;
      upload(source, device, queue);
      return true;
    }
    if (!source.recent.empty()) {
      behind = !same_frame(*source.frame, source.recent.back());
      c = source.recent.back().time_ms;
    }
    if (t > c + 3000 || t < c - half) must_reopen = true;
  }
  if (must_reopen) {
    if (auto opened = reopen(source, t); !opened) return std::unexpected(std::move(opened.error()));
    behind = false;
  } else if (behind) {
    source.frame = source.recent.back();
  }

  make_spare_for_reader(source, device);
  bool read_any = behind;
  while (true) {
    auto next = media::read_video_frame(*source.reader);
    if (!next) {
      // The frames read before the failure are current; show the same one.
      if (read_any) upload(source, device, queue);
      return std::unexpected(std::move(next.error()));
    }
    if (!*next) {
      if (!read_any) return false;
      break;
    }
    keep_recent(source, **next);
    source.frame = std::move(**next);
    source.frame_offset_ms = file_start_ms;
    read_any = true;
    if (t < source.frame->time_ms + half) break;
  }
  upload(source, device, queue);
  return true;
}

}  // namespace cw::session
