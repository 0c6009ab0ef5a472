// Scroll areas on either axis: a clipped region whose content may be longer
// than it, moved by the wheel (shift turns it sideways on a horizontal
// area) and by a thin bar, keeping its offset per id between frames.
//
// Threads: the UI thread.
#pragma once

#include <optional>
#include <string_view>

#include "cw/ui/layout.hpp"

namespace cw::ui {

enum class ScrollAxis : std::uint8_t { Horizontal, Vertical };

// What the content may ask of its area while it is drawn.
class ScrollView {
 public:
  // Scrolls so that `item` (this frame's screen rectangle, inside the
  // content) starts at the visible edge; shown from the next frame.
  void scroll_to_start(const Rect& item);
  // Scrolls the least so that `item` is wholly visible (its start when it
  // is longer than the area).
  void scroll_into_view(const Rect& item);
  [[nodiscard]] Rect visible() const { return visible_; }

 private:
  friend struct ScrollAccess;
  Rect visible_;
  float offset_ = 0;
  std::optional<float> wanted_;
  ScrollAxis axis_ = ScrollAxis::Horizontal;
};

struct ScrollOutput {
  Rect rect;          // the area on screen
  float content = 0;  // the content's length along the axis
  float visible = 0;  // the area's length along the axis
  float offset = 0;   // how far the content is scrolled, 0 … max(content − visible, 0)
  Rect bar;           // the strip the bar takes along the far edge; empty while the content fits
};

struct ScrollOptions {
  // While the view is at the end it follows content that grows there (a
  // chat); once scrolled back it stays put until scrolled to the end again.
  // A new area starts at the end.
  bool stick_to_end = false;
};

// A scroll area under `name` (unique within `ui`) taking `size` at the next
// place in the layout (a length of 0 takes what is available; the cross
// length of 0 takes the content's). `add` draws the content on a Ui that
// starts at the scrolled origin.
ScrollOutput scroll_area(Ui& ui, std::string_view name, ScrollAxis axis, Vec2 size,
                         FunctionRef<void(Ui&, ScrollView&)> add, const ScrollOptions& options = {});

}  // namespace cw::ui
