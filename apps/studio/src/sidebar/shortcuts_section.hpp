// The keyboard shortcuts section: how many shortcut labels the recording
// yields, and the captions settings that show them. UI thread only.
#pragma once

#include <cstddef>
#include <string>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The summary line for a recording with key presses and `labels` labels.
std::string shortcuts_summary(std::size_t labels);

void shortcuts_section(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
