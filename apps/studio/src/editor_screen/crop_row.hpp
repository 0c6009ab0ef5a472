// The row above the preview: the output format, the crop button (and while
// cropping Reset, Cancel and Done), the preview size buttons and the
// preview quality drop-down. UI thread.
#pragma once

#include <string>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The first word of the format's label: "Auto", "Wide", …
std::string format_button_label(const project::OutputAspect& aspect);

// Starts crop editing from the project's crop, clamped; stops playback.
void enter_crop(Editor& e);

void format_and_crop_controls(Editor& e, ui::Ui& ui);
void preview_controls(Editor& e, ui::Ui& ui);
// "Full" or "Performance": both render the preview again and count as an edit.
void preview_quality_menu(Editor& e, ui::Ui& ui);
void choose_preview_quality(Editor& e, bool performance, EditorTime now);

}  // namespace cw::studio
