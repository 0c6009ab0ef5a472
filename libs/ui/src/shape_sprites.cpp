#include "shape_sprites.hpp"

#include <algorithm>
#include <cmath>

namespace cw::ui {

namespace {

constexpr std::size_t kMaxSprites = 192;
constexpr int kMaxCapRows = 72;  // pixels
constexpr int kMaxRadius8 = 40 * 8;  // pixels, in eighths
constexpr int kMaxBand8 = 8 * 8;
constexpr double kBakeEvery = 0.25;  // seconds between sheet updates

// The covered part of a pixel-wide box around a point at signed distance
// `d` from the edge (negative inside): a filled shape, or a band `band`
// wide centred on the edge. Thin bands draw a pixel wide, as the toolkit's
// thin lines do.
float coverage(float d, float band) {
  if (band <= 0) return std::clamp(0.5f - d, 0.0f, 1.0f);
  const float half = std::max(band, 1.0f) / 2;
  return std::clamp(std::min(d + 0.5f, half) - std::max(d - 0.5f, -half), 0.0f, 1.0f);
}

int margin_of(float band) {
  return band <= 0 ? 1 : static_cast<int>(std::ceil(std::max(band, 1.0f) / 2 + 0.5f));
}

}  // namespace

const ShapeSprites::Tile* ShapeSprites::find(const Key& key) {
  Recent& recent = recent_[(static_cast<unsigned>(key.kind) + 3U * key.radius8 + 5U * key.band8 +
                            7U * key.phase_x8 + 11U * key.phase_y8 + 13U * key.rows + 17U * key.phase_b8) %
                           recent_.size()];
  if (recent.tile != nullptr && sheet_ready_ && recent.key == key) return recent.tile;
  if (auto it = tiles_.find(key); it != tiles_.end()) {
    if (!sheet_ready_ || it->second.size == 0) return nullptr;
    recent = {key, &it->second};
    return &it->second;
  }
  if (tiles_.size() + wanted_.size() < kMaxSprites) {
    wanted_.insert(key);
  } else {
    crowded_ = true;
  }
  return nullptr;
}

bool ShapeSprites::place(const Key& key) {
  const float r = static_cast<float>(key.radius8) / 8, band = static_cast<float>(key.band8) / 8;
  Tile t;
  if (key.kind == Kind::Corner || key.kind == Kind::Cap) {
    // The same reach at every phase, so the four corners of a rectangle
    // (each with its own phase) meet its edges alike.
    t.margin = margin_of(band);
    t.reach = static_cast<int>(std::ceil(static_cast<float>(t.margin) + r)) + 1;
    t.size = t.reach + 1;  // the last column and row: the straight edge
    if (key.kind == Kind::Cap) t.rows = key.rows;
  } else {
    t.margin = static_cast<int>(std::ceil(r + static_cast<float>(margin_of(band))));
    t.size = 2 * t.margin + 1;
  }
  const int rows = t.rows > 0 ? t.rows : t.size;
  if (shelf_x_ + t.size > kSheetWidth) {
    shelf_y_ += shelf_h_;
    shelf_x_ = shelf_h_ = 0;
  }
  if (shelf_y_ + rows > kSheetHeight || t.size > kSheetWidth) return false;
  if (tiles_.empty()) last_reset_ = now_seconds();  // the sheet starts
  t.x = shelf_x_;
  t.y = shelf_y_;
  shelf_x_ += t.size + 1;  // a clear texel between tiles keeps the filter off the neighbour
  shelf_h_ = std::max(shelf_h_, rows + 1);
  tiles_.emplace(key, t);
  return true;
}

void ShapeSprites::draw(ImFontAtlas* atlas, const Key& key, const Tile& t) const {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr || sheet_rect_ < 0 || sheet_rect_ >= atlas->CustomRects.Size) return;
  const ImFontAtlasCustomRect* sheet = atlas->GetCustomRectByIndex(sheet_rect_);
  auto* texels = reinterpret_cast<ImU32*>(pixels);
  const float r = static_cast<float>(key.radius8) / 8, band = static_cast<float>(key.band8) / 8;
  const float m = static_cast<float>(t.margin);
  // A cap's lower edge, from its top edge's pixel corner.
  const float bottom = static_cast<float>(t.rows) - 2 * m - static_cast<float>(key.phase_b8) / 8 -
                       static_cast<float>(key.phase_y8) / 8;
  const int rows = t.rows > 0 ? t.rows : t.size;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < t.size; ++i) {
      float d = 0;
      // The texel's centre from the edge's (or centre's) pixel corner.
      const float px = static_cast<float>(i) + 0.5f - m - static_cast<float>(key.phase_x8) / 8;
      const float py = static_cast<float>(j) + 0.5f - m - static_cast<float>(key.phase_y8) / 8;
      if (key.kind == Kind::Corner || key.kind == Kind::Cap) {
        // From the rectangle's corner inwards; the arc's centre at (r, r).
        // A cap is the rectangle's whole end: its two corners' arcs, the
        // straight side between them.
        const float qx = r - px;
        const float qy = key.kind == Kind::Corner ? r - py : std::abs(py - bottom / 2) - bottom / 2 + r;
        d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
      } else {
        d = std::hypot(px, py) - r;
      }
      const auto alpha = static_cast<ImU32>(std::lround(coverage(d, band) * 255));
      const int x = sheet->X + t.x + i, y = sheet->Y + t.y + j;
      if (x < width && y < height) texels[static_cast<std::size_t>(y) * width + x] = IM_COL32(255, 255, 255, alpha);
    }
  }
}

ImFontAtlasCustomRect* ShapeSprites::sheet_for(const ImDrawList* list) const {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (!sheet_ready_ || sheet_rect_ < 0 || sheet_rect_ >= atlas->CustomRects.Size ||
      list->_CmdHeader.TextureId != atlas->TexID)
    return nullptr;
  return atlas->GetCustomRectByIndex(sheet_rect_);
}

std::optional<FontTextureArea> ShapeSprites::sheet_area(ImFontAtlas* atlas) const {
  if (!sheet_ready_ || sheet_rect_ < 0 || sheet_rect_ >= atlas->CustomRects.Size) return std::nullopt;
  const ImFontAtlasCustomRect* sheet = atlas->GetCustomRectByIndex(sheet_rect_);
  return FontTextureArea{sheet->X, sheet->Y, kSheetWidth, kSheetHeight};
}

void ShapeSprites::reserve(ImFontAtlas* atlas) {
  sheet_rect_ = atlas->AddCustomRectRegular(kSheetWidth, kSheetHeight);
  sheet_ready_ = false;
}

void ShapeSprites::bake_all(ImFontAtlas* atlas) {
  int x = 0, y = 0;
  if (!packed_corner(atlas, sheet_rect_, x, y)) return;
  for (const Key& k : wanted_) crowded_ = !place(k) || crowded_;
  wanted_.clear();
  for (const auto& [key, tile] : tiles_) draw(atlas, key, tile);
  sheet_ready_ = true;
}

bool ShapeSprites::bake_wanted(ImFontAtlas* atlas) {
  if ((wanted_.empty() && !crowded_) || !sheet_ready_) return false;
  const double now = now_seconds();
  if (now - last_bake_ < kBakeEvery) return false;
  // A full sheet starts again, at most every two seconds: the shapes shown
  // now ask for their sprites anew (drawn as paths meanwhile), and those no
  // longer shown give up their room.
  bool changed = false;
  if (crowded_ && now - last_reset_ >= kSheetRestartEvery) {
    tiles_.clear();
    recent_.fill({});
    shelf_x_ = shelf_y_ = shelf_h_ = 0;
    crowded_ = false;
    changed = true;  // the sprites drawn before are gone
  }
  for (const Key& k : wanted_) {
    if (!place(k)) {
      // No room: it stays a path, not asked for again until the sheet starts again.
      tiles_.emplace(k, Tile{});
      crowded_ = true;
      continue;
    }
    draw(atlas, k, tiles_.at(k));
    changed = true;
  }
  wanted_.clear();
  last_bake_ = now;
  return changed;
}

namespace {

int eighths(float v) {
  return static_cast<int>(std::lround(v * 8));
}
// A band's width in eighths of a pixel; 0 for a fill.
int band8_of(float band, float ppp) {
  return band > 0 ? std::max(1, eighths(band * ppp)) : 0;
}

// A tile's place in the atlas's texture coordinates: its corner, its reach,
// and its straight column's and row's centres.
struct TileUv {
  float u0, v0, uk, vk, us, vs;
};
TileUv tile_uv(const ImFontAtlasCustomRect& sheet, int x, int y, int reach) {
  const ImVec2 texel = ImGui::GetIO().Fonts->TexUvScale;
  const float u0 = static_cast<float>(sheet.X + x) * texel.x, v0 = static_cast<float>(sheet.Y + y) * texel.y;
  const float uk = u0 + static_cast<float>(reach) * texel.x, vk = v0 + static_cast<float>(reach) * texel.y;
  return {u0, v0, uk, vk, uk + 0.5f * texel.x, vk + 0.5f * texel.y};
}

}  // namespace

bool ShapeSprites::rounded_rect(ImDrawList* list, float ppp, ImVec2 min, ImVec2 max, float rounding, float band,
                                ImU32 color) {
  const float w = max.x - min.x, h = max.y - min.y;
  if (!(w > 0 && h > 0 && ppp > 0 && std::isfinite(min.x + min.y + max.x + max.y))) return false;
  // As the toolkit's path clamps it, all four corners rounded.
  rounding = std::min({rounding, w * 0.5f - 1, h * 0.5f - 1});
  if (!(rounding >= 0.5f)) return false;
  if (!std::isfinite(rounding + band)) return false;
  const int radius8 = eighths(rounding * ppp), band8 = band8_of(band, ppp);
  if (radius8 > kMaxRadius8 || band8 > kMaxBand8) return false;
  // Each corner's tile, mirrored to it, with where its edges fall in their
  // pixels: left and top as they are, right and bottom counted backwards.
  const float x0 = min.x * ppp, x1 = max.x * ppp, y0 = min.y * ppp, y1 = max.y * ppp;
  const int left = phase8(x0), right = phase8(-x1), top = phase8(y0), bottom = phase8(-y1);
  const ImFontAtlasCustomRect* sheet = sheet_for(list);
  if (sheet != nullptr) {
    const Caps caps = cap_row(list, *sheet, ppp, {x0, x1, y0, y1, left, right, top, bottom}, radius8, band8, color);
    if (caps != Caps::TooTall) return caps == Caps::Drawn;
  }
  const Tile* tl = find({Kind::Corner, radius8, band8, left, top});
  const Tile* tr = find({Kind::Corner, radius8, band8, right, top});
  const Tile* bl = find({Kind::Corner, radius8, band8, left, bottom});
  const Tile* br = find({Kind::Corner, radius8, band8, right, bottom});
  if (tl == nullptr || tr == nullptr || bl == nullptr || br == nullptr || sheet == nullptr) return false;

  // The tiles' outer sides on whole pixels, in points.
  const float s = 1 / ppp, m = static_cast<float>(tl->margin), k = static_cast<float>(tl->reach) * s;
  const float ox0 = (pixel_start(x0, left) - m) * s, ox1 = (-pixel_start(-x1, right) + m) * s;
  const float oy0 = (pixel_start(y0, top) - m) * s, oy1 = (-pixel_start(-y1, bottom) + m) * s;
  const float xa = ox0 + k, xb = ox1 - k, ya = oy0 + k, yb = oy1 - k;
  if (xb < xa || yb < ya) return false;
  auto uv = [&](const Tile& t) { return tile_uv(*sheet, t.x, t.y, t.reach); };
  const TileUv a = uv(*tl), b = uv(*tr), c = uv(*bl), d = uv(*br);

  const bool filled = band <= 0;
  list->PrimReserve(filled ? 54 : 48, filled ? 36 : 32);
  auto quad = [&](float ax, float ay, float bx, float by, float ua, float va, float ub, float vb) {
    list->PrimRectUV({ax, ay}, {bx, by}, {ua, va}, {ub, vb}, color);
  };
  quad(ox0, oy0, xa, ya, a.u0, a.v0, a.uk, a.vk);  // corners, each tile mirrored to its corner
  quad(xb, oy0, ox1, ya, b.uk, b.v0, b.u0, b.vk);
  quad(ox0, yb, xa, oy1, c.u0, c.vk, c.uk, c.v0);
  quad(xb, yb, ox1, oy1, d.uk, d.vk, d.u0, d.v0);
  quad(xa, oy0, xb, ya, a.us, a.v0, a.us, a.vk);  // edges, a straight column or row stretched
  quad(xa, yb, xb, oy1, c.us, c.vk, c.us, c.v0);
  quad(ox0, ya, xa, yb, a.u0, a.vs, a.uk, a.vs);
  quad(xb, ya, ox1, yb, b.uk, b.vs, b.u0, b.vs);
  if (filled) {
    const ImVec2 white = list->_Data->TexUvWhitePixel;
    quad(xa, ya, xb, yb, white.x, white.y, white.x, white.y);
  }
  return true;
}

// A rounded rectangle no taller than a cap: its two ends from the cap
// tiles and the straight column between them stretched, three quads.
ShapeSprites::Caps ShapeSprites::cap_row(ImDrawList* list, const ImFontAtlasCustomRect& sheet, float ppp,
                                         const Edges& e, int radius8, int band8, ImU32 color) {
  const auto [x0, x1, y0, y1, left, right, top, bottom] = e;
  const int m = margin_of(static_cast<float>(band8) / 8);
  const float mf = static_cast<float>(m);
  const float oy0 = pixel_start(y0, top) - mf, oy1 = -pixel_start(-y1, bottom) + mf;
  const int rows = static_cast<int>(std::lround(oy1 - oy0));
  const float ox0 = pixel_start(x0, left) - mf, ox1 = -pixel_start(-x1, right) + mf;
  // Too tall, or too narrow for both ends: corners and edges.
  const float k = std::ceil(mf + static_cast<float>(radius8) / 8) + 1;
  if (rows > kMaxCapRows || ox1 - ox0 < 2 * k) return Caps::TooTall;
  const Tile* a = find({Kind::Cap, radius8, band8, left, top, rows, bottom});
  const Tile* b = find({Kind::Cap, radius8, band8, right, top, rows, bottom});
  if (a == nullptr || b == nullptr) return Caps::Waiting;
  const float s = 1 / ppp, xa = ox0 + k, xb = ox1 - k;
  const ImVec2 texel = ImGui::GetIO().Fonts->TexUvScale;
  auto u = [&](const Tile& t, float at) { return (static_cast<float>(sheet.X + t.x) + at) * texel.x; };
  const float va = static_cast<float>(sheet.Y + a->y) * texel.y, vb = static_cast<float>(sheet.Y + b->y) * texel.y;
  const float h = static_cast<float>(rows) * texel.y;
  // An outline's middle is its two bands: the rows between them are clear,
  // and a software renderer pays for every pixel a quad covers.
  int band_rows = rows;
  if (band8 > 0) {
    const float half = std::max(static_cast<float>(band8) / 8, 1.0f) / 2;
    const int upper = static_cast<int>(std::ceil(mf + static_cast<float>(top) / 8 + half - 1e-4f));
    const int lower = static_cast<int>(std::ceil(mf + static_cast<float>(bottom) / 8 + half - 1e-4f));
    if (upper + lower < rows) band_rows = std::max(upper, lower);
  }
  const bool split = band_rows < rows;
  list->PrimReserve(split ? 24 : 18, split ? 16 : 12);
  list->PrimRectUV({ox0 * s, oy0 * s}, {xa * s, oy1 * s}, {u(*a, 0), va}, {u(*a, k), va + h}, color);
  const float um = u(*a, k + 0.5f);
  if (split) {
    const float bh = static_cast<float>(band_rows), th = bh * texel.y;
    list->PrimRectUV({xa * s, oy0 * s}, {xb * s, (oy0 + bh) * s}, {um, va}, {um, va + th}, color);
    list->PrimRectUV({xa * s, (oy1 - bh) * s}, {xb * s, oy1 * s}, {um, va + h - th}, {um, va + h}, color);
  } else {
    list->PrimRectUV({xa * s, oy0 * s}, {xb * s, oy1 * s}, {um, va}, {um, va + h}, color);
  }
  list->PrimRectUV({xb * s, oy0 * s}, {ox1 * s, oy1 * s}, {u(*b, k), vb}, {u(*b, 0), vb + h}, color);
  return Caps::Drawn;
}

bool ShapeSprites::circle(ImDrawList* list, float ppp, ImVec2 center, float radius, float band, ImU32 color) {
  if (!(radius >= 0.5f && ppp > 0 && std::isfinite(center.x + center.y + radius + band))) return false;
  const float cx = center.x * ppp, cy = center.y * ppp;
  const Key key{Kind::Disc, eighths(radius * ppp), band8_of(band, ppp), phase8(cx), phase8(cy)};
  if (key.radius8 > kMaxRadius8 || key.band8 > kMaxBand8) return false;
  const Tile* t = find(key);
  if (t == nullptr) return false;
  const ImFontAtlasCustomRect* sheet = sheet_for(list);
  if (sheet == nullptr) return false;
  const float s = 1 / ppp, m = static_cast<float>(t->margin), size = static_cast<float>(t->size) * s;
  const float ox = (pixel_start(cx, key.phase_x8) - m) * s, oy = (pixel_start(cy, key.phase_y8) - m) * s;
  const TileUv uv = tile_uv(*sheet, t->x, t->y, t->size);  // the whole tile: its reach is its size
  list->PrimReserve(6, 4);
  list->PrimRectUV({ox, oy}, {ox + size, oy + size}, {uv.u0, uv.v0}, {uv.uk, uv.vk}, color);
  return true;
}

}  // namespace cw::ui
