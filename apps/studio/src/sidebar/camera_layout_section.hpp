// The camera layout section: the default layout, the camera's switches and
// the overlay's place, size and aspect ratio. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The layout option shown for a stored type: any unknown text shows "Camera overlay".
std::size_t shown_layout(std::string_view type);
// The first aspect ratio within 0.001 of `ratio`; "1:1" when none is.
std::size_t shown_camera_ratio(double ratio);

void camera_layout_section(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
