// A frame description as lines of text, for golden files and diagnostics:
// one line for the size, the hold and transition requests and the
// backdrop, then one line per layer in paint order (a shadow or inset on an
// indented line below it). Numbers are rounded to two decimals without
// trailing zeros; textures appear as their label and size. Pure.
#pragma once

#include <string>

#include "cw/render/frame.hpp"

namespace cw::render {

std::string frame_to_text(const ComposedFrame& frame);

// "crossfade", "fade-black", "blur".
std::string_view transition_kind_text(TransitionKind kind);

}  // namespace cw::render
