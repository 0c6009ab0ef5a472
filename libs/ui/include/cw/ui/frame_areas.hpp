// Where the last frame drew outside its own layout: the rectangles of its
// popups and tooltips, so a shaped window can let them show.
//
// Threads: the UI thread, after end_frame.
#pragma once

#include <vector>

#include "cw/ui/context.hpp"

namespace cw::ui {

std::vector<Rect> popup_areas(Context& ctx);
std::vector<Rect> tooltip_areas(Context& ctx);

}  // namespace cw::ui
