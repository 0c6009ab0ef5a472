#include "editor_screen/format_menu.hpp"

#include "cw/edits/output_format.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace {

constexpr float menu_min_width = 220;

}  // namespace

bool output_format_menu(ui::Ui& menu, const project::OutputAspect& current, Editor& e) {
  menu.allocate_exact_size({menu_min_width, 0}, ui::Sense::Hover);
  bool chosen = false;
  for (std::size_t i = 0; i < edits::OUTPUT_FORMATS.size(); ++i) {
    const edits::OutputFormat& format = edits::OUTPUT_FORMATS[i];
    // The other rows are still drawn in the frame of the choice.
    if (ui::menu_check_item(menu, edits::format_checked(format, current), format.label).clicked) {
      e.apply(edits::set_output_format(e.doc, i), menu.ctx().input_time());
      chosen = true;
    }
  }
  return chosen;
}

}  // namespace cw::studio
