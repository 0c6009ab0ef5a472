/*
 * Draws the templates as a run of clickable cards, the user's own first and then the built-in
 * ones. User templates show preview textures from a cache that the caller owns, while built-in
 * cards are painted directly from the template's colours. A click on a card, or on its trash
 * button, is reported through `action`; nothing is opened or deleted here.
 */
#include "start/template_chooser.hpp"

#include <charconv>
#include <cmath>

#include "cw/session/templates.hpp"
#include "cw/ui/clip.hpp"
#include "start/project_cards.hpp"
#include "start/recent_strip.hpp"
#include "start/start_bar.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Vec2;

// Gives a colour with its channels already multiplied by alpha, rounded to nearest: "#ff8000" at
// alpha 128 becomes {128, 64, 0, 128}. Text that does not parse to its end as hexadecimal gives
// black at the asked alpha.
ui::Color hex_color(std::string_view text, std::uint8_t alpha) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  // from_chars takes no sign of its own: "-1" and "+" fail here too.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) v = 0;
  const auto mul = [alpha](std::uint32_t c) { return static_cast<std::uint8_t>((c * alpha + 127) / 255); };
  return {mul(v >> 16 & 0xff), mul(v >> 8 & 0xff), mul(v & 0xff), alpha};
}

namespace {

void bar(const ui::Painter& painter, float x0, float y0, float x1, float y1, float radius, ui::Color c) {
  painter.rect_filled({{x0, y0}, {x1, y1}}, radius, c);
}

void miniature(ui::Ui& ui, const Rect& t, const session::BuiltinTemplate& tpl) {
  // The glow discs can reach past the thumbnail, so all painting is cut to it.
  ui::PainterClip cut(ui, t);
  const ui::Painter painter = ui.painter();
  const float x0 = t.min.x;
  const float y0 = t.min.y;
  const float cx = x0 + 88;
  for (const session::Glow& glow : {tpl.glow_1, tpl.glow_2}) {
    const Vec2 c{x0 + static_cast<float>(glow.a) * 176, y0 + static_cast<float>(glow.b) * 110};
    const ui::Color color = hex_color(glow.colour, 14);
    // Six discs share one centre, with radii growing in equal steps. Their faint alpha of 14 adds
    // up where they overlap, so the glow is strongest in the middle and fades outwards.
    for (int k = 1; k <= 6; ++k) painter.circle_filled(c, static_cast<float>(k * glow.c * 110 / 6), color);
  }
  const ui::Color accent = hex_color(tpl.accent_colour, 255);
  bar(painter, cx - 35, y0 + 18.5f, cx + 35, y0 + 25.5f, 2, hex_color("#ffffff", 235));
  bar(painter, cx - 46, y0 + 30.5f, cx + 46, y0 + 37.5f, 2, accent);
  bar(painter, cx - 48, y0 + 49, cx + 48, y0 + 99, 5, hex_color(tpl.card_colour, 245));
  // Three rows 13 apart, at 61, 74 and 87, lie within the card from 49 to 99; their bars shrink
  // from 58 to 49 to 40.
  for (int k = 0; k < 3; ++k) {
    const float y = y0 + 61 + 13 * static_cast<float>(k);
    painter.circle_filled({cx - 36, y}, 3.5f, accent);
    bar(painter, cx - 27, y - 2.5f, cx - 27 + 58 - 9 * static_cast<float>(k), y + 2.5f, 2,
        hex_color("#ffffff", 150));
  }
}

}  // namespace

ui::Response builtin_template_card(ui::Ui& ui, const session::BuiltinTemplate& tpl) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  // Only looks at where the card would go; the room is taken by advance or allocate_exact_size,
  // one of them per card.
  const Rect place = ui.next_rect({kCardWidth, kCardHeight});
  if (!visible_in(place, ui.clip_rect())) {
    // Out of view: its room and its id only, so the others keep theirs.
    ui.advance(place);
    // The response keeps its default flags, so template_chooser sees no click on a hidden card.
    return ui::Response{.id = ui.next_auto_id(), .rect = place};
  }
  const ui::Response r = ui.allocate_exact_size({kCardWidth, kCardHeight}, ui::Sense::Click);
  const Vec2 o = r.rect.min;
  const ui::Painter painter = ui.painter();
  if (r.hovered) {
    ctx.set_cursor(ui::CursorIcon::PointingHand);
    card_highlight(painter, r.rect);
  }
  const Rect t{o, {o.x + kCardWidth, o.y + kThumbAreaHeight}};
  painter.rect_filled(t, 8, hex_color(tpl.background_colour, 255));
  miniature(ui, t, tpl);
  // Set out by half its width of 3, so the frame surrounds the picture and does not cover its
  // edge.
  painter.rect_stroke({{t.min.x - 1.5f, t.min.y - 1.5f}, {t.max.x + 1.5f, t.max.y + 1.5f}}, 9.5f,
                      {3, pal(p, 27)});
  const ui::Galley title = ctx.layout(tpl.title, 13);
  painter.text({o.x, o.y + 118}, title, pal(p, 5));
  const ui::Galley note = ctx.layout("No recording needed", 11);
  // Placed by its bottom edge, so the note ends at 144 whatever its height.
  painter.text({o.x, o.y + 144 - note.size.y}, note, pal(p, 6));
  ui.hover_text(r, tpl.description);
  return r;
}

void template_chooser(ui::Ui& ui, const std::optional<std::filesystem::path>& templates_folder,
                      std::unique_ptr<TemplateTextures>& textures, std::optional<StartAction>& action) {
  // Made on the first call and held by the caller, so the previews outlast the frame.
  if (!textures) textures = std::make_unique<TemplateTextures>(ui.ctx().textures());
  if (templates_folder) {
    for (const auto& entry : session::list_templates(*templates_folder)) {
      const auto texture =
          textures->get(ui.ctx(), entry.path, session::template_preview_path(entry), entry.name);
      const CardResponse card = project_card(ui, entry.path, texture, false);
      // Tested first and skips the rest, so a click on the trash button cannot also start a
      // project from that template.
      if (card.trash_clicked) {
        action = start_action::TrashTemplate{entry.path};
        continue;
      }
      ui.hover_text(card.response, "Your template: a new project that starts as the one you saved");
      if (card.response.clicked) action = start_action::UseTemplateFile{entry.path};
    }
  }
  // The key is copied into a string that the action owns.
  for (const auto& tpl : session::builtin_templates())
    if (builtin_template_card(ui, tpl).clicked) action = start_action::UseTemplate{std::string(tpl.key)};
}

}  // namespace cw::studio
