// The look panels' two ways of writing the project, over the sidebar's
// edit pair: a discrete change is one undo step with after_edit; a slider
// writes live and records one step per gesture, kept past the undo limit
// of 100. UI thread only.
#pragma once

#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// A one-shot edit that cannot fail.
void one_shot(Editor& e, ui::Ui& ui, ui::FunctionRef<void(project::Project&)> write);

// A slider row committed as a gesture; the row shows stored × `scale`, and
// `write` gets the value back in stored units.
void slider_setting(Editor& e, ui::Ui& ui, std::string_view label, double stored, double min, double max,
                    double default_value, std::string_view suffix, double scale,
                    ui::FunctionRef<void(project::Project&, double)> write);

}  // namespace cw::studio
