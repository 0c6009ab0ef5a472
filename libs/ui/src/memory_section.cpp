/*
 * Adds a settings handler to one context's list, hashing its type name first and restoring the
 * caller's current context afterwards.
 */
#include "memory_section.hpp"

#include "context_impl.hpp"

namespace cw::ui {

void add_memory_section(Context& ctx, ImGuiSettingsHandler handler) {
  handler.TypeHash = ImHashStr(handler.TypeName);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx.impl().imgui);
  ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
  ImGui::SetCurrentContext(previous);
}

}  // namespace cw::ui
