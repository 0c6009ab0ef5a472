/*
 * Makes GPU textures from CPU data: flat images, filled at once or left for later writes, and
 * three-dimensional colour look-up tables. upload_texture builds on new_video_texture, writes the
 * pixels through the queue, then marks the texture fixed and shares it as const.
 * create_lut_texture checks its table before it creates anything. A failure of the device or the
 * queue is handed back as the Result's error.
 */
#include "cw/render/gpu/texture.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace cw::render {

Result<TextureRef> upload_texture(const gpu::DeviceHandle& device, gpu::Queue& queue, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> pixels,
                                  std::string_view label) {
  auto texture = new_video_texture(device, width, height, label);
  if (!texture) return std::unexpected(texture.error());
  if (auto written = queue.write_texture(texture->texture, pixels); !written)
    return std::unexpected(written.error());
  texture->fixed = true;
  return std::make_shared<const GpuTexture>(std::move(*texture));
}

Result<GpuTexture> new_video_texture(const gpu::DeviceHandle& device, std::uint32_t width,
                                     std::uint32_t height, std::string_view label) {
  // A zero edge is raised to 1, so a request for 0 × 20 makes a 1 × 20 texture, and the returned
  // size is the raised one.
  const std::uint32_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
  auto texture = gpu::create_texture(device, {.label = std::string(label), .width = w, .height = h});
  if (!texture) return std::unexpected(texture.error());
  return GpuTexture{std::move(*texture), w, h};
}

// Scales red, green and blue by alpha in place: 200 at alpha 128 becomes (25600 + 127) / 255 =
// 100. A second run over the same pixels would darken them again.
void premultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
  }
}

Result<LutRef> create_lut_texture(const gpu::DeviceHandle& device, gpu::Queue& queue, const Lut& lut,
                                  std::string_view label) {
  // Widened to 64 bits before cubing: an edge of 2048 gives 2^33 entries, past what 32 bits hold.
  const std::uint64_t n = lut.size;
  if (n == 0 || lut.entries.size() != 3 * n * n * n)
    return std::unexpected(RenderError::invalid_data(fmt::format(
        "a look-up table of edge {} needs {} numbers, not {}", n, 3 * n * n * n, lut.entries.size())));
  auto texture = gpu::create_texture(device, {.label = std::string(label),
                                              .width = lut.size,
                                              .height = lut.size,
                                              .depth = lut.size,
                                              .is_3d = true,
                                              .format = gpu::TextureFormat::Rgba16Float});
  if (!texture) return std::unexpected(texture.error());
  // Eight bytes a texel: four half floats, the last a constant alpha of 1.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(n * n * n) * 8);
  auto put = [&](std::size_t at, float v) {
    // A value that is not a number would make every graded pixel NaN.
    const float clamped = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
    const std::uint16_t h = gpu::to_half(clamped);
    // Low byte first: 1.0 is 0x3C00 as a half float and is stored as 00 3C.
    data[at] = static_cast<std::uint8_t>(h & 0xff);
    data[at + 1] = static_cast<std::uint8_t>(h >> 8);
  };
  // Entries keep their order: texel 1 takes numbers 3 to 5 and fills bytes 8 to 15.
  for (std::size_t i = 0; i < n * n * n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) put(i * 8 + c * 2, lut.entries[i * 3 + c]);
    put(i * 8 + 6, 1.0f);
  }
  if (auto written = queue.write_texture(*texture, data); !written) return std::unexpected(written.error());
  return std::make_shared<const LutTexture>(
      LutTexture{std::move(*texture), lut.size, lut.title, lut.domain_min, lut.domain_max});
}

}  // namespace cw::render
