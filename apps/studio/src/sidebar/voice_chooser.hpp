// The voice chooser: the engine tabs ("On this computer", "ElevenLabs"),
// the voices of the tab in "Male" and "Female" chips, and the "Yours"
// groups of own voices. It returns the voice the user picked and never
// edits the project: the caller stores and undoes the choice.
//
// What it remembers lives in the toolkit's memory: the tab chosen for a
// voice, the own voice marked for deletion and a failed deletion's text.
// UI thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/services/voice_catalog.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// The tab the user switched to while `voice` was the current voice.
struct VoiceEngineChoice {
  std::string voice;
  bool cloud = false;
};

// The voice clicked this frame, or, when the user switched tab and
// `switch_on_change` is set, the first voice of the new tab ("am_fenrir",
// or the language's first cloud voice, else "el_eric"). `show_own` adds the
// own voices under the on-device tab.
std::optional<std::string> voice_list(ui::Ui& ui, services::VoiceCatalog& catalog, std::string_view salt,
                                      std::string_view current, bool switch_on_change, bool show_own,
                                      const std::optional<std::string>& language);

// The "Yours" group with the user's cloud voice; its id when clicked while
// not the current voice.
std::optional<std::string> own_voice_choice(ui::Ui& ui, const services::CloudVoice& voice,
                                            std::string_view current);

// Marks an own voice for deletion (and forgets an earlier failure).
void mark_own_voice_delete(ui::Context& ctx, std::string id);
// The "Delete {}?" row while a voice of `voices` is marked; "Delete" calls
// the catalogue. A failure's text stays under it until the next mark or
// "Cancel". True when the row was drawn.
bool confirm_own_voice_delete(ui::Ui& ui, services::VoiceCatalog& catalog,
                              std::span<const services::OwnVoice> voices);

inline constexpr std::string_view kDeleteMarkKey = "my_voice_hover_delete";
inline constexpr std::string_view kDeleteFailureKey = "my_voice_delete_failure";

}  // namespace cw::studio
