// A section of the toolkit's window memory: "[Type][id]" entries in its
// settings text, read and written by the handler's functions.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace cw::ui {
class Context;
// Registers `handler` (its type name, functions and data set) with the
// toolkit context of `ctx`.
void add_memory_section(Context& ctx, ImGuiSettingsHandler handler);
}  // namespace cw::ui
