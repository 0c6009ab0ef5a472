// Images from libs/image as GUI textures. Decoded images have straight
// alpha; the GUI draws premultiplied textures, so they are converted here.
// UI thread only (the texture manager belongs to the window's GL context).
#pragma once

#include <optional>
#include <string_view>

#include "cw/image/image.hpp"
#include "cw/ui/context.hpp"

namespace cw::ui {

// The image's pixels with each colour channel multiplied by alpha (rounded).
std::vector<std::uint8_t> premultiplied_pixels(const image::ImageView& straight);

// Uploads `straight` through the context's texture manager; none without a
// manager or for an image with a side of 0 or pixels of the wrong length.
std::optional<TextureId> upload_image(Context& ctx, std::string_view name, const image::ImageView& straight,
                                      TextureOptions options = {});

// Replaces `existing`'s pixels in place, or makes the texture when there is
// none (or the manager cannot update). Gives the texture to use; a bad image
// leaves `existing` as it was.
std::optional<TextureId> upload_or_update_image(Context& ctx, std::optional<TextureId> existing,
                                                std::string_view name, const image::ImageView& straight,
                                                TextureOptions options = {});

}  // namespace cw::ui
