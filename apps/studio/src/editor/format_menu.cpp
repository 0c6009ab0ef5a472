#include "editor/format_menu.hpp"

#include "cw/ui/widgets.hpp"
#include "edits/output_format.hpp"

namespace cw::studio {

namespace {

constexpr float menu_min_width = 220;

}  // namespace

bool output_format_menu(ui::Ui& menu, const project::OutputAspect& current, Editor& e) {
  menu.allocate_exact_size({menu_min_width, 0}, ui::Sense::Hover);
  bool chosen = false;
  for (std::size_t i = 0; i < OUTPUT_FORMATS.size(); ++i) {
    const OutputFormat& format = OUTPUT_FORMATS[i];
    // The other rows are still drawn in the frame of the choice.
    if (ui::menu_check_item(menu, format_checked(format, current), format.label).clicked) {
      set_output_format(e, i, menu.ctx().input_time());
      chosen = true;
    }
  }
  return chosen;
}

}  // namespace cw::studio
