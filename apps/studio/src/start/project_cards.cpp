/*
 * Draws project cards and the row of recent projects, and turns clicks into start actions.
 * recent_card_row takes each folder's picture from the thumbnail cache, if there is one, calls
 * project_card, and writes an open or trash action from its response. project_card reserves the
 * card's place, senses the pointer, then paints picture, badge, trash button, title and age in
 * that order, because later shapes cover earlier ones. The preview check and the age read the file
 * system as a card is drawn, which cards out of view skip.
 */
#include "start/project_cards.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/icons.hpp"
#include "editor/editor.hpp"
#include "start/recent_strip.hpp"
#include "start/start_bar.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Rect;
using ui::Vec2;

// Whole units, rounded down: 59 s gives 0 min, 3599 s gives 59 min, 3600 s gives 1 h and 90000 s
// gives 1 d. A future time is answered first, so the difference below is not negative.
std::string relative_age(fs::file_time_type then, fs::file_time_type now) {
  if (then > now) return "0 min ago";
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
  if (s < 3600) return fmt::format("{} min ago", s / 60);
  if (s < 86400) return fmt::format("{} h ago", s / 3600);
  return fmt::format("{} d ago", s / 86400);
}

std::string card_title(const fs::path& folder) {
  const std::string name = path_name(folder).string();
  if (name.empty()) return {};
  const auto dot = name.rfind('.');
  // ".hidden" and ".." stay whole.
  const bool whole = dot == std::string::npos || dot == 0 || name == "..";
  // Cut at the last dot, so "Demo.v2.ext" becomes "Demo.v2". The bytes are repaired last, which
  // makes the result fit for the text layout whatever the file system held.
  return unicode::to_valid_utf8(whole ? name : name.substr(0, dot));
}

// Compares the picture's shape with the area's; `h` and the area's height must not be zero. In a
// 176 x 110 area (1.6), a 900 x 1600 portrait is drawn 61.875 wide and uncropped.
CardPicture card_picture(const Rect& t, float w, float h) {
  const float a = w / h;
  const float wanted = t.width() / t.height();
  if (a < 0.9f) {
    const float width = t.height() * a;
    return {Rect::from_center_size(t.center(), {width, t.height()}), {{0, 0}, {1, 1}}};
  }
  // Taller than the area: full width, cut equally above and below. 1200 x 1000 gives k = 0.75 and
  // v from 0.125 to 0.875.
  if (a <= wanted) {
    const float k = a / wanted;
    return {t, {{0, (1 - k) / 2}, {1, (1 + k) / 2}}};
  }
  // Wider than the area: full height, cut equally left and right. 1920 x 1080 gives k = 0.9 and u
  // from 0.05 to 0.95.
  const float k = wanted / a;
  return {t, {{(1 - k) / 2, 0}, {(1 + k) / 2, 1}}};
}

// Strict comparisons: a card that just touches the clip's edge counts as out of view.
bool visible_in(const Rect& card, const Rect& clip) {
  return card.max.x > clip.min.x && card.min.x < clip.max.x && card.max.y > clip.min.y &&
         card.min.y < clip.max.y;
}

void card_highlight(const ui::Painter& painter, const Rect& card) {
  const ui::Palette p = ui::active_palette();
  painter.rect_filled({{card.min.x - 4, card.min.y - 4}, {card.max.x + 4, card.max.y + 4}}, 12,
                      ui::contrast_wash(p, 14));
}

namespace {

// A three-quarter ring turning once a second, in `color`.
void small_spinner(ui::Ui& ui, const Rect& r, ui::Color color) {
  const double now = ui.ctx().input_time();
  const float start = static_cast<float>(std::fmod(now, 1.0) * 2 * std::numbers::pi);
  // One point less than half the side, so that the 2-point line stays inside `r`.
  const float radius = std::min(r.width(), r.height()) / 2 - 1;
  std::vector<Vec2> points;
  for (int i = 0; i <= 24; ++i) {
    const float t = start + static_cast<float>(i) / 24 * 1.5f * std::numbers::pi_v<float>;
    points.push_back({r.center().x + radius * std::cos(t), r.center().y + radius * std::sin(t)});
  }
  ui.painter().polyline(points, false, {2, color});
  // The angle comes from the time, so the ring turns only if another frame follows.
  ui.ctx().request_repaint();
}

// symlink_status does not follow links, so a linked preview counts as none. Errors go to `ec`
// instead of throwing, and a missing file simply is not regular.
bool regular_preview(const fs::path& folder) {
  std::error_code ec;
  return fs::symlink_status(package_preview_path(folder), ec).type() == fs::file_type::regular;
}

}  // namespace

CardResponse project_card(ui::Ui& ui, const fs::path& folder, std::optional<SizedTexture> texture,
                          bool loading) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const Rect card = ui.next_rect({kCardWidth, kCardHeight});
  const ui::Id id = ui.next_auto_id();
  if (!visible_in(card, ui.clip_rect())) {
    // Scrolled out of view: only its room (the row pages and scrolls by it).
    ui.advance(card);
    // The rectangle is still returned, because recent_card_row may scroll to a card that is out of
    // view.
    return {ui::Response{.id = id, .rect = card}, false};
  }
  const Vec2 o = card.min;
  Rect trash_rect{{o.x + 146, o.y + 6}, {o.x + 170, o.y + 30}};
  const Rect clip = ui.clip_rect();
  trash_rect = {{std::max(trash_rect.min.x, clip.min.x), std::max(trash_rect.min.y, clip.min.y)},
                {std::min(trash_rect.max.x, clip.max.x), std::min(trash_rect.max.y, clip.max.y)}};
  // The trash button is sensed before the card, so that it takes the
  // pointer over its corner. The card itself must not let items sensed
  // later take its hover: the start bar senses a whole-window drag after
  // everything, which would leave the card never hovered nor clicked.
  const ui::Response trash = ui.interact(trash_rect, ui::hash_id(id, "trash"), ui::Sense::Click);
  ui::Response r = ui.interact(card, id, ui::Sense::Click);
  ui.advance(card);
  // The trash button takes the hover from the card beneath it. Without counting both, the
  // highlight and the button, which is drawn only while hot, would vanish as the pointer reached
  // it.
  const bool hot = r.hovered || trash.hovered;
  if (hot) ctx.set_cursor(ui::CursorIcon::PointingHand);
  const ui::Painter painter = ui.painter();
  if (hot) card_highlight(painter, card);

  const Rect t{o, {o.x + kCardWidth, o.y + kThumbAreaHeight}};
  if (!texture) {
    painter.rect_filled(t, 8, pal(p, 32));
    // A preview file that exists but has no texture yet reads as loading.
    const ui::Galley g = ctx.layout(regular_preview(folder) ? "Loading…" : "No preview", 12);
    painter.text({t.center().x - g.size.x / 2, t.center().y - g.size.y / 2}, g, pal(p, 6));
  } else {
    const CardPicture pic = card_picture(t, texture->width, texture->height);
    if (pic.rect.width() < t.width()) painter.rect_filled(t, 8, pal(p, 32));
    // The crop: the whole texture, enlarged so that the chosen part covers
    // the rectangle, cut to it.
    const Vec2 full{pic.rect.width() / pic.uv.width(), pic.rect.height() / pic.uv.height()};
    // The texture's origin is moved so that the crop's corner lands on the rectangle's. With u
    // from 0.05 to 0.95 over 176 points, the full width is about 195.6 and the image starts about
    // 9.8 points to the left.
    const Vec2 at{pic.rect.min.x - pic.uv.min.x * full.x, pic.rect.min.y - pic.uv.min.y * full.y};
    {
      ui::PainterClip cut(ui, pic.rect);
      ui.painter().image(texture->id, {at, {at.x + full.x, at.y + full.y}});
    }
  }
  // Outside the area, over the picture's square corners.
  painter.rect_stroke({{t.min.x - 1.5f, t.min.y - 1.5f}, {t.max.x + 1.5f, t.max.y + 1.5f}}, 9.5f,
                      {3, pal(p, 27)});
  // The badge is for a card that shows an older picture while a new one is on its way; without a
  // picture the placeholder text stands there.
  if (texture && loading) {
    const Rect badge{{o.x + 6, o.y + 80}, {o.x + 30, o.y + 104}};
    painter.rect_filled(badge, 2, pal(p, 27));
    small_spinner(ui, {{badge.min.x + 5, badge.min.y + 5}, {badge.max.x - 5, badge.max.y - 5}}, pal(p, 6));
  }
  if (hot) {
    painter.rect_filled(trash_rect, 2, trash.hovered ? pal(p, 24) : pal(p, 27));
    const Rect icon{{o.x + 151, o.y + 11}, {o.x + 165, o.y + 25}};
    ui::paint_icon(painter, icon, ui::Icon::Trash, trash.hovered ? ui::kWhite : pal(p, 29));
  }
  // Names from folders are only ever drawn as text.
  const std::string title = card_title(folder);
  if (!title.empty()) {
    const ui::Galley g =
        ctx.layout(title, 13, ui::FontKind::Proportional, kCardWidth, ui::Wrap::OneRowElided);
    painter.text({o.x, o.y + 118}, g, pal(p, 5));
  }
  // No age is drawn when the project file's time can't be had. The text is set by its bottom edge,
  // 144 points below the card's top.
  if (const auto mtime = project_json_mtime(folder)) {
    const ui::Galley g = ctx.layout(relative_age(*mtime, fs::file_time_type::clock::now()), 11);
    painter.text({o.x, o.y + 144 - g.size.y}, g, pal(p, 6));
  }
  ui.hover_text(trash, "Move to Trash");
  r.hovered = hot;
  // The two clicks are reported apart, while `hovered` covers card and button together.
  return {r, trash.clicked};
}

void recent_card_row(ui::Ui& ui, ui::ScrollView& view, std::span<const fs::path> folders,
                     const ThumbnailCache* cache, std::optional<std::size_t> scroll_to,
                     std::optional<StartAction>& action) {
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const fs::path& folder = folders[i];
    std::optional<SizedTexture> texture;
    // Without a cache, cards are drawn with no picture and no loading badge.
    if (cache != nullptr)
      if (const auto* t = cache->texture(folder)) texture = *t;
    const bool loading = cache != nullptr && cache->is_waiting(folder);
    const CardResponse card = project_card(ui, folder, texture, loading);
    // Done after the card is laid out, since its rectangle is not known before.
    if (scroll_to && *scroll_to == i) view.scroll_to_start(card.response.rect);
    if (card.trash_clicked)
      action = start_action::TrashRecent{folder};
    else if (card.response.clicked)
      action = start_action::OpenRecent{folder};
  }
}

}  // namespace cw::studio
