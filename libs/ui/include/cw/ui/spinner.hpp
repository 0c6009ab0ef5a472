// A busy mark for work of unknown length. UI thread only.
#pragma once

#include "cw/ui/ui.hpp"

namespace cw::ui {

// A three-quarter ring of `side` points turning once a second in the
// accent colour; it asks for the next frame, so it turns without input.
Response spinner(Ui& ui, float side = 16);

}  // namespace cw::ui
