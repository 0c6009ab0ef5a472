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

}  // namespace cw::ui
