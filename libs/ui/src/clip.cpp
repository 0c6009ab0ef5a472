// The painter clip: the toolkit's clip rectangle, which cuts both what is
// drawn and what the pointer can reach.
#include "cw/ui/clip.hpp"

#include "toolkit.hpp"

namespace cw::ui {

PainterClip::PainterClip(Ui& /*ui*/, const Rect& rect) {
  ImGui::PushClipRect(im(rect.min), im(rect.max), true);
  const ImVec2 a = ImGui::GetWindowDrawList()->GetClipRectMin();
  const ImVec2 b = ImGui::GetWindowDrawList()->GetClipRectMax();
  rect_ = {{a.x, a.y}, {b.x, b.y}};
}

PainterClip::~PainterClip() {
  ImGui::PopClipRect();
}

Rect current_clip(const Ui& /*ui*/) {
  const ImVec2 a = ImGui::GetWindowDrawList()->GetClipRectMin();
  const ImVec2 b = ImGui::GetWindowDrawList()->GetClipRectMax();
  return {{a.x, a.y}, {b.x, b.y}};
}

}  // namespace cw::ui
