#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cw/platform/shell.hpp"
#include "cw/ui/qr.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

constexpr float kQrSide = 168;

// The framed box of copyable_text and readonly_text_box: the box is `height`
// high plus no vertical margin; content gets margins 10 left and 6 right.
Rect framed_row(Ui& ui, float height) {
  const Palette p = active_palette();
  Response box = ui.allocate_exact_size({ui.available_size().x, height}, Sense::Hover);
  Painter painter = ui.painter();
  painter.rect_filled(box.rect, 4, p[Role::bg]);
  painter.rect_stroke(box.rect, 4, {1, p[Role::border]});
  return {{box.rect.min.x + 10, box.rect.min.y}, {box.rect.max.x - 6, box.rect.max.y}};
}

Layout row_layout(float height) {
  Layout l = Layout::left_to_right(Align::Center);
  l.cross_size = height;
  return l;
}

// Module (row, c)'s square in the code's box, from the box's top-left
// corner, points; squares overlap a little so that no seam shows between them.
Rect module_square(const QrCode& code, int row, int c) {
  const float m = kQrSide / static_cast<float>(code.size + 8);
  return Rect::from_min_size({4 * m + static_cast<float>(c) * m, 4 * m + static_cast<float>(row) * m},
                             {m + 0.3f, m + 0.3f});
}

// The dark squares as premultiplied pixels of a side × side texture over
// the whole box, one texel per screen pixel: a pixel is dark when its centre
// lies in a square, as when each square is filled as a shape.
std::vector<std::uint8_t> qr_pixels(const QrCode& code, int side, float ppp) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 0);
  auto first = [&](float at) { return std::clamp(static_cast<int>(std::ceil(at * ppp - 0.5f)), 0, side); };
  for (int row = 0; row < code.size; ++row)
    for (int c = 0; c < code.size; ++c) {
      if (!code.at(row, c)) continue;
      const Rect sq = module_square(code, row, c);
      for (int y = first(sq.min.y); y < first(sq.max.y); ++y)
        for (int x = first(sq.min.x); x < first(sq.max.x); ++x)
          px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)) *
                 4 +
             3] = 255;
    }
  return px;
}

// The code of the box's link, encoded again only when the link changes, and
// its squares as one texture, made again only when the link or the pixel
// size changes: one image instead of hundreds of squares to draw.
struct CachedQr {
  std::string link;
  std::optional<QrCode> code;
  TextureId texture = 0;
  int side = 0;  // pixels
};

CachedQr& qr_for(Ui& ui, std::string_view link) {
  Context& ctx = ui.ctx();
  const std::string key = fmt::format("share-qr\x1f{}", ui.id());
  CachedQr* cached = ctx.memory_get<CachedQr>(key);
  if (cached == nullptr || cached->link != link) {
    if (cached != nullptr && cached->texture != 0 && ctx.textures() != nullptr)
      ctx.textures()->free(cached->texture);
    cached = &ctx.memory_put<CachedQr>(key, CachedQr{std::string(link), encode_qr(link)});
  }
  const int side = static_cast<int>(std::ceil(kQrSide * ctx.pixels_per_point()));
  if (cached->code && ctx.textures() != nullptr && cached->side != side) {
    if (cached->texture != 0) ctx.textures()->free(cached->texture);
    cached->texture = ctx.textures()->create(
        "qr_code", side, side, qr_pixels(*cached->code, side, ctx.pixels_per_point()), {.linear = false});
    cached->side = side;
  }
  return *cached;
}

void draw_qr(Ui& ui, std::string_view link) {
  const CachedQr& qr = qr_for(ui, link);
  if (!qr.code) return;
  const QrCode& code = *qr.code;
  ui.scope(Layout{Direction::TopDown, Align::Center}, [&](Ui& col) {
    Response r = col.allocate_exact_size({kQrSide, kQrSide}, Sense::Hover);
    Painter painter = col.painter();
    painter.rect_filled(r.rect, 2, kWhite);
    if (qr.texture != 0) {
      painter.image(qr.texture, r.rect);
      return;
    }
    for (int row = 0; row < code.size; ++row)
      for (int c = 0; c < code.size; ++c)
        if (code.at(row, c)) {
          const Rect sq = module_square(code, row, c);
          painter.rect_filled({r.rect.min + sq.min, r.rect.min + sq.max}, 0, kBlack);
        }
  });
}

}  // namespace

Response copy_button(Ui& ui, std::string_view text, std::string_view hover_text) {
  Context& ctx = ui.ctx();
  // The whole key is compared, so different texts never share a confirmation.
  const std::string key = fmt::format("copy-button\x1f{}\x1f{}", ui.id(), text);
  const double t = ctx.input_time();
  const double* c = ctx.memory_get<double>(key);
  Response r;
  if (c != nullptr && t - *c < kCopyConfirmSeconds) {
    const Palette p = active_palette();
    r = ui.allocate_exact_size({25, 21}, Sense::Click);
    Painter painter = ui.painter();
    if (r.hovered) painter.rect_filled(r.rect, 7, p[Role::surface]);
    paint_icon(painter, Rect::from_center_size(r.rect.center(), {13, 13}), Icon::Check, p[Role::accent]);
    ui.hover_text(r, "Copied");
    // The check mark must go on time even when no input arrives.
    ctx.request_repaint_after(0.25);
  } else {
    r = icon_button(ui, Icon::Copy, 13, hover_text, active_palette()[Role::text]);
  }
  if (r.clicked) {
    ctx.copy_text(std::string(text));
    ctx.memory_put<double>(key, t);
  }
  return r;
}

std::string copyable_display_text(std::string_view value) {
  const std::size_t nl = value.find('\n');
  if (nl == std::string_view::npos) return std::string(value);
  std::string_view first = value.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  std::string out(first);
  if (nl + 1 < value.size()) out += " \xE2\x80\xA6";
  return out;
}

void copyable_text(Ui& ui, std::string_view value, std::string_view hover_text) {
  const Palette p = active_palette();
  const Rect inner = framed_row(ui, 30);
  ui.child(inner, row_layout(30), [&](Ui& row) {
    row.set_item_spacing_x(2);
    std::string display = copyable_display_text(value);
    Response slot = row.allocate_exact_size({std::max(row.available_size().x - 27, 40.0f), 30}, Sense::Hover);
    Response edit = row.text_edit_line(slot.id, slot.rect, display,
                                       {.text_color = p[Role::text], .text_size = 13, .read_only = true});
    row.hover_text(edit, value);
    copy_button(row, value, hover_text);
  });
}

void share_link_row(Ui& ui, std::string_view link, bool* qr, Color text_color) {
  const Palette p = active_palette();
  const int buttons = qr != nullptr ? 3 : 2;
  ui.scope(row_layout(32), [&](Ui& row) {
    row.set_item_spacing_x(2);
    std::string shown(link);
    Response slot = row.allocate_exact_size(
        {std::max(row.available_size().x - 27.0f * static_cast<float>(buttons), 40.0f), 32}, Sense::Hover);
    Response edit = row.text_edit_line(slot.id, slot.rect, shown,
                                       {.text_color = text_color, .text_size = 13, .read_only = true});
    row.hover_text(edit, link);
    copy_button(row, link, "Copy link");
    if (qr != nullptr) {
      Response q = icon_button(row, Icon::QrCode, 13, *qr ? "Hide the QR code" : "Show a QR code to scan",
                               *qr ? p[Role::accent] : p[Role::text]);
      if (q.clicked) *qr = !*qr;
    }
    Response open = icon_button(row, Icon::OpenExternal, 13, "Open in the browser", p[Role::text]);
    // A link from outside is shown and copied whatever it holds, but only a
    // web link goes to the opener.
    if (open.clicked && platform::is_web_link(link)) row.ctx().open_link(link);
  });
}

void readonly_text_box(Ui& ui, std::string_view link, bool* qr) {
  const Palette p = active_palette();
  const Rect inner = framed_row(ui, 32);
  ui.child(inner, row_layout(32), [&](Ui& row) { share_link_row(row, link, qr, p[Role::text]); });
  if (qr != nullptr && *qr) {
    ui.add_space(8);
    draw_qr(ui, link);
  }
}

}  // namespace cw::ui
