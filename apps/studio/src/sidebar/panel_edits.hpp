// The look panels' slider rows: a slider writes live and records one undo
// step per gesture (a discrete change is one edits::commit). UI thread only.
#pragma once

#include <string_view>

#include "cw/edits/document.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// A slider row committed as a gesture; the row shows stored × `scale`, and
// `write` gets the value back in stored units.
void slider_setting(Editor& e, ui::Ui& ui, std::string_view label, double stored, double min, double max,
                    double default_value, std::string_view suffix, double scale,
                    ui::FunctionRef<void(project::Project&, double)> write);

}  // namespace cw::studio
