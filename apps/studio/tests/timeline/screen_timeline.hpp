// Where lane time falls on the screen in the program's 1440 × 900 editor:
// the timeline widget at its default place, lane time 0 twelve points in and
// the shown seconds filling the rest.
#pragma once

#include <cmath>

#include "../x11_look.hpp"
#include "editor/timeline_host.hpp"

namespace cw::studio {

struct ScreenTimeline {
  ui::Rect widget;
  double px_per_second = 0;
  int left = 0;  // the window's left edge on the screen
  int top = 0;   // the widget's top edge on the screen
  [[nodiscard]] int x_at(double seconds) const {
    return left + static_cast<int>(std::lround(widget.min.x + 12 + seconds * px_per_second));
  }
};

inline ScreenTimeline screen_timeline(const x11_look::Geometry& window, double seconds_shown) {
  ScreenTimeline t;
  t.widget = timeline_widget_rect({1440, 900});
  t.px_per_second = (t.widget.width() - 24) / seconds_shown;
  t.left = window.x;
  t.top = window.y + static_cast<int>(std::lround(t.widget.min.y));
  return t;
}

}  // namespace cw::studio
