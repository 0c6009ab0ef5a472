// The sidebar's audio section: the recording's audio track and the way back
// to following the video, the microphone's mute, level and clean-up mode,
// the system audio's mute, and the background music with its credit,
// favourites, tabs, built-in library and the user's own files. Drawn once
// per frame from the open project; edits go straight into it. UI thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/platform/shell.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/sound/music_panel.hpp"

namespace cw::studio {

void background_audio_section(Editor& e, ui::Ui& ui);

// "title" by artist, the licence (a link when it has one) and "on Jamendo".
void music_credit_row(ui::Ui& ui, const Credit& credit, platform::LinkOpener& links);

// The built-in names that lie in `folder` (its name and "/" ahead).
std::vector<std::string> names_in_folder(std::span<const std::string> names, std::string_view folder);
// The rows of one built-in folder with their hearts; a click on a row not
// in use puts its name in `chosen`. A failed favourite change's text.
std::optional<std::string> library_folder_rows(ui::Ui& ui, std::span<const std::string> names,
                                               std::string_view folder,
                                               const std::optional<std::string>& current, MusicPanelState& s,
                                               std::optional<std::string>& chosen);

// The microphone mode's option for a stored preset ("Standard" for any other text).
std::size_t microphone_mode_index(std::string_view preset);

}  // namespace cw::studio
