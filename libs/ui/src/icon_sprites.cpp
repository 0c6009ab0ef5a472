/*
 * Replaces an icon's triangles with one textured quad once the icon has been drawn in more than
 * one frame. A caller tries draw first; when that returns false it notes start, records the
 * triangles itself and passes them to took, which rasterizes them into a sheet inside the font
 * atlas. Later draws with the same key then use that tile. Tiles hold positions on the sheet, so
 * they are dropped whenever the atlas is rebuilt or the sheet restarts.
 */
#include "icon_sprites.hpp"

#include <algorithm>
#include <cmath>

namespace cw::ui {

namespace {

constexpr int kMaxSide = 96;  // pixels

// The atlas's alpha at (u, v), filtered bilinearly as the renderer samples it.
float atlas_alpha(const ImU32* texels, int width, int height, float u, float v) {
  // Texel centres lie at half positions: u = 0.5 / width gives x = 0, which takes texel 0 alone.
  const float x = u * static_cast<float>(width) - 0.5f, y = v * static_cast<float>(height) - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto at = [&](int i, int j) {
    i = std::clamp(i, 0, width - 1);
    j = std::clamp(j, 0, height - 1);
    return static_cast<float>(texels[static_cast<std::size_t>(j) * width + i] >> IM_COL32_A_SHIFT) / 255;
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

}  // namespace

// The colour is left out, since a tile holds white coverage that is tinted when drawn. The scale
// is kept in eighths, 1.25 as 10, so nearly equal scales share a key.
IconSprites::Key IconSprites::key_of(const Use& use) {
  return {use.look, phase8(use.anchor.x * use.pixels_per_point), phase8(use.anchor.y * use.pixels_per_point),
          static_cast<int>(std::lround(use.pixels_per_point * 8))};
}

void IconSprites::reserve(ImFontAtlas* atlas) {
  sheet_.reserve(atlas);
}

void IconSprites::built(ImFontAtlas* atlas) {
  tiles_.clear();
  sheet_.built(atlas);
}

bool IconSprites::begin_frame(std::uint64_t frame) {
  frame_ = frame;
  const bool restarted = sheet_.restart_if_due();
  if (restarted) tiles_.clear();
  forget_unbaked(tiles_, frame);
  return restarted;
}

bool IconSprites::draw(ImDrawList* list, const Use& use) {
  // Only opaque colours qualify: the baked coverage includes the vertices' alpha, so a translucent
  // tint would count it twice. The negated comparison also turns away a NaN scale.
  if (!sheet_.ready() || (use.color >> IM_COL32_A_SHIFT) != 255 || !(use.pixels_per_point > 0) ||
      !std::isfinite(use.anchor.x + use.anchor.y))
    return false;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // The quad samples the atlas, so the list must already have that texture bound.
  if (list->_CmdHeader.TextureId != atlas->TexID) return false;
  auto [it, fresh] = tiles_.try_emplace(key_of(use));
  Tile& t = it->second;
  if (fresh) t.seen = frame_;
  if (!t.baked) {
    // Drawn again in a later frame, it goes onto the sheet.
    if (!t.refused && !sheet_.crowded()) ++changes_->pending;
    return false;
  }
  t.seen = frame_;
  const float ppp = use.pixels_per_point;
  const Key k = it->first;
  // The tile's offset is in whole pixels from the anchor's pixel start, as took stored it.
  // Dividing by the scale returns to the list's units and leaves one texel to a pixel.
  const float x = (pixel_start(use.anchor.x * ppp, k.phase_x8) + t.ox) / ppp;
  const float y = (pixel_start(use.anchor.y * ppp, k.phase_y8) + t.oy) / ppp;
  const ImVec2 texel = atlas->TexUvScale;
  list->PrimReserve(6, 4);
  list->PrimRectUV({x, y}, {x + static_cast<float>(t.w) / ppp, y + static_cast<float>(t.h) / ppp},
                   {static_cast<float>(t.x) * texel.x, static_cast<float>(t.y) * texel.y},
                   {static_cast<float>(t.x + t.w) * texel.x, static_cast<float>(t.y + t.h) * texel.y},
                   use.color);
  return true;
}

// Must be taken just before the icon is recorded, as took treats everything added after these
// sizes as the icon.
IconSprites::Start IconSprites::start(const ImDrawList* list) {
  return {list->VtxBuffer.Size, list->IdxBuffer.Size, list->CmdBuffer.Size};
}

void IconSprites::took(ImDrawList* list, const Use& use, const Start& from) {
  if (!sheet_.ready() || sheet_.crowded() || (use.color >> IM_COL32_A_SHIFT) != 255) return;
  auto it = tiles_.find(key_of(use));
  if (it == tiles_.end()) return;
  Tile& t = it->second;
  // Read before seen is overwritten. A new tile gets this frame's number in draw, so equality here
  // means its first frame, and baking waits for a later one.
  const bool seen_this_frame = t.seen == frame_;
  t.seen = frame_;
  // Drawn once so far: it may move or change every frame.
  if (t.baked || t.refused || seen_this_frame) return;
  const ImU32 rgb = use.color & ~IM_COL32_A_MASK;
  // The icon must sit in a single draw command, as a tile cannot reproduce a change of texture or
  // clip rectangle halfway.
  bool fits = list->CmdBuffer.Size == from.commands && list->IdxBuffer.Size > from.indices;
  // Indices count from the command's vertex offset, so base is added before they are compared with
  // buffer positions.
  const unsigned base = list->_CmdHeader.VtxOffset;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  const float ppp = use.pixels_per_point;
  for (int i = from.vertices; fits && i < list->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list->VtxBuffer[i];
    // One rgb throughout, because the tile keeps only coverage; alpha may vary, as it does along
    // antialiased edges.
    fits = (v.col & ~IM_COL32_A_MASK) == rgb;
    x0 = std::min(x0, v.pos.x * ppp), y0 = std::min(y0, v.pos.y * ppp);
    x1 = std::max(x1, v.pos.x * ppp), y1 = std::max(y1, v.pos.y * ppp);
  }
  for (int i = from.indices; fits && i < list->IdxBuffer.Size; ++i)
    fits = list->IdxBuffer[i] + base >= static_cast<unsigned>(from.vertices) &&
           list->IdxBuffer[i] + base < static_cast<unsigned>(list->VtxBuffer.Size);
  const Key k = it->first;
  const float ax = pixel_start(use.anchor.x * ppp, k.phase_x8),
              ay = pixel_start(use.anchor.y * ppp, k.phase_y8);
  // Rounded outwards to whole pixels: ax = 10 with x from 9.4 to 25.2 gives tx0 = -1 and w = 16 +
  // 1 = 17.
  const int tx0 = static_cast<int>(std::floor(x0 - ax)), ty0 = static_cast<int>(std::floor(y0 - ay));
  const int w = static_cast<int>(std::ceil(x1 - ax)) - tx0, h = static_cast<int>(std::ceil(y1 - ay)) - ty0;
  if (!fits || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    // Refusal lasts as long as the tile's entry, so an unsuitable icon is not measured every
    // frame. A failed place below leaves the tile open to another try.
    t.refused = true;
    return;
  }
  int ox = 0, oy = 0;
  if (!sheet_.place(w, h, ox, oy)) return;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr) return;
  auto* texels = reinterpret_cast<ImU32*>(pixels);
  // The coverage, laid over as the renderer blends each triangle in turn.
  std::vector<float> cover(static_cast<std::size_t>(w) * h, 0);
  const float left = ax + static_cast<float>(tx0), top = ay + static_cast<float>(ty0);
  for (int i = from.indices; i + 2 < list->IdxBuffer.Size; i += 3) {
    const ImDrawVert* v[3];
    for (int j = 0; j < 3; ++j) v[j] = &list->VtxBuffer[static_cast<int>(list->IdxBuffer[i + j] + base)];
    ImVec2 p[3];
    for (int j = 0; j < 3; ++j) p[j] = {v[j]->pos.x * ppp - left, v[j]->pos.y * ppp - top};
    // Twice the signed area. Dividing the weights by it makes them positive inside for either
    // winding, and a triangle with almost none is skipped before that division.
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (std::abs(area) < 1e-6f) continue;
    const int bx0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
    const int bx1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
    const int by0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
    const int by1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
    for (int y = by0; y <= by1; ++y) {
      for (int x = bx0; x <= bx1; ++x) {
        // Off the centre by a hair, so a centre on an edge that two
        // triangles share goes to one of them.
        const float cx = static_cast<float>(x) + 0.5f + 1e-4f, cy = static_cast<float>(y) + 0.5f + 1.7e-4f;
        const float w0 = ((p[1].x - cx) * (p[2].y - cy) - (p[2].x - cx) * (p[1].y - cy)) / area;
        const float w1 = ((p[2].x - cx) * (p[0].y - cy) - (p[0].x - cx) * (p[2].y - cy)) / area;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        auto alpha = [](const ImDrawVert* q) { return static_cast<float>(q->col >> IM_COL32_A_SHIFT) / 255; };
        const float u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
        const float vv = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
        const float a = (w0 * alpha(v[0]) + w1 * alpha(v[1]) + w2 * alpha(v[2])) *
                        atlas_alpha(texels, width, height, u, vv);
        float& d = cover[static_cast<std::size_t>(y) * w + x];
        // Overlaps build up as in source-over blending: 0.5 over 0.5 gives 0.75, not 1.
        d = a + d * (1 - a);
      }
    }
  }
  // Goes one past the tile on the right and bottom to write a transparent border, so filtering at
  // those edges does not pick up leftover texels. The noted area includes it.
  for (int y = 0; y <= h; ++y)
    for (int x = 0; x <= w; ++x) {
      const float a = x < w && y < h ? cover[static_cast<std::size_t>(y) * w + x] : 0;
      texels[static_cast<std::size_t>(oy + y) * width + ox + x] =
          IM_COL32(255, 255, 255, static_cast<ImU32>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255)));
    }
  changes_->note({ox, oy, w + 1, h + 1});
  t.baked = true;
  t.x = ox;
  t.y = oy;
  t.w = w;
  t.h = h;
  t.ox = static_cast<float>(tx0);
  t.oy = static_cast<float>(ty0);
}

}  // namespace cw::ui
