// The painter's shapes on the toolkit's draw list, and in the shape log
// when one is attached.
#include "cw/ui/painter.hpp"
#include "context_impl.hpp"
#include "cw/ui/text.hpp"

namespace cw::ui {

void Painter::record(Shape s) const {
  if (log_ != nullptr) log_->shapes.push_back(std::move(s));
}

#define CW_LIST static_cast<ImDrawList*>(list_)

void Painter::line(Vec2 a, Vec2 b, Stroke stroke) const {
  if (list_ != nullptr) CW_LIST->AddLine(im(a), im(b), im_color(stroke.color), stroke.width);
  if (log_ != nullptr)
    record({.kind = ShapeKind::Line, .points = {a, b}, .stroke_width = stroke.width, .color = stroke.color});
}

namespace {

// Rounded shapes come from the atlas's sprites where they can; false when
// the toolkit's path must draw this one.
bool sprite_rect(Context* ctx, void* list, const Rect& r, float rounding, float band, Color color) {
  return ctx != nullptr && color.a > 0 && rounding > 0 &&
         ctx->impl().sprites.rounded_rect(static_cast<ImDrawList*>(list), ctx->pixels_per_point(), im(r.min),
                                          im(r.max), rounding, band, im_color(color));
}
bool sprite_circle(Context* ctx, void* list, Vec2 c, float radius, float band, Color color) {
  return ctx != nullptr && color.a > 0 &&
         ctx->impl().sprites.circle(static_cast<ImDrawList*>(list), ctx->pixels_per_point(), im(c), radius, band,
                                    im_color(color));
}

}  // namespace

void Painter::rect_filled(const Rect& r, float rounding, Color color) const {
  if (list_ != nullptr && !sprite_rect(ctx_, list_, r, rounding, 0, color))
    CW_LIST->AddRectFilled(im(r.min), im(r.max), im_color(color), rounding);
  if (log_ != nullptr)
    record({.kind = ShapeKind::RectFilled, .points = {r.min, r.max}, .radius = rounding, .color = color});
}

void Painter::rect_stroke(const Rect& r, float rounding, Stroke stroke) const {
  if (list_ != nullptr && stroke.width > 0 && !sprite_rect(ctx_, list_, r, rounding, stroke.width, stroke.color)) {
    CW_LIST->PathRect(im(r.min), im(r.max), rounding);
    CW_LIST->PathStroke(im_color(stroke.color), ImDrawFlags_Closed, stroke.width);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::RectStroke,
            .points = {r.min, r.max},
            .radius = rounding,
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::circle_filled(Vec2 c, float radius, Color color) const {
  if (list_ != nullptr && !sprite_circle(ctx_, list_, c, radius, 0, color))
    CW_LIST->AddCircleFilled(im(c), radius, im_color(color));
  if (log_ != nullptr)
    record({.kind = ShapeKind::CircleFilled, .points = {c}, .radius = radius, .color = color});
}

void Painter::circle_stroke(Vec2 c, float radius, Stroke stroke) const {
  // The toolkit strokes a circle half a pixel inside its radius.
  if (list_ != nullptr &&
      !(stroke.width > 0 && sprite_circle(ctx_, list_, c, radius - 0.5f, stroke.width, stroke.color)))
    CW_LIST->AddCircle(im(c), radius, im_color(stroke.color), 0, stroke.width);
  if (log_ != nullptr)
    record({.kind = ShapeKind::CircleStroke,
            .points = {c},
            .radius = radius,
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::polyline(std::span<const Vec2> points, bool closed, Stroke stroke) const {
  if (list_ != nullptr)
    CW_LIST->AddPolyline(reinterpret_cast<const ImVec2*>(points.data()), static_cast<int>(points.size()),
                         im_color(stroke.color), closed ? ImDrawFlags_Closed : 0, stroke.width);
  if (log_ != nullptr)
    record({.kind = closed ? ShapeKind::ClosedPolyline : ShapeKind::Polyline,
            .points = {points.begin(), points.end()},
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::convex_filled(std::span<const Vec2> points, Color color) const {
  if (list_ != nullptr)
    CW_LIST->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(points.data()),
                                 static_cast<int>(points.size()), im_color(color));
  if (log_ != nullptr)
    record({.kind = ShapeKind::ConvexFilled, .points = {points.begin(), points.end()}, .color = color});
}

namespace {

// Triangles on the white texel; `color_of(i)` gives vertex i's colour.
template <class ColorOf>
void write_mesh(ImDrawList* l, std::span<const Vec2> vertices, std::span<const std::uint16_t> indices,
                ColorOf color_of) {
  l->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
  const auto base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
  for (std::uint16_t i : indices) l->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  const ImVec2 uv = l->_Data->TexUvWhitePixel;
  for (std::size_t i = 0; i < vertices.size(); ++i) l->PrimWriteVtx(im(vertices[i]), uv, color_of(i));
}

}  // namespace

void Painter::mesh(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices,
                   Color color) const {
  if (list_ != nullptr && !vertices.empty()) {
    const ImU32 col = im_color(color);
    write_mesh(CW_LIST, vertices, indices, [&](std::size_t) { return col; });
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::Mesh,
            .points = {vertices.begin(), vertices.end()},
            .indices = {indices.begin(), indices.end()},
            .color = color});
}

void Painter::mesh_colored(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices,
                           std::span<const Color> colors) const {
  if (colors.size() != vertices.size()) return;
  if (list_ != nullptr && !vertices.empty())
    write_mesh(CW_LIST, vertices, indices, [&](std::size_t i) { return im_color(colors[i]); });
  if (log_ != nullptr)
    record({.kind = ShapeKind::Mesh,
            .points = {vertices.begin(), vertices.end()},
            .indices = {indices.begin(), indices.end()},
            .color = colors.empty() ? Color{} : colors.front(),
            .colors = {colors.begin(), colors.end()}});
}

void Painter::text(Vec2 pos, const Galley& galley, Color color) const {
  if (list_ != nullptr) {
    ImFont* f = ctx_->impl().font(galley.font_size, galley.font);
    const ImU32 col = im_color(color);
    TextRows& rows = ctx_->impl().text_rows;
    // Rows wholly above or below the clip are not drawn: a long text in a
    // small box (a pasted page in an edit) costs only what shows.
    const float row_h = galley.rows.empty() ? 0 : galley.size.y / static_cast<float>(galley.rows.size());
    const ImVec2 clip_min = CW_LIST->GetClipRectMin();
    const ImVec2 clip_max = CW_LIST->GetClipRectMax();
    for (const auto& row : galley.rows) {
      const float top = pos.y + row.offset.y;
      if (top + row_h < clip_min.y || top > clip_max.y) continue;
      if (!rows.draw(CW_LIST, f, galley.font_size, im(pos + row.offset), col, row.text))
        CW_LIST->AddText(f, galley.font_size, im(pos + row.offset), col, row.text.data(),
                         row.text.data() + row.text.size());
    }
  }
  if (log_ != nullptr) {
    std::string all;
    for (const auto& row : galley.rows) {
      if (!all.empty()) all += '\n';
      all += row.text;
    }
    record({.kind = ShapeKind::Text,
            .points = {pos, pos + galley.size},
            .color = color,
            .text = std::move(all),
            .font_size = galley.font_size,
            .strong = galley.font == FontKind::Strong});
  }
}

void Painter::image(TextureId texture, const Rect& r) const {
  if (list_ != nullptr) {
    Context::DrawCallback cb = ctx_->premultiplied_blend();
    if (cb != nullptr) CW_LIST->AddCallback(cb, nullptr);
    CW_LIST->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), im(r.min),
                      im(r.max));
    if (cb != nullptr) CW_LIST->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::Image, .points = {r.min, r.max}, .color = kWhite, .texture = texture});
}

void Painter::image_uv(TextureId texture, const Rect& r, const Rect& uv, float rounding, Color tint) const {
  if (list_ != nullptr) {
    Context::DrawCallback cb = ctx_->premultiplied_blend();
    if (cb != nullptr) CW_LIST->AddCallback(cb, nullptr);
    CW_LIST->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), im(r.min),
                             im(r.max), im(uv.min), im(uv.max), im_color(tint), rounding);
    if (cb != nullptr) CW_LIST->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::Image,
            .points = {r.min, r.max, uv.min, uv.max},
            .radius = rounding,
            .color = tint,
            .texture = texture});
}

void Painter::cached_shapes(std::uint64_t look, Vec2 anchor, Color color, void (*draw)(const Painter&, const void*),
                            const void* data) const {
  if (list_ == nullptr) {
    draw(*this, data);
    return;
  }
  IconSprites& sprites = ctx_->impl().icon_sprites;
  const IconSprites::Use use{look, anchor, ctx_->pixels_per_point(), im_color(color)};
  if (sprites.draw(CW_LIST, use)) {
    if (log_ != nullptr) draw(Painter(ctx_, nullptr, log_), data);
    return;
  }
  const IconSprites::Start start = IconSprites::start(CW_LIST);
  draw(*this, data);
  sprites.took(CW_LIST, use, start);
}

#undef CW_LIST

}  // namespace cw::ui
