// The "Yours" block of the narration panel: the user's own voices as chips,
// the form that records a new one, renaming and deleting the selected
// voice, and its studio version. UI thread only, apart from the studio
// voice's worker, which shares only its channel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editor/editor.hpp"

namespace cw::studio {

// The voice the user chose this frame, else the voice the last own-voice
// job made (once), else none.
std::optional<std::string> my_voice_list_panel(Editor& e, ui::Ui& ui, std::string_view current);

// The toolkit memory of a voice's rename (the typed name) and of its delete
// question (a flag).
std::string own_voice_rename_key(std::string_view id);
std::string own_voice_delete_key(std::string_view id);

// "Make studio version": starts the worker that makes the studio voice of
// `own_voice` unless a studio-voice job runs.
void start_studio_voice_making(Editor& e, const std::string& own_voice);

}  // namespace cw::studio
