/*
 * Draws and runs a window picker over the whole overlay, one frame per call. A frame first settles
 * which window is meant: the one an aspect button has fixed, else the first candidate under the
 * pointer. It then draws the highlight, labels and toolbar for that window, and after that handles
 * a click by testing the rectangles it has just laid out. An aspect button resizes the real window
 * through the picker's mover and fixes it as the choice; the record button or the window itself
 * yields the outcome; a click elsewhere drops the choice. What lasts between frames is kept in
 * WindowPicker.
 */
#include "start/window_select.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cw/ui/palette.hpp"

namespace cw::studio {

using ui::Color;
using ui::Rect;
using ui::Role;
using ui::Vec2;

WindowPicker window_picker_setup(Rect display_rect, std::vector<platform::WindowInfo> windows) {
  WindowPicker p;
  // erase_if keeps the order of the rest, which the hit test relies on to find the topmost window
  // first.
  std::erase_if(windows, [](const platform::WindowInfo& w) { return !w.is_on_screen; });
  p.candidates = std::move(windows);
  p.display_rect = display_rect;
  return p;
}

namespace {

bool contains(const Rect& r, Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

platform::Rect frame_of(const platform::WindowInfo& w) {
  return {w.x, w.y, w.width, w.height};
}

void apply_aspect(WindowPicker& p, std::size_t i, const std::optional<platform::WindowInfo>& h) {
  if (!p.chosen) {
    if (!h) return;
    p.chosen = *h;
  }
  // Taken once per choice, so "Original" returns to the frame before the first button and not to
  // the previous preset.
  if (!p.saved_frame) p.saved_frame = frame_of(*p.chosen);
  const Rect d = p.display_rect;
  // The top 38 units stay out of the fitting area: a 1440 x 900 display at the origin leaves 1440
  // x 862 from y = 38.
  const platform::Rect work{d.min.x, d.min.y + 38.0, d.width(), d.height() - 38.0};
  const platform::Rect target =
      aspect_presets[i].ratio
          ? platform::fit_rect_to_aspect(frame_of(*p.chosen), *aspect_presets[i].ratio, work)
          : *p.saved_frame;
  // The stored frame changes only when the move succeeds, because the next call passes it as the
  // frame to move from. A failing or empty mover leaves frame and preset alone, though the window
  // stays chosen.
  if (p.mover && p.mover(p.chosen->pid, frame_of(*p.chosen), target)) {
    p.chosen->x = target.x;
    p.chosen->y = target.y;
    p.chosen->width = target.width;
    p.chosen->height = target.height;
    p.aspect = i;
    p.error.reset();
  } else {
    p.error = "Allow Clipwright in Accessibility settings to resize windows";
  }
}

}  // namespace

void window_selection_overlay(ui::Ui& ui, WindowPicker& p, Vec2 origin, bool close_requested,
                              PickOutcome& outcome) {
  ui::Context& ctx = ui.ctx();
  const Rect r = ui.clip_rect();
  const auto resp = ui.interact(r, ui.make_id("window-select"), ui::Sense::Click);
  const ui::Painter painter = ui.painter();
  const ui::Palette pal = ui::active_palette();
  const std::optional<Vec2> p0 = ctx.input().pointer;

  std::optional<platform::WindowInfo> h = p.chosen;
  if (!h && p0) {
    // Candidate frames are not relative to the overlay, so the origin is added: pointer (100, 50)
    // with origin (1440, 0) tests (1540, 50).
    const Vec2 at{p0->x + origin.x, p0->y + origin.y};
    for (const auto& w : p.candidates) {
      const Rect f{{static_cast<float>(w.x), static_cast<float>(w.y)},
                   {static_cast<float>(w.x + w.width), static_cast<float>(w.y + w.height)}};
      if (contains(f, at)) {
        h = w;
        break;
      }
    }
  }
  if (p.backdrop) painter.image(*p.backdrop, r);

  Rect wr, toolbar;
  std::array<Rect, 5> buttons{};
  Rect record;
  if (!h) {
    painter.rect_filled(r, 0, kOverlayDim);
    draw_label(ui, Rect::from_center_size({r.center().x, r.min.y + 60}, {400, 40}), 10,
               "Click a window to record it \u00b7 Esc to cancel", 14);
  } else {
    // Clamped to the overlay, so a window reaching past its edge is outlined, and can be clicked,
    // only where it shows.
    auto lim = [&](double v, float lo, float hi) { return std::clamp(static_cast<float>(v), lo, hi); };
    wr = Rect{{lim(h->x - origin.x, r.min.x, r.max.x), lim(h->y - origin.y, r.min.y, r.max.y)},
              {lim(h->x + h->width - origin.x, r.min.x, r.max.x),
               lim(h->y + h->height - origin.y, r.min.y, r.max.y)}};
    dim_around(painter, r, wr);
    painter.rect_filled(wr, 8, ui::scaled(pal[Role::accent], 0.16f));
    painter.rect_stroke(Rect{{wr.min.x - 1.5f, wr.min.y - 1.5f}, {wr.max.x + 1.5f, wr.max.y + 1.5f}}, 8,
                        {3, pal[Role::accent]});
    const std::string base =
        h->title.empty() ? h->app_name : fmt::format("{}  \u00b7  {}", h->app_name, h->title);
    const std::string label =
        fmt::format("{}  \u00b7  {} \u00d7 {}", base, std::lround(h->width), std::lround(h->height));
    // The text asks for 7.5 units per byte plus 30, at least 120; the cap is the window's width,
    // or 160 if that is larger. A label of 30 bytes asks for 255, and a window 200 wide allows it
    // 200.
    const float lw = std::min(std::max(wr.width(), 160.0f),
                              std::max(120.0f, 7.5f * static_cast<float>(label.size()) + 30));
    draw_label(ui, Rect::from_center_size({wr.center().x, std::min(wr.max.y + 22, r.max.y - 16)}, {lw, 26}),
               7, label, 13);

    toolbar = Rect::from_center_size(wr.center(), {500, 48});
    if (toolbar.min.x < r.min.x) {
      const float d = r.min.x - toolbar.min.x;
      toolbar.min.x += d;
      toolbar.max.x += d;
    }
    if (toolbar.max.x > r.max.x) {
      const float d = toolbar.max.x - r.max.x;
      toolbar.min.x -= d;
      toolbar.max.x -= d;
    }
    // Opaque, so its labels read over a bright window as over a dark one.
    ui::Color backing = ui::unmultiplied(pal[Role::overlay]);
    // The alpha was divided out first, so making it opaque shows the palette's own colour and not
    // its darker premultiplied form.
    backing.a = 255;
    painter.rect_filled(toolbar, 10, backing);
    painter.rect_stroke(
        Rect{{toolbar.min.x + 0.5f, toolbar.min.y + 0.5f}, {toolbar.max.x - 0.5f, toolbar.max.y - 0.5f}},
        9.5f, {1, pal[Role::overlay_border]});
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const float x = toolbar.min.x + 8 + 64 * static_cast<float>(i);
      // Five buttons of 60 with gaps of 4 end at 8 + 64 * 4 + 60 = 324, clear of the record
      // button, which runs from 336 to 492 in the bar of 500.
      buttons[i] = Rect{{x, toolbar.min.y + 8}, {x + 60, toolbar.min.y + 40}};
      const bool hovered = p0 && contains(buttons[i], *p0);
      const bool selected = i == p.aspect;
      if (hovered || selected) {
        const std::uint8_t a = selected ? 44 : 24;
        painter.rect_filled(buttons[i], 2, pal.dark ? Color{a, a, a, a} : Color{0, 0, 0, a});
      }
      const ui::Galley g = ctx.layout(aspect_presets[i].label, 13);
      const Vec2 c = buttons[i].center();
      painter.text({c.x - g.size.x / 2, c.y - g.size.y / 2}, g,
                   selected ? pal[Role::overlay_text] : pal[Role::text_muted]);
    }
    record = Rect{{toolbar.min.x + 336, toolbar.min.y + 8}, {toolbar.min.x + 492, toolbar.min.y + 40}};
    const bool on_record = p0 && contains(record, *p0);
    painter.rect_filled(record, 2, on_record ? pal[Role::accent_hover] : pal[Role::accent]);
    painter.circle_filled({record.min.x + 20, record.center().y}, 6, pal[Role::on_accent]);
    const ui::Galley g = ctx.layout("Record window", 14);
    painter.text({record.min.x + 34, record.center().y - g.size.y / 2}, g, pal[Role::on_accent]);
    if (p.error) {
      const float ew = 7 * static_cast<float>(p.error->size()) + 30;
      draw_label(ui, Rect::from_center_size({toolbar.center().x, toolbar.max.y + 22}, {ew, 26}), 7, *p.error,
                 13);
    }
  }

  if (resp.clicked) {
    const std::optional<Vec2> at = ctx.input().pointer ? ctx.input().pointer : p0;
    bool on_button = false;
    if (at && h) {
      // Buttons are tested before the window because the toolbar lies over it; otherwise a click
      // on a preset would also pick the window.
      for (std::size_t i = 0; i < buttons.size(); ++i)
        if (contains(buttons[i], *at)) {
          apply_aspect(p, i, h);
          on_button = true;
        }
    }
    if (!on_button) {
      if (at && h && (contains(record, *at) || contains(wr, *at))) {
        outcome = pick_outcome::Window{p.chosen ? *p.chosen : *h};
      } else {
        // Dropping the choice moves nothing: the real window keeps its last size, and the
        // highlight follows the pointer again.
        p.chosen.reset();
        p.saved_frame.reset();
        p.aspect = 0;
        p.error.reset();
      }
    }
  }
  cancel_on_escape(ui, close_requested, outcome);
  ctx.request_repaint();
}

}  // namespace cw::studio
