// The captions' transcription options: the speech model and the language
// to expect. They are the editor's settings for the next transcription,
// not the project's: no undo step, no unsaved mark. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cw/ui/ui.hpp"

namespace cw::studio {

// `model`: 0 the base speech model, 1 the small one. `language`: a code
// such as en, edited in place as typed (empty: detect it). Greyed out and
// deaf to input unless `enabled` (the captions panel passes false while a
// transcription runs).
void transcription_options(bool enabled, std::uint8_t& model, std::string& language, ui::Ui& ui);

}  // namespace cw::studio
