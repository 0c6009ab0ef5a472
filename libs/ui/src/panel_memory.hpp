// The panels' sizes as a section of the toolkit's window memory.
#pragma once

namespace cw::ui {
class Context;
// Registers the panels' section with the toolkit context (once, at creation).
void install_panel_memory(Context& ctx);
}  // namespace cw::ui
