/*
 * Draws a colour swatch that opens a popup with one slider per channel, editing the caller's
 * colour in place. The sliders' change and drag flags are folded into the swatch's response, so a
 * caller can treat swatch and picker as one control. The swatch is painted before the sliders run,
 * so an edit shows on it in the next frame.
 */
#include "cw/ui/color_button.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cw/ui/palette.hpp"
#include "cw/ui/popup.hpp"

namespace cw::ui {

namespace {

std::uint8_t to_byte(float c) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

}  // namespace

Response opaque_color_button(Ui& ui, Rgb& rgb) {
  const Palette p = active_palette();
  Response swatch = ui.allocate_exact_size({40, 20}, Sense::Click);
  if (swatch.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  Painter paint = ui.painter();
  paint.rect_filled(swatch.rect, 3, Color{to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]), 255});
  paint.rect_stroke(swatch.rect, 3, Stroke{1, p[swatch.hovered ? Role::text_muted : Role::border]});
  Response out = swatch;
  // From here these flags speak for the sliders alone; the swatch's click and hover stay in `out`.
  out.changed = out.drag_started = out.dragged = out.drag_stopped = false;
  // The swatch's id keeps the popup names of different swatches apart.
  const std::string name = fmt::format("color-picker\x1f{}", swatch.id);
  popup_above(ui, name, swatch, PopupAlign::Right,
              PopupFrame{p[Role::overlay], Stroke{1, p[Role::overlay_border]}, 6, 10, 4}, [&](Ui& picker) {
                static constexpr std::string_view channels[3] = {"R", "G", "B"};
                for (std::size_t i = 0; i < 3; ++i) {
                  picker.horizontal([&](Ui& row) {
                    row.label(channels[i], 13, p[Role::overlay_text], Wrap::None);
                    double v = rgb[i];
                    const Response slider = row.slider(v, {0, 1, {}, 160});
                    if (slider.changed) {
                      rgb[i] = static_cast<float>(std::clamp(v, 0.0, 1.0));
                      out.changed = true;
                    }
                    // Or-ed, since a plain assignment would let a later channel's idle slider
                    // erase an earlier one's drag.
                    out.drag_started = out.drag_started || slider.drag_started;
                    out.dragged = out.dragged || slider.dragged;
                    out.drag_stopped = out.drag_stopped || slider.drag_stopped;
                  });
                }
              });
  return out;
}

Response labelled_color_button(Ui& ui, std::string_view label, Rgb& rgb) {
  Response swatch;
  ui.horizontal([&](Ui& row) {
    row.label(label, 13, active_palette()[Role::text], Wrap::None);
    // 40 is the swatch's width: with 200 points left after the label, 160 become space. With less
    // than 40 left, none is added.
    const float room = row.available_size().x - 40;
    if (room > 0) row.add_space(room);
    swatch = opaque_color_button(row, rgb);
  });
  return swatch;
}

}  // namespace cw::ui
