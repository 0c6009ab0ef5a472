// The voice panels' places in the sidebar.
#include "cw/studio/panels.hpp"

namespace cw::studio {

void install_voice_panels(Editor& e) {
  // The panels live inside the editor that holds them.
  e.sidebar_content[static_cast<std::size_t>(SidebarSection::captions)] = [&e](ui::Ui& ui) {
    captions_panel(e, ui);
  };
  e.sidebar_content[static_cast<std::size_t>(SidebarSection::narration)] = [&e](ui::Ui& ui) {
    narration_panel(e, ui);
  };
}

}  // namespace cw::studio
