/*
 * Lists the microphones as checked rows and, on a click, sets the editor's choice and stores it.
 */
#include "editor_screen/microphone_menu.hpp"

#include <algorithm>

#include "cw/recording/capture/capture_sources.hpp"
#include "cw/ui/body_style.hpp"
#include "cw/ui/widgets.hpp"
#include "pieces/menu_style.hpp"

namespace cw::studio {

void microphone_menu(ui::Ui& ui, Editor& e) {
  const std::vector<AudioDeviceInfo> rows = microphone_choices(microphones(e));
  for (const AudioDeviceInfo& row : rows) {
    const bool is_system = row.id == kDefaultMicrophoneId;
    // An empty choice stands for the system default, so its row is then the marked one. A chosen
    // device that is not in the list leaves no row marked.
    const bool checked = e.mic_choice ? e.mic_choice->id == row.id : is_system;
    if (!ui::menu_check_item(ui, checked, row.name).clicked) continue;
    // The rows after it are still drawn this frame, with the new mark.
    e.mic_choice = is_system ? std::nullopt : std::optional<MicrophoneChoice>(row);
    store_microphone_choice(e.mic_choice);
  }
}

void voice_over_microphone_popup(ui::Ui& ui, Editor& e, float anchor_width) {
  ui::with_body_style(ui, menu_body_style(std::max(260.0f, anchor_width)),
                      [&](ui::Ui& body) { microphone_menu(body, e); });
}

}  // namespace cw::studio
