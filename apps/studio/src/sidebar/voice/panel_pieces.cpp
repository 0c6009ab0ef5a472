/*
 * Wraps the shared voice chooser and the my-voice form for use inside the voice panels, adding the
 * disabled state, the result slot and the card around them.
 */
#include "sidebar/voice/panel_pieces.hpp"

#include <fmt/format.h>

#include "cw/ui/palette.hpp"
#include "editor/editor.hpp"
#include "sidebar/my_voice_form.hpp"
#include "sidebar/script_card.hpp"
#include "sidebar/voice_chooser.hpp"

namespace cw::studio::voice {

void narration_take_voice_picker(ui::Ui& ui, services::VoiceCatalog& catalog, bool enabled,
                                 std::string_view take_id, std::string_view voice,
                                 const std::optional<std::string>& language, std::optional<ReadAgain>& slot,
                                 const std::string& stored_script) {
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& col) {
    col.set_enabled(enabled);
    // Switching the engine picks nothing by itself: a take is read again
    // only for a voice the user chose.
    auto picked = voice_list(col, catalog, take_id, voice, false, true, language);
    // The slot is written only on a pick made while enabled; otherwise it keeps what it held.
    if (picked && enabled) slot = ReadAgain{std::move(*picked), stored_script};
  });
}

ui::Rect my_voice_form_frame(Editor& e, ui::Ui& ui, bool busy) {
  const ui::Palette p = ui::active_palette();
  // The automatic id in the key keeps cards drawn at different places in the sidebar apart.
  return framed_card(ui, fmt::format("my_voice_card/{}", ui.peek_auto_id()), p[ui::Role::panel], 12, 200,
                     [&](ui::Ui& body) { my_voice_recorder(e, body, busy); });
}

}  // namespace cw::studio::voice
