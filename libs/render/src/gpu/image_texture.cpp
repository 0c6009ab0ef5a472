// Still images as textures: decoded by the still-image library, made
// premultiplied, checked against the device's limit, uploaded.
#include <fmt/format.h>

#include "cw/image/image.hpp"
#include "cw/render/gpu/texture.hpp"

namespace cw::render {

namespace {

// A failed read becomes an `io` error and every other failure a `decode` error, so callers can
// tell an unreadable file from bad picture data. The library's own text travels along as the
// detail.
RenderError image_failure(const image::ImageError& e, std::string_view label) {
  if (e.is<image::ImageError::Io>()) return RenderError::io(fmt::format("reading {}", label), e.to_string());
  return RenderError::decode(fmt::format("decoding {}", label), e.to_string());
}

Result<TextureRef> upload_image(const gpu::DeviceHandle& device, gpu::Queue& queue, image::Image picture,
                                std::string_view label) {
  // Tested before the pixels are touched, so a picture the device cannot hold costs neither the
  // premultiply pass nor an upload. Either side alone can exceed the limit; a side equal to it
  // passes.
  const std::uint32_t limit = device->limits().max_texture_2d;
  if (picture.width > limit || picture.height > limit)
    return std::unexpected(
        RenderError::limit(fmt::format("image \"{}\" of {} × {} exceeds the device's 2D texture limit of {}",
                                       label, picture.width, picture.height, limit)));
  // Done in place and before the upload: where the shader keeps a texel's alpha it scales all four
  // channels alike, so the colour must already carry that alpha.
  premultiply(picture.rgba);
  return upload_texture(device, queue, picture.width, picture.height, picture.rgba, label);
}

}  // namespace

Result<TextureRef> load_image_texture(const gpu::DeviceHandle& device, gpu::Queue& queue,
                                      const std::filesystem::path& path, Links links,
                                      image::DecodeLimits limits) {
  const std::string label = path.string();
  auto picture = image::decode_image_file(path, links, limits);
  if (!picture) return std::unexpected(image_failure(picture.error(), label));
  return upload_image(device, queue, std::move(*picture), label);
}

Result<TextureRef> decode_image_texture(const gpu::DeviceHandle& device, gpu::Queue& queue,
                                        std::span<const std::uint8_t> bytes, std::string_view label,
                                        image::DecodeLimits limits) {
  auto picture = image::decode_image(bytes, limits);
  if (!picture) return std::unexpected(image_failure(picture.error(), label));
  return upload_image(device, queue, std::move(*picture), label);
}

}  // namespace cw::render
