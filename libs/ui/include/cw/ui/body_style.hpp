// A scoped body style: the widget style of one drawing area (a popup's
// body), put in place for the call and restored after it.
//
// Threads: the UI thread.
#pragma once

#include <optional>

#include "cw/ui/layout.hpp"

namespace cw::ui {

struct BodyStyle {
  float item_spacing_y = 2;
  Vec2 button_padding{10, 6};
  float widget_rounding = 2;
  Stroke widget_stroke;  // at rest and hovered
  Color hovered_fill;
  Color active_fill;  // pressed
  Stroke selection_stroke;
  Color selection_fill;
  float min_width = 0;  // the body takes at least this width
};

// Runs `add` on a top-down child of `ui` styled with `body`; the context's
// style (and the toolkit's) is back as it was when it returns.
Rect with_body_style(Ui& ui, const BodyStyle& body, AddFn add);

}  // namespace cw::ui
