// The painter's shapes on the toolkit's draw list, and in the shape log
// when one is attached.
#include "cw/ui/painter.hpp"
#include "context_impl.hpp"
#include "cw/ui/text.hpp"

#include <algorithm>
#include <cmath>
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
  // Corner i's offset times `scale`, pointing out of the rectangle.
  [[nodiscard]] ImVec2 out(int i, float scale) const {
    const float x = ox * scale, y = oy * scale;
    return {i == 0 || i == 3 ? -x : x, i < 2 ? -y : y};
  }
};

// The toolkit's anti-aliased fill of the four points: the inner polygon at
// full colour, a fringe out to transparent.
void fill_square(ImDrawList* l, const SquareRect& q, ImU32 col) {
  const float half = l->_FringeScale * 0.5f;
  const ImU32 clear = col & ~IM_COL32_A_MASK;
  const ImVec2 uv = l->_Data->TexUvWhitePixel;
  l->PrimReserve(30, 8);
  const auto inner = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
  const auto outer = static_cast<ImDrawIdx>(inner + 1);
  auto at = [](ImDrawIdx from, int i) { return static_cast<ImDrawIdx>(from + i); };
  ImDrawIdx* idx = l->_IdxWritePtr;
  for (int i : {0, 2, 4, 0, 4, 6}) *idx++ = at(inner, i);
  ImDrawVert* v = l->_VtxWritePtr;
  for (int i1 = 0, i0 = 3; i1 < 4; i0 = i1++) {
    const ImVec2 d = q.out(i1, half);
    v[0] = {{q.p[i1].x - d.x, q.p[i1].y - d.y}, uv, col};
    v[1] = {{q.p[i1].x + d.x, q.p[i1].y + d.y}, uv, clear};
    v += 2;
    const int a = i1 << 1, b = i0 << 1;
    for (ImDrawIdx i : {at(inner, a), at(inner, b), at(outer, b), at(outer, b), at(outer, a), at(inner, a)})
      *idx++ = i;
  }
  l->_IdxWritePtr = idx;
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
  // A corner's vertices across the stroke, how far out along its fringe
  // direction (0: the corner itself) and their colour; each side's
  // triangles, its first corner's vertices numbered from 0, its second's from 10.
  struct Across {
    float out;
    ImU32 col;
  };
  static constexpr int kThin[] = {10, 0, 2, 2, 12, 10, 11, 1, 0, 0, 10, 11};
  static constexpr int kThick[] = {11, 1, 2, 2, 12, 11, 11, 1, 0, 0, 10, 11, 12, 2, 3, 3, 13, 12};
  Across across[4];
  int n = 0;
  std::span<const int> triangles;
  if (!(thickness > aa)) {
    across[0] = {0, col};
    across[1] = {aa, clear};
    across[2] = {-aa, clear};
    n = 3;
    triangles = kThin;
  } else {
    const float inner = (thickness - aa) * 0.5f;
    across[0] = {inner + aa, clear};
    across[1] = {inner, col};
    across[2] = {-inner, col};
    across[3] = {-(inner + aa), clear};
    n = 4;
    triangles = kThick;
  }
  l->PrimReserve(static_cast<int>(4 * triangles.size()), 4 * n);
  const auto base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
  ImDrawIdx* idx = l->_IdxWritePtr;
  for (int i1 = 0; i1 < 4; ++i1) {
    const int first = i1 * n, second = ((i1 + 1) % 4) * n;
    for (int t : triangles) *idx++ = static_cast<ImDrawIdx>(base + (t < 10 ? first + t : second + t - 10));
  }
  const ImVec2 uv = l->_Data->TexUvWhitePixel;
  ImDrawVert* v = l->_VtxWritePtr;
  for (int i = 0; i < 4; ++i) {
    const ImVec2 p = q.p[i];
    for (int k = 0; k < n; ++k) {
      const float out = across[k].out;
      const ImVec2 d = q.out(i, std::fabs(out));
      const ImVec2 pos = out == 0 ? p : out > 0 ? ImVec2{p.x + d.x, p.y + d.y} : ImVec2{p.x - d.x, p.y - d.y};
      *v++ = {pos, uv, across[k].col};
    }
  }
  l->_IdxWritePtr = idx;
  l->_VtxWritePtr = v;
  l->_VtxCurrentIdx += static_cast<unsigned int>(4 * n);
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
