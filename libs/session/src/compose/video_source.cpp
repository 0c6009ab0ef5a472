#include "cw/session/video_source.hpp"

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

media::Result<void> reopen(VideoFrameSource& source, double t, double half) {
  if (source.package)
    if (auto file = open_package_file(*source.package, source.path); !file)
      return std::unexpected(media::MediaError::io(std::move(file.error())));
  media::ReaderOptions options;
  options.fps = source.fps;
  options.max_width = source.max_width;
  options.start_ms = std::max(t - half, 0.0);
  options.bgra = false;
  options.frames_ahead = source.frames_ahead;
  auto reader = media::open_frame_reader(source.path, source.origin, options);
  if (!reader) return std::unexpected(std::move(reader.error()));
  source.reader.reset();
  source.reader.emplace(std::move(*reader));
  source.frame.reset();
  return {};
}

void upload(VideoFrameSource& source, const render::gpu::DeviceHandle& device, render::gpu::Queue& queue) {
  const media::DecodedFrame& frame = *source.frame;
  auto fits = [&](const render::TextureRef& t) {
    return t && t->width == frame.width && t->height == frame.height;
  };
  // Two textures take turns, so that this write never goes into the one
  // the last draw may still be reading.
  render::TextureRef into = std::move(source.spare);
  if (!fits(into)) {
    auto texture = render::new_video_texture(device, frame.width, frame.height, source.label);
    // A size the device refuses keeps the old picture; the frame is still current.
    if (!texture) return;
    into = std::make_shared<const render::GpuTexture>(std::move(*texture));
  }
  (void)queue.write_texture(into->texture, frame.bytes());
  source.spare = std::exchange(source.texture, std::move(into));
}

}  // namespace

media::Result<bool> fetch_video_frame(VideoFrameSource& source, const render::gpu::DeviceHandle& device,
                                      render::gpu::Queue& queue, double time_ms) {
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
  const double half = 500 / source.fps;
  auto rate_changed = [&] { return std::abs(source.reader->fps() - source.fps) > 0.001; };
  bool must_reopen = !source.reader || rate_changed();
  if (!must_reopen && source.frame) {
    double c = source.frame->time_ms;
    if (t > c + 3000 || t < c - half)
      must_reopen = true;
    else if (t < c + half)
      return false;
  }
  if (must_reopen)
    if (auto opened = reopen(source, t, half); !opened) return std::unexpected(std::move(opened.error()));

  bool read_any = false;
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
    source.frame = std::move(**next);
    source.frame_offset_ms = file_start_ms;
    read_any = true;
    if (t < source.frame->time_ms + half) break;
  }
  upload(source, device, queue);
  return true;
}

}  // namespace cw::session
