// The stock-photo backdrop: a search, its results as tiles and the chosen
// photo's credit. UI thread only.
#pragma once

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void photo_search_picker(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
