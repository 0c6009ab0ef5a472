// The overlay layers on the preview's picture: the hovered and selected
// items outlined, picked by a click, moved (with their group) by a drag,
// and a title's words rewritten in a field laid over it. Where each item
// lies comes from the last composed frame (the session's layer bounds, in
// pixels of the preview render), mapped onto the picture's rectangle.
//
// UI thread, inside the editor's frame, after the picture is drawn.
#pragma once

#include <optional>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// Screen points per pixel of the preview render; none when the picture or
// the render has no width to map with.
std::optional<double> preview_layer_scale(const Editor& e, const ui::Rect& image);

// Hover, picking, drags and the in-place title field over `image`. True
// when the in-place field ran or a drag went on: the caller keeps the
// preview drawing afresh.
bool layers_preview_interaction(Editor& e, ui::Ui& ui, const ui::Rect& image);

}  // namespace cw::studio
