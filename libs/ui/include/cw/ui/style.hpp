// The style the facade installs into the toolkit: visuals built from the
// palette and the program's metrics, and the theme they follow.
#pragma once

#include <cstdint>

#include "cw/ui/color.hpp"
#include "cw/ui/geometry.hpp"

namespace cw::ui {

// A line's width and colour.
struct Stroke {
  float width = 0;
  Color color;
};

enum class ThemePreference : std::uint8_t { Dark, Light, FollowSystem };
enum class Theme : std::uint8_t { Dark, Light };

// Style values the facade installs into the toolkit: the visuals built from
// the palette and the program's metrics.
struct Style {
  bool dark = true;
  // visuals
  Color text;
  Color noninteractive_fill, noninteractive_fg;
  Color inactive_fill, inactive_fg;
  Color hovered_fill, hovered_fg;
  Color active_fill, active_fg;
  Color open_fill;
  float widget_rounding = 7;
  Color selection_fill;
  Stroke selection_stroke;
  Color slider_rail;  // a slider's rail right of its handle
  Color faint_bg, extreme_bg, panel_fill;
  Color window_fill;
  Stroke window_stroke;
  float window_rounding = 14;
  float menu_rounding = 8;
  Color window_shadow;  // the toolkit draws no shadows; kept for the note and the tests
  Color popup_shadow;
  // metrics
  Vec2 item_spacing{8, 8};
  Vec2 button_padding{12, 6};
  Vec2 interact_size{36, 24};
  float menu_margin = 8;
  float slider_width = 200;
  float slider_rail_height = 3;
  float combo_width = 120;
  float scroll_bar_width = 6;
  float scroll_handle_min_length = 24;
  float scroll_inner_margin = 2;
  float scroll_outer_margin = 2;
  float scroll_floating_width = 4;
  float scroll_handle_opacity_dormant = 0.15f;
  float scroll_handle_opacity_active = 0.35f;
  float scroll_handle_opacity_interacting = 0.5f;
  float text_small = 11.5f;
  float text_body = 14;
  float text_mono = 13;
  float text_button = 14;
  float text_heading = 18;
};

// Sets the program's spacing, scroll-bar and text-size values on `style`.
void app_style_metrics(Style& style);

}  // namespace cw::ui
