/*
 * Sets or clears the toolkit's active widget by id, after making the ui's context current, because
 * GImGui is one global pointer.
 */
#include "cw/ui/focus.hpp"

#include "toolkit.hpp"

namespace cw::ui {

void request_focus(Ui& ui, Id id) {
  ui.ctx().make_current();
  ImGuiContext& g = *GImGui;
  const ImGuiID iid = imgui_id(id);
  if (g.ActiveId == iid) return;
  ImGui::SetActiveID(iid, g.CurrentWindow);
  ImGui::SetFocusID(iid, g.CurrentWindow);
}

void release_focus(Ui& ui, Id id) {
  ui.ctx().make_current();
  if (GImGui->ActiveId == imgui_id(id)) ImGui::ClearActiveID();
}

}  // namespace cw::ui
