/*
 * Paints a texture into a given rectangle and senses clicks on it.
 */
#include "cw/ui/native_image.hpp"

namespace cw::ui {

Response native_image(Ui& ui, Id id, TextureId texture, const Rect& rect) {
  ui.painter().image(texture, rect);
  return ui.interact(rect, id, Sense::Click);
}

}  // namespace cw::ui
