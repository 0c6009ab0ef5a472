// A clickable text in the palette's accent, underlined while hovered or
// focused, with the pointing hand. UI thread only.
#pragma once

#include <string_view>

#include "cw/ui/ui.hpp"

namespace cw::ui {

// `clicked` is a primary click (or the keyboard's activation); the caller
// decides what opening means.
Response hyperlink(Ui& ui, std::string_view text, float size = 12);

}  // namespace cw::ui
