// The shell's step for the New project screen: its intent carried out in
// the frame it came, and the CW_START_NEW switch honoured once.
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "shell/app.hpp"

namespace cw::studio {

namespace wc = ui::window_command;

void App::new_project_step(ui::Context& ctx, ui::WindowFrame& frame, FrameActions& actions) {
  namespace in = new_project_intent;
  if (actions.new_project) {
    std::visit(
        [&](auto& intent) {
          using T = std::decay_t<decltype(intent)>;
          if constexpr (std::is_same_v<T, in::BackToProjects>) {
            show_start_screen(ctx, frame);
          } else if constexpr (std::is_same_v<T, in::ImportLink>) {
            // The loader tells a Loom link from a path by its text.
            actions.open_request = source::ProjectFolder{intent.link};
          } else {
            start_file_dialog(ShellFileDialog::For::Video);
          }
        },
        *actions.new_project);
  }
  if (!start_new_shown && !actions.start && std::getenv("CW_START_NEW") != nullptr) {
    start_new_shown = true;
    spdlog::info("CW_START_NEW: the New project screen");
    set_screen(screen::NewProject{});
    set_full_window(ctx, frame, true);
    frame.send(wc::Title{"New project"});
  }
}

}  // namespace cw::studio
