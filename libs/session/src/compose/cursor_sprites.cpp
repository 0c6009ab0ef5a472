/*
 * Hands out cursor pictures as textures, uploading a set and kind on the first request and
 * answering later ones from the session's map.
 */
#include <fmt/format.h>

#include "cw/core/log.hpp"
#include "cw/session/cursor_sets.hpp"
#include "cw/session/layers.hpp"
#include "cw/session/session.hpp"

namespace cw::session {

std::string default_cursor_kind() {
  return "arrow";
}

std::shared_ptr<const CursorSprite> cursor_sprite(ProjectSession& session, std::string_view set,
                                                  std::string_view kind) {
  auto key = std::pair<std::string, std::string>(set, kind);
  if (auto found = session.cursor_set_sprites.find(key); found != session.cursor_set_sprites.end())
    return found->second;
  std::shared_ptr<const CursorSprite> sprite;
  if (auto image = cursor_set_image(set, kind)) {
    // Changes the pixels in place, so it has to come before the upload, which reads the same
    // bytes.
    render::premultiply(image->rgba);
    auto texture =
        render::upload_texture(session.device, *session.queue, image->pixel_width, image->pixel_height,
                               image->rgba, fmt::format("cursor {}/{}", set, kind));
    if (texture)
      sprite = std::make_shared<const CursorSprite>(
          CursorSprite{std::move(*texture), image->hot_spot, {image->width, image->height}});
    else
      log::warn("cursor {}/{}: {}", set, kind, texture.error().to_string());
  }
  // A null sprite is stored too, so a missing image or a failed upload is not tried again while
  // its entry stays in the map.
  session.cursor_set_sprites.insert_or_assign(std::move(key), sprite);
  return sprite;
}

}  // namespace cw::session
