/*
 * Turns images with straight alpha into premultiplied bytes and passes them to the context's
 * texture store. A first upload validates, converts and creates; a repeated one tries to overwrite
 * the texture in place and goes back to the first path when the store declines.
 */
#include "cw/ui/textures.hpp"

namespace cw::ui {

std::vector<std::uint8_t> premultiplied_pixels(const image::ImageView& straight) {
  std::vector<std::uint8_t> out(straight.rgba.begin(), straight.rgba.end());
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    // Rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255 would leave
    // the colour unchanged, hence the skip.
    const unsigned a = out[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>((out[i + c] * a + 127) / 255);
  }
  return out;
}

std::optional<TextureId> upload_image(Context& ctx, std::string_view name, const image::ImageView& straight,
                                      TextureOptions options) {
  if (ctx.textures() == nullptr || straight.width == 0 || straight.height == 0 ||
      straight.rgba.size() != std::size_t{straight.width} * straight.height * 4)
    return std::nullopt;
  const std::vector<std::uint8_t> px = premultiplied_pixels(straight);
  return ctx.textures()->create(name, static_cast<int>(straight.width), static_cast<int>(straight.height), px,
                                options);
}

}  // namespace cw::ui

namespace cw::ui {

std::optional<TextureId> upload_or_update_image(Context& ctx, std::optional<TextureId> existing,
                                                std::string_view name, const image::ImageView& straight,
                                                TextureOptions options) {
  // Unusable input returns the old id, so the previous picture stays.
  if (ctx.textures() == nullptr || straight.width == 0 || straight.height == 0 ||
      straight.rgba.size() != std::size_t{straight.width} * straight.height * 4)
    return existing;
  if (existing) {
    const std::vector<std::uint8_t> px = premultiplied_pixels(straight);
    if (ctx.textures()->update(*existing, static_cast<int>(straight.width), static_cast<int>(straight.height),
                               px))
      return existing;
    // Freed before the new upload: if creation then fails, the caller holds no texture.
    ctx.textures()->free(*existing);
  }
  return upload_image(ctx, name, straight, options);
}

}  // namespace cw::ui
