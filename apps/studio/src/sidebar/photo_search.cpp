#include "sidebar/photo_search.hpp"

#include "cw/ui/widgets.hpp"

namespace cw::studio {

void photo_search_picker(Editor& /*e*/, ui::Ui& ui) {
  ui::field_heading(ui, "Unsplash");
  ui::hint_label(ui, "Stock photos are not available in this build yet.");
}

}  // namespace cw::studio
