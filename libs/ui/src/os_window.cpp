/*
 * Runs a whole frame of one context inside another's, then makes the outer context current again
 * if there was one.
 */
#include "cw/ui/os_window.hpp"

#include <imgui.h>

namespace cw::ui {

FrameOutput run_nested_frame(Context& ctx, const FrameInput& input, FunctionRef<void(Ui&)> draw) {
  ImGuiContext* outer = ImGui::GetCurrentContext();
  ctx.make_current();
  ctx.begin_frame(input);
  draw(ctx.root());
  FrameOutput out = ctx.end_frame();
  if (outer != nullptr) ImGui::SetCurrentContext(outer);
  return out;
}

}  // namespace cw::ui
