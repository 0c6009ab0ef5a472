// The remembered points as a section of the toolkit's window memory.
#pragma once

namespace cw::ui {
class Context;
// Registers the section with the toolkit context (once, at creation).
void install_place_memory(Context& ctx);
}  // namespace cw::ui
