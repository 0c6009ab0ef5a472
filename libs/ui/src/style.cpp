// The program's metrics: spacing, scroll bars and text sizes.
#include "cw/ui/style.hpp"

namespace cw::ui {

// Overwrites only the metrics named here; other fields of `s` keep the values they came with.
void app_style_metrics(Style& s) {
  // The x part is also the gap between a slider's rail and its value.
  s.item_spacing = {8, 8};
  s.button_padding = {12, 6};
  s.interact_size = {36, 24};
  s.menu_margin = 8;
  s.slider_width = 200;
  s.slider_rail_height = 3;
  s.combo_width = 120;
  s.scroll_bar_width = 6;
  s.scroll_handle_min_length = 24;
  s.scroll_inner_margin = 2;
  s.scroll_outer_margin = 2;
  s.scroll_floating_width = 4;
  s.scroll_handle_opacity_dormant = 0.15f;
  s.scroll_handle_opacity_active = 0.35f;
  s.scroll_handle_opacity_interacting = 0.5f;
  s.text_small = 11.5f;
  s.text_body = 14;
  s.text_mono = 13;
  s.text_button = 14;
  s.text_heading = 18;
}

}  // namespace cw::ui
