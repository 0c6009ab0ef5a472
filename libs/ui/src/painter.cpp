// The painter's shapes on the toolkit's draw list, and in the shape log
// when one is attached.
#include "cw/ui/painter.hpp"
#include "context_impl.hpp"
#include "cw/ui/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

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
// the toolkit's path must draw this one. `col` is the toolkit's colour,
// converted once for the sprite and the path.
bool sprite_rect(Context* ctx, void* list, const Rect& r, float rounding, float band, ImU32 col) {
  return ctx != nullptr && (col & IM_COL32_A_MASK) != 0 && rounding > 0 &&
         ctx->impl().sprites.rounded_rect(static_cast<ImDrawList*>(list), ctx->pixels_per_point(), im(r.min),
                                          im(r.max), rounding, band, col);
}
bool sprite_circle(Context* ctx, void* list, Vec2 c, float radius, float band, ImU32 col) {
  return ctx != nullptr && (col & IM_COL32_A_MASK) != 0 &&
         ctx->impl().sprites.circle(static_cast<ImDrawList*>(list), ctx->pixels_per_point(), im(c), radius,
                                    band, col);
}

// A rectangle whose rounding the toolkit's path clamps away (a box
// narrower or lower than twice its rounding and two points) is a
// four-point polygon there, which its general polygon code fills and
// strokes with a normal per edge. Here the edges are the axes, so every
// corner's fringe offset is one value with its signs: these write the
// toolkit's vertices and indices, the same values in the same order,
// without the general code.
struct SquareRect {
  ImVec2 p[4];           // clockwise from the top left, as the toolkit's path
  float ox = 0, oy = 0;  // the corners' fringe direction, signs apart

  // False where the toolkit's path would round the corners, or would not
  // normalise an edge (no width or height).
  static bool of(ImVec2 a, ImVec2 b, float rounding, SquareRect& out) {
    const float w = b.x - a.x, h = b.y - a.y;
    rounding = std::min(rounding, std::fabs(w) * 0.5f - 1.0f);
    rounding = std::min(rounding, std::fabs(h) * 0.5f - 1.0f);
    if (!(rounding < 0.5f) || !(w > 0 && h > 0) || !(w * w > 0.0f) || !(h * h > 0.0f)) return false;
    out.p[0] = a;
    out.p[1] = {b.x, a.y};
    out.p[2] = b;
    out.p[3] = {a.x, b.y};
    // The edges' unit normals as the toolkit normalises them; their
    // average at a corner, lengthened to reach the miter (at most ten times).
    const float uw = w * ImRsqrt(w * w), uh = h * ImRsqrt(h * h);
    float x = uh * 0.5f, y = uw * 0.5f;
    const float d2 = x * x + y * y;
    if (d2 > 0.000001f) {
      const float inv_len2 = std::min(1.0f / d2, 100.0f);
      x *= inv_len2;
      y *= inv_len2;
    }
    out.ox = x;
    out.oy = y;
    return true;
  }
};

// The signs of corner i's fringe offset (clockwise from the top left),
// pointing out of the rectangle; a flip of a product's sign is exact.
constexpr float kOutX[4] = {-1, 1, 1, -1};
constexpr float kOutY[4] = {-1, -1, 1, 1};

// Each side's triangles for `n` vertices per corner, from a pattern that
// numbers the side's first corner's vertices from 0 and its second's from
// 10: the index offsets of all four sides, written once per shape.
template <std::size_t Size>
constexpr std::array<std::uint8_t, 4 * Size> side_indices(const int (&pattern)[Size], int n) {
  std::array<std::uint8_t, 4 * Size> out{};
  for (int side = 0; side < 4; ++side)
    for (std::size_t k = 0; k < Size; ++k) {
      const int t = pattern[k];
      const int corner = t < 10 ? side : (side + 1) % 4;
      out[static_cast<std::size_t>(side) * Size + k] = static_cast<std::uint8_t>(corner * n + t % 10);
    }
  return out;
}

template <std::size_t Size>
void write_indices(ImDrawList* l, const std::array<std::uint8_t, Size>& offsets) {
  const auto base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
  ImDrawIdx* idx = l->_IdxWritePtr;
  for (std::size_t k = 0; k < Size; ++k) idx[k] = static_cast<ImDrawIdx>(base + offsets[k]);
  l->_IdxWritePtr = idx + Size;
}

// The toolkit's anti-aliased fill of the four points: the inner polygon at
// full colour, a fringe out to transparent.
void fill_square(ImDrawList* l, const SquareRect& q, ImU32 col) {
  // The inner polygon's two triangles, then per side (its corner and the
  // one before) the fringe's two, each corner's inner vertex before its outer.
  static constexpr std::array<std::uint8_t, 30> kIndices = [] {
    std::array<std::uint8_t, 30> out{0, 2, 4, 0, 4, 6};
    std::size_t k = 6;
    for (int i1 = 0, i0 = 3; i1 < 4; i0 = i1++) {
      const int a = i1 << 1, b = i0 << 1;
      for (int i : {a, b, b + 1, b + 1, a + 1, a}) out[k++] = static_cast<std::uint8_t>(i);
    }
    return out;
  }();
  const float half = l->_FringeScale * 0.5f;
  const ImU32 clear = col & ~IM_COL32_A_MASK;
  const ImVec2 uv = l->_Data->TexUvWhitePixel;
  l->PrimReserve(30, 8);
  write_indices(l, kIndices);
  const float dx = q.ox * half, dy = q.oy * half;
  ImDrawVert* v = l->_VtxWritePtr;
  for (int i = 0; i < 4; ++i) {
    const ImVec2 p = q.p[i];
    const float ex = kOutX[i] * dx, ey = kOutY[i] * dy;
    v[0] = {{p.x - ex, p.y - ey}, uv, col};
    v[1] = {{p.x + ex, p.y + ey}, uv, clear};
    v += 2;
  }
  l->_VtxWritePtr = v;
  l->_VtxCurrentIdx += 8;
}

// The toolkit's closed anti-aliased stroke of the four points (lines from
// its baked texture are off): a centre line with a fringe each side, or a
// thick one's solid core between two fringes; false where the toolkit
// would draw it otherwise.
bool stroke_square(ImDrawList* l, const SquareRect& q, ImU32 col, float thickness) {
  if ((l->Flags & ImDrawListFlags_AntiAliasedLines) == 0 ||
      (l->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) != 0)
    return false;
  const float aa = l->_FringeScale;
  const ImU32 clear = col & ~IM_COL32_A_MASK;
  thickness = std::max(thickness, 1.0f);
  // A corner's vertices across the stroke: thin, the corner itself and a
  // fringe out and in; thick, the core's edges out and in between the
  // fringes' outer ends.
  static constexpr int kThin[] = {10, 0, 2, 2, 12, 10, 11, 1, 0, 0, 10, 11};
  static constexpr int kThick[] = {11, 1, 2, 2, 12, 11, 11, 1, 0, 0, 10, 11, 12, 2, 3, 3, 13, 12};
  static constexpr auto kThinIndices = side_indices(kThin, 3);
  static constexpr auto kThickIndices = side_indices(kThick, 4);
  const ImVec2 uv = l->_Data->TexUvWhitePixel;
  if (!(thickness > aa)) {
    l->PrimReserve(static_cast<int>(kThinIndices.size()), 12);
    write_indices(l, kThinIndices);
    const float dx = q.ox * aa, dy = q.oy * aa;
    ImDrawVert* v = l->_VtxWritePtr;
    for (int i = 0; i < 4; ++i) {
      const ImVec2 p = q.p[i];
      const float ex = kOutX[i] * dx, ey = kOutY[i] * dy;
      v[0] = {p, uv, col};
      v[1] = {{p.x + ex, p.y + ey}, uv, clear};
      v[2] = {{p.x - ex, p.y - ey}, uv, clear};
      v += 3;
    }
    l->_VtxWritePtr = v;
    l->_VtxCurrentIdx += 12;
    return true;
  }
  const float inner = (thickness - aa) * 0.5f;
  const float outer = inner + aa;
  l->PrimReserve(static_cast<int>(kThickIndices.size()), 16);
  write_indices(l, kThickIndices);
  const float ix = q.ox * inner, iy = q.oy * inner, ox = q.ox * outer, oy = q.oy * outer;
  ImDrawVert* v = l->_VtxWritePtr;
  for (int i = 0; i < 4; ++i) {
    const ImVec2 p = q.p[i];
    const float ex = kOutX[i] * ox, ey = kOutY[i] * oy, cx = kOutX[i] * ix, cy = kOutY[i] * iy;
    v[0] = {{p.x + ex, p.y + ey}, uv, clear};
    v[1] = {{p.x + cx, p.y + cy}, uv, col};
    v[2] = {{p.x - cx, p.y - cy}, uv, col};
    v[3] = {{p.x - ex, p.y - ey}, uv, clear};
    v += 4;
  }
  l->_VtxWritePtr = v;
  l->_VtxCurrentIdx += 16;
  return true;
}

}  // namespace

void Painter::rect_filled(const Rect& r, float rounding, Color color) const {
  if (list_ != nullptr) {
    const ImU32 col = im_color(color);
    SquareRect q;
    if (rounding >= 0.5f && (col & IM_COL32_A_MASK) != 0 &&
        (CW_LIST->Flags & ImDrawListFlags_AntiAliasedFill) != 0 &&
        SquareRect::of(im(r.min), im(r.max), rounding, q))
      fill_square(CW_LIST, q, col);
    else if (!sprite_rect(ctx_, list_, r, rounding, 0, col))
      CW_LIST->AddRectFilled(im(r.min), im(r.max), col, rounding);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::RectFilled, .points = {r.min, r.max}, .radius = rounding, .color = color});
}

void Painter::rect_stroke(const Rect& r, float rounding, Stroke stroke) const {
  if (list_ != nullptr && stroke.width > 0) {
    const ImU32 col = im_color(stroke.color);
    SquareRect q;
    const bool square = SquareRect::of(im(r.min), im(r.max), rounding, q);
    if ((!square || !stroke_square(CW_LIST, q, col, stroke.width)) &&
        !sprite_rect(ctx_, list_, r, rounding, stroke.width, col)) {
      CW_LIST->PathRect(im(r.min), im(r.max), rounding);
      CW_LIST->PathStroke(col, ImDrawFlags_Closed, stroke.width);
    }
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::RectStroke,
            .points = {r.min, r.max},
            .radius = rounding,
            .stroke_width = stroke.width,
            .color = stroke.color});
}

void Painter::circle_filled(Vec2 c, float radius, Color color) const {
  if (list_ != nullptr) {
    const ImU32 col = im_color(color);
    if (!sprite_circle(ctx_, list_, c, radius, 0, col)) CW_LIST->AddCircleFilled(im(c), radius, col);
  }
  if (log_ != nullptr)
    record({.kind = ShapeKind::CircleFilled, .points = {c}, .radius = radius, .color = color});
}

void Painter::circle_stroke(Vec2 c, float radius, Stroke stroke) const {
  // The toolkit strokes a circle half a pixel inside its radius.
  if (list_ != nullptr) {
    const ImU32 col = im_color(stroke.color);
    if (!(stroke.width > 0 && sprite_circle(ctx_, list_, c, radius - 0.5f, stroke.width, col)))
      CW_LIST->AddCircle(im(c), radius, col, 0, stroke.width);
  }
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
    Context::Impl& impl = ctx_->impl();
    ImFont* f = impl.font(galley.font_size, galley.font);
    const ImU32 col = im_color(color);
    TextRows& rows = impl.text_rows;
    // Rows wholly above or below the clip are not drawn: a long text in a
    // small box (a pasted page in an edit) costs only what shows.
    const float row_h = galley.rows.empty() ? 0 : galley.size.y / static_cast<float>(galley.rows.size());
    const ImVec2 clip_min = CW_LIST->GetClipRectMin();
    const ImVec2 clip_max = CW_LIST->GetClipRectMax();
    const Rect shown{
        {std::max(pos.x, clip_min.x), std::max(pos.y, clip_min.y)},
        {std::min(pos.x + galley.size.x, clip_max.x), std::min(pos.y + galley.size.y, clip_max.y)}};
    if (shown.width() > 0 && shown.height() > 0) impl.texts.push_back(shown);
    for (const auto& row : galley.rows) {
      const float top = pos.y + row.offset.y;
      if (top + row_h < clip_min.y || top > clip_max.y) continue;
      if (!rows.draw(CW_LIST, f, galley.font_size, im(pos + row.offset), col, row.text)) {
        // Whatever laid the galley out (another context, a layout kept from
        // before the fonts changed), a row drawn as glyphs asks for the ones
        // the atlas lacks; a kept row was asked for when it was first drawn,
        // and the atlas's rebuild drops every kept row.
        impl.note_missing(f, row.text);
        CW_LIST->AddText(f, galley.font_size, im(pos + row.offset), col, row.text.data(),
                         row.text.data() + row.text.size());
      }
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
