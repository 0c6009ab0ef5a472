// A painter clip: while it lives, what the Ui paints and senses is cut to
// its rectangle (intersected with the clip around it). Scopes nest; each
// must end before the one around it (use it as a local).
//
// Threads: the UI thread, as its Ui.
#pragma once

#include "cw/ui/layout.hpp"

namespace cw::ui {

class PainterClip {
 public:
  PainterClip(Ui& ui, const Rect& rect);
  ~PainterClip();
  PainterClip(const PainterClip&) = delete;
  PainterClip& operator=(const PainterClip&) = delete;
  // The clip in force: the rectangle cut to the one around it.
  [[nodiscard]] Rect rect() const { return rect_; }

 private:
  Rect rect_;
};

// The clip rectangle the painter cuts to now.
Rect current_clip(const Ui& ui);

}  // namespace cw::ui
