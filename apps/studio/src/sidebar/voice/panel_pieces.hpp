// The voice pieces that draw through the voice panels' own parts: the
// narration take's voice chooser and the frame of the my-voice form. They
// live beside the panels (they need the chooser, the form and the editor);
// the smaller pieces are in voice_pieces.hpp. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cw/services/voice_catalog.hpp"
#include "cw/ui/ui.hpp"
#include "sidebar/voice/voice_pieces.hpp"

namespace cw::studio {
struct Editor;
}

namespace cw::studio::voice {

// The voice chooser under "AI voice" of a narration take (disabled unless
// `enabled`), keyed by the take's id, offering the user's own voices. A
// picked voice fills `slot` with the take's stored script, not the one
// being edited.
void narration_take_voice_picker(ui::Ui& ui, services::VoiceCatalog& catalog, bool enabled,
                                 std::string_view take_id, std::string_view voice,
                                 const std::optional<std::string>& language, std::optional<ReadAgain>& slot,
                                 const std::string& stored_script);

// The card in which the own-voice list shows the my-voice form; `busy`
// while a make-my-voice job runs. Gives the card's rectangle.
ui::Rect my_voice_form_frame(Editor& e, ui::Ui& ui, bool busy);

}  // namespace cw::studio::voice
