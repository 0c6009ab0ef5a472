// Textures the compositor draws from: 2D RGBA8 pictures (premultiplied
// wherever they are transparent) and 3D half-float colour look-up tables.
// All functions run on the device's thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cw/image/image.hpp"
#include "cw/render/error.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/render/lut.hpp"

namespace cw::render {

// A 2D texture, one level, RGBA8 linear. Shared by the frame descriptions
// and draw lists that use it; `width` and `height` are each at least 1.
struct GpuTexture {
  gpu::Texture texture;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // Written once when made (upload_texture) and never again, so that a draw
  // from it may be kept and reused while its uniforms repeat.
  bool fixed = false;
};

// A look-up table on the GPU: a 3D RGBA16F texture of edge `size`.
struct LutTexture {
  gpu::Texture texture;
  std::uint32_t size = 2;
  std::string title;
  std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
  std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};
};

using TextureRef = std::shared_ptr<const GpuTexture>;
using LutRef = std::shared_ptr<const LutTexture>;

// A texture of max(width, 1) × max(height, 1) holding `pixels` (4 bytes a
// texel, rows top to bottom), fixed from then on. Pixels of another length,
// or a size beyond the device's limit, are refused.
Result<TextureRef> upload_texture(const gpu::DeviceHandle& device, gpu::Queue& queue, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> pixels,
                                  std::string_view label);

// An empty texture for video frames, which the caller fills with
// Queue::write_texture for every new frame of the same size.
Result<GpuTexture> new_video_texture(const gpu::DeviceHandle& device, std::uint32_t width,
                                     std::uint32_t height, std::string_view label);

// A still image file (PNG, JPEG, WebP, GIF's first frame), premultiplied,
// decoded within `limits` (a larger picture fails as Decode). The file is
// opened as cw::read_file does with `links`.
Result<TextureRef> load_image_texture(const gpu::DeviceHandle& device, gpu::Queue& queue,
                                      const std::filesystem::path& path, Links links = Links::Follow,
                                      image::DecodeLimits limits = {});
Result<TextureRef> decode_image_texture(const gpu::DeviceHandle& device, gpu::Queue& queue,
                                        std::span<const std::uint8_t> bytes, std::string_view label,
                                        image::DecodeLimits limits = {});

// Straight RGBA8 to premultiplied, in place: (c × a + 127) / 255 for a < 255.
void premultiply(std::span<std::uint8_t> rgba);

// The table as half floats, each entry clamped to [0, 1] with alpha 1. A
// table whose entries are not size³ triples is refused.
Result<LutRef> create_lut_texture(const gpu::DeviceHandle& device, gpu::Queue& queue, const Lut& lut,
                                  std::string_view label);

}  // namespace cw::render
