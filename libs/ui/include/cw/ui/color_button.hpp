// A colour swatch that opens a picker of red, green and blue below it; the
// alpha is not offered (the colours it edits are opaque). UI thread only.
#pragma once

#include <array>
#include <string_view>

#include "cw/ui/ui.hpp"

namespace cw::ui {

// Red, green and blue, each 0 … 1.
using Rgb = std::array<float, 3>;

// The swatch of `rgb`; a click opens the picker (sliders "R", "G", "B").
// The swatch's response: `changed` when the colour changed this frame (and
// then `rgb` holds it); `drag_started`, `dragged` and `drag_stopped` tell a
// picker slider's gesture, so that press to release is one edit.
Response opaque_color_button(Ui& ui, Rgb& rgb);

// `label` at 13 points, then the swatch at the row's right end.
Response labelled_color_button(Ui& ui, std::string_view label, Rgb& rgb);

}  // namespace cw::ui
