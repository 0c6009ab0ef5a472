/*
 * Draws the rows and chips through which a user edits a setting, laying them out, painting them
 * and reading their clicks in one call per frame. The switch and the slider write straight through
 * the caller's reference, while the choice functions only report an index, which the caller must
 * store and pass back as `selected`. Both chip functions run one shared routine, which shortens
 * labels to the width at hand before it makes the buttons. The switch's animation lives in the
 * context under the widget's id.
 */
#include <cmath>

#include "cw/core/unicode.hpp"
#include "cw/ui/widgets.hpp"
#include "toolkit.hpp"

namespace cw::ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool toggle_switch(Ui& ui, bool& value) {
  const Palette p = active_palette();
  Response r = ui.allocate_exact_size({44, 26}, Sense::Click);
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  // Read after the click has flipped `value`, so the knob heads for its new side in the same
  // frame.
  const float t = ui.ctx().animate_bool(r.id, value);
  Painter painter = ui.painter();
  // Disabled, it fades as the toolkit's buttons do.
  const float fade = ui.is_enabled() ? 1.0f : GImGui->Style.DisabledAlpha;
  painter.rect_filled(r.rect, 13, faded(toggle_track_color(p, t), fade));
  // The knob's centre stays 13 from either end: with the track from 100 to 144 it runs from 113 (t
  // = 0) through 122 to 131 (t = 1).
  const float x = (r.rect.min.x + 13) * (1 - t) + (r.rect.max.x - 13) * t;
  painter.circle_filled({x, r.rect.center().y}, 10, faded(kWhite, fade));
  return r.changed;
}

struct ChipsOutcome {
  std::optional<std::size_t> chosen;
  std::optional<std::size_t> deleted;
};

ChipsOutcome chips(Ui& ui, std::size_t selected, std::span<const std::string> options, bool deletable) {
  const Palette p = active_palette();
  // Measured once, before the row starts, so all chips share one limit: 300 available with a
  // padding of 8 gives 280, and a narrow panel still gives 40.
  const float m = std::max(ui.available_size().x - 2 * ui.style().button_padding.x - 4, 40.0f);
  ChipsOutcome out;
  ui.horizontal_wrapped([&](Ui& row) {
    row.set_item_spacing_x(6);
    const bool with_delete = deletable && row.is_enabled();
    for (std::size_t i = 0; i < options.size(); ++i) {
      const std::string& label = options[i];
      const bool sel = i == selected;
      const std::string text = fit_chip_label(row.ctx(), label, m);
      Response chip =
          row.button({.text = text,
                      .text_size = 13,
                      .text_color = sel ? p[Role::text] : p[Role::text_muted],
                      .fill = sel ? p[Role::surface_hover] : kTransparent,
                      .outline = sel ? Stroke{1.5f, p[Role::accent_hover]} : Stroke{1, p[Role::border]},
                      .min_size = {44, 30},
                      .rounding = 4,
                      .allow_overlap = with_delete});
      if (text != label) row.hover_text(chip, label);
      if (with_delete) {
        // Centred just inside the top right corner: for a corner at (100, 10) the square spans 91
        // to 105 by 5 to 19, so it sticks out of the chip by 5 and is cut to the visible area.
        Rect sq = Rect::from_center_size({chip.rect.max.x - 2, chip.rect.min.y + 2}, {14, 14})
                      .intersect(row.clip_rect());
        Response del = row.interact(sq, hash_id(chip.id, "delete"), Sense::Click);
        // The square's own hover counts too: where it sticks out of the chip it would otherwise
        // vanish under the pointer.
        if (chip.hovered || del.hovered) {
          Painter painter = row.painter();
          painter.rect_filled(sq, 4, del.hovered ? p[Role::danger] : p[Role::surface_hover]);
          painter.rect_stroke(sq, 4, {1, p[Role::border]});
          paint_icon(painter, {{sq.min.x + 3.5f, sq.min.y + 3.5f}, {sq.max.x - 3.5f, sq.max.y - 3.5f}},
                     Icon::Close, del.hovered ? p[Role::text] : p[Role::text_muted]);
          if (del.hovered) {
            row.ctx().set_cursor(CursorIcon::PointingHand);
            row.hover_text(del, "Delete " + label);
          }
        }
        if (del.clicked) {
          out.deleted = i;
          // Skips the choice below, so that one click can't both delete a chip and select it.
          continue;
        }
      }
      if (chip.clicked && !sel) out.chosen = i;
    }
  });
  return out;
}

}  // namespace

Color toggle_track_color(const Palette& p, float t) {
  return mix_linear(p[Role::surface_hover], p[Role::accent], t);
}

bool toggle_row(Ui& ui, std::string_view label, std::string_view hint, bool& value) {
  const Palette p = active_palette();
  bool changed = false;
  ui.add_space(6);
  ui.horizontal([&](Ui& row) {
    // Keeps 60 on the right for the switch, which is 44 wide: 300 leaves 240 for the text, and
    // below 140 the text stays at 80.
    const float w = std::max(row.available_size().x - 60, 80.0f);
    row.scope(
        Layout::top_down(),
        [&](Ui& col) {
          col.label(label, 15, p[Role::text]);
          if (!hint.empty()) col.label(hint, 13, p[Role::text_muted]);
        },
        w);
    row.scope(Layout::right_to_left(Align::Center), [&](Ui& rest) { changed = toggle_switch(rest, value); });
  });
  ui.add_space(4);
  return changed;
}

// A reset is told by `reset` alone and leaves `response` as the slider gave it, so a caller that
// stores changes must look at both.
SliderRowResult slider_row(Ui& ui, std::string_view label, double& value, double min, double max,
                           std::optional<double> default_value, std::string_view suffix) {
  const Palette p = active_palette();
  SliderRowResult out;
  ui.add_space(6);
  ui.label(label, 15, p[Role::text]);
  ui.add_space(2);
  ui.horizontal([&](Ui& row) {
    const float avail = row.available_size().x;
    const float w = default_value ? std::max(avail - 64, 80.0f) : std::max(avail, 80.0f);
    out.response = row.slider(value, {.min = min, .max = max, .suffix = suffix, .width = w});
    if (default_value) {
      // Compared after the slider has written `value`, so Reset wakes in the frame of the change.
      // The tolerance takes 0.1 + 0.2 as equal to a default of 0.3.
      const bool differs = std::abs(value - *default_value) > 1e-9;
      row.scope(Layout::left_to_right(), [&](Ui& b) {
        b.set_enabled(differs);
        Response reset = b.button({.text = "Reset",
                                   .text_size = 13,
                                   .text_color = differs ? p[Role::text_muted] : p[Role::text_faint],
                                   .frame = false,
                                   .fade_when_disabled = false});
        if (reset.clicked) {
          value = *default_value;
          out.reset = true;
        }
      });
    }
  });
  ui.add_space(4);
  return out;
}

// Clicking the selected option reports nothing. A `selected` past the end highlights none, and
// then a click on any option is reported.
std::optional<std::size_t> segmented_choice(Ui& ui, std::size_t selected,
                                            std::span<const std::string> options) {
  const Palette p = active_palette();
  std::optional<std::size_t> out;
  ui.horizontal_wrapped([&](Ui& row) {
    row.set_item_spacing_x(6);
    for (std::size_t i = 0; i < options.size(); ++i) {
      const bool sel = i == selected;
      Response b = row.button({.text = options[i],
                               .text_size = 14,
                               .text_color = sel ? p[Role::text] : p[Role::text_muted],
                               .fill = sel ? p[Role::surface_hover] : p[Role::surface],
                               .min_size = {0, 30},
                               .rounding = 4});
      if (b.clicked && !sel) out = i;
    }
  });
  return out;
}

std::optional<std::size_t> choice_chips(Ui& ui, std::size_t selected, std::span<const std::string> options) {
  return chips(ui, selected, options, false).chosen;
}

DeletableChipsResult deletable_choice_chips(Ui& ui, std::size_t selected,
                                            std::span<const std::string> options) {
  ChipsOutcome o = chips(ui, selected, options, true);
  return {o.chosen, o.deleted};
}

// Drops one scalar at a time from the end, so the first candidate that fits is the longest. Widths
// are measured at size 13, which must match the chips' text size.
std::string fit_chip_label(Context& ctx, std::string_view label, float limit) {
  if (ctx.text_width(label, 13) <= limit) return std::string(label);
  const std::size_t n = unicode::scalar_count(label);
  // Tries n - 1 down to 1: a label of 4 scalars is cut to 3, 2, then 1. With n of 0 or 1 the body
  // never runs.
  for (std::size_t k = n; k-- > 1;) {
    std::string_view prefix = unicode::first_scalars(label, k);
    // Trims the space before the ellipsis: "Save as" cut to 5 scalars becomes "Save…", not "Save
    // …".
    while (!prefix.empty()) {
      auto last = unicode::decode_last(prefix);
      if (!unicode::is_white_space(last.scalar)) break;
      prefix.remove_suffix(last.length);
    }
    std::string candidate(prefix);
    candidate += kEllipsis;
    if (ctx.text_width(candidate, 13) <= limit) return candidate;
  }
  // The last resort, returned even when it is wider than `limit`.
  return std::string(kEllipsis);
}

}  // namespace cw::ui
