// Images of textures the program draws itself on the window's GL device
// (a compositor's target): the toolkit shows the GL texture by its name,
// with nothing read back or uploaded. The texture holds premultiplied
// pixels, top row first, and samples linearly without mipmaps; its owner
// keeps it alive while frames show it.
//
// Threads: the UI thread, where the window's GL context is current.
#pragma once

#include <cstdint>

#include "cw/ui/layout.hpp"

namespace cw::ui {

// The toolkit's id of a GL texture name of the window's context.
[[nodiscard]] inline TextureId native_texture(std::uint32_t gl_name) {
  return TextureId{gl_name};
}

// The texture stretched over `rect` (texture coordinates 0 … 1, no tint),
// sensing clicks under `id` without moving the layout.
Response native_image(Ui& ui, Id id, TextureId texture, const Rect& rect);

}  // namespace cw::ui
