#include "cw/studio/panels.hpp"

#include "sidebar/sound/audio_panel.hpp"
#include "sidebar/sound/boost_control.hpp"

namespace cw::studio {

void install_sound_panels(Editor& e) {
  // The panels live inside the editor that holds them.
  e.sidebar_content[static_cast<std::size_t>(SidebarSection::audio)] = [&e](ui::Ui& ui) {
    audio_panel(e, ui);
  };
  e.voice_over_panel = [&e](ui::Ui& ui) { voice_over_panel(e, ui); };
  e.boost_control = [](ui::Ui& ui, double current_db) { return boost_control(ui, current_db); };
}

}  // namespace cw::studio
