// Pointer gestures on a rectangle: the toolkit's button behaviour for the
// primary press, with the drag state kept per id so that a drag's first and
// last frames are reported once.
#include "cw/ui/pointer.hpp"

#include <cmath>

#include "context_impl.hpp"
#include "toolkit.hpp"

namespace cw::ui {
namespace {

std::optional<Vec2> known(ImVec2 p) {
  if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
  return Vec2{p.x, p.y};
}

// A rectangle the pointer is not over, whose item holds no press, drag,
// focus or navigation, is neither hovered nor pressed: the toolkit's calls
// (which would find the same) are skipped, as most of a long lane's items
// are neither in any frame.
bool idle_item(Context& ctx, const ImRect& bb, ImGuiID iid, Id id) {
  const ImGuiContext& g = *GImGui;
  return !bb.Contains(g.IO.MousePos) && g.ActiveId != iid && g.ActiveIdPreviousFrame != iid &&
         g.NavId != iid && !g.NavAnyRequest && !g.DebugItemPickerActive && ctx.impl().pointer_drag != id;
}

}  // namespace

bool pointer_idle(const Ui& ui, const Rect& rect, Id id) {
  if (!ui.is_enabled() || ui.input_blocked()) return true;
  return idle_item(ui.ctx(), ImRect(im(rect.min), im(rect.max)), imgui_id(id), id);
}

PointerResponse sense_pointer(Ui& ui, const Rect& rect, Id id, bool allow_overlap) {
  PointerResponse r;
  r.id = id;
  r.rect = rect;
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = ImGui::GetIO();
  r.pointer = known(io.MousePos);
  if (!ui.is_enabled() || ui.input_blocked()) return r;
  const ImGuiID iid = imgui_id(id);
  const ImRect bb(im(rect.min), im(rect.max));
  std::optional<Id>& dragging = ui.ctx().impl().pointer_drag;
  if (!allow_overlap && idle_item(ui.ctx(), bb, iid, id)) return r;
  ImGui::ItemAdd(bb, iid);
  const bool was_active = g.ActiveId == iid;
  // Held items stay active across frames only when kept alive each frame.
  if (was_active) ImGui::KeepAliveID(iid);
  bool hovered = false;
  bool held = false;
  const bool released_on = ImGui::ButtonBehavior(
      bb, iid, &hovered, &held,
      ImGuiButtonFlags_MouseButtonLeft | (allow_overlap ? ImGuiButtonFlags_AllowItemOverlap : 0));
  if (allow_overlap) ImGui::SetItemAllowOverlap();
  r.hovered = hovered;

  const bool in_drag = dragging == id;
  if (was_active || g.ActiveId == iid) r.press_pos = known(io.MouseClickedPos[0]);
  if (g.ActiveId == iid && held) {
    if (in_drag) {
      r.dragged = true;
    } else if (ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left, kDragThreshold)) {
      dragging = id;
      r.drag_started = true;
      r.dragged = true;
    }
  } else if (in_drag) {
    // The button went up (or the toolkit took the item away): the drag ends.
    r.dragged = true;
    r.drag_stopped = true;
    dragging.reset();
  }
  r.clicked = released_on && !in_drag;
  r.double_clicked = hovered && io.MouseDoubleClicked[0];
  r.secondary_clicked = hovered && io.MouseReleased[1] && ImGui::IsWindowHovered();
  return r;
}

std::optional<Vec2> pointer_pos(const Ui& ui) {
  return ui.ctx().input().pointer;
}

bool button_down(const Ui& ui, int button) {
  if (button < 0 || button > 2) return false;
  return ui.ctx().input().buttons[static_cast<std::size_t>(button)];
}

bool shift_held(const Ui& ui) {
  return ui.ctx().input().shift;
}

ScrollInput scroll_input(const Ui& ui) {
  ScrollInput s;
  if (ui.input_blocked()) return s;
  const FrameInput& in = ui.ctx().input();
  const Vec2 delta{in.wheel_x * kScrollPerNotch, in.wheel * kScrollPerNotch};
  if (in.ctrl) {
    s.zoom = std::exp(delta.y / 200.0f);
    return s;
  }
  s.delta = delta;
  return s;
}

}  // namespace cw::ui
