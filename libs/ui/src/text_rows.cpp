#include "text_rows.hpp"

#include <algorithm>
#include <cmath>

namespace cw::ui {

namespace {

bool whole(float v) {
  return std::abs(v - std::round(v)) < 1e-3f;
}

// The toolkit puts a text's start on a whole unit by truncation.
float truncated(float v) {
  return static_cast<float>(static_cast<int>(v));
}

}  // namespace

void TextRows::reserve(ImFontAtlas* atlas) {
  sheet_.reserve(atlas);
}

void TextRows::built(ImFontAtlas* atlas) {
  rows_.clear();
  sheet_.built(atlas);
}

bool TextRows::begin_frame(std::uint64_t frame) {
  frame_ = frame;
  // Emptied only between frames: the last frame's quads are drawn by now.
  const bool restarted = sheet_.restart_if_due();
  if (restarted) rows_.clear();
  forget_unbaked(rows_, frame);
  return restarted;
}

bool TextRows::draw(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 color,
                    std::string_view text) {
  if (!sheet_.ready() || font == nullptr || text.empty() || (color & IM_COL32_A_MASK) == 0) return false;
  ImFontAtlas* atlas = font->ContainerAtlas;
  if (atlas == nullptr || list->_CmdHeader.TextureId != atlas->TexID) return false;
  key_.assign(reinterpret_cast<const char*>(&font), sizeof font);
  key_.append(reinterpret_cast<const char*>(&size), sizeof size);
  key_.append(text);
  auto [it, fresh] = rows_.try_emplace(key_);
  Row& row = it->second;
  if (fresh) {
    row.seen = frame_;
    if (!sheet_.crowded()) ++changes_->pending;
    return false;
  }
  if (row.refused) return false;
  const bool seen_this_frame = row.seen == frame_;
  row.seen = frame_;
  // Twice in one frame is not yet a row that stays; a full sheet takes
  // nothing until it starts again.
  if (!row.baked && seen_this_frame && !sheet_.crowded()) {
    ++changes_->pending;
    return false;
  }
  if (!row.baked && (seen_this_frame || sheet_.crowded() || !bake(atlas, font, size, text, row))) return false;
  if (row.w <= 0) return true;  // only spaces: nothing to draw
  const ImVec2 a{truncated(pos.x) + row.ox, truncated(pos.y) + row.oy};
  const ImVec2 b{a.x + row.w, a.y + row.h};
  const ImVec4& clip = list->_CmdHeader.ClipRect;
  if (b.x <= clip.x || b.y <= clip.y || a.x >= clip.z || a.y >= clip.w) return true;
  list->PrimReserve(6, 4);
  list->PrimRectUV(a, b, row.uv0, row.uv1, color);
  return true;
}

// Lays the row out as the toolkit would at the origin, then copies each
// glyph's texels into the row's bitmap. Glyphs overlap rarely; where they
// do, their coverages combine as two quads laid over each other would.
bool TextRows::bake(ImFontAtlas* atlas, ImFont* font, float size, std::string_view text, Row& row) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr) return false;

  ImDrawList layout(ImGui::GetDrawListSharedData());
  layout._ResetForNewFrame();
  layout.PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f));
  layout.PushTextureID(atlas->TexID);
  // Black, so that a glyph drawn untinted (a coloured one) shows as white.
  const ImU32 ink = IM_COL32(0, 0, 0, 255);
  layout.AddText(font, size, ImVec2(0, 0), ink, text.data(), text.data() + text.size());
  const ImVector<ImDrawVert>& v = layout.VtxBuffer;
  if (v.Size % 4 != 0) {
    row.refused = true;
    return false;
  }
  // The glyphs' quads: corners, and their texels' corners in the atlas.
  struct Quad {
    int x0, y0, x1, y1, tx, ty;
  };
  std::vector<Quad> quads;
  quads.reserve(static_cast<std::size_t>(v.Size / 4));
  int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  for (int i = 0; i < v.Size; i += 4) {
    const ImDrawVert& p = v[i];
    const ImDrawVert& q = v[i + 2];
    const float tx0 = p.uv.x * static_cast<float>(width), ty0 = p.uv.y * static_cast<float>(height);
    const float tx1 = q.uv.x * static_cast<float>(width), ty1 = q.uv.y * static_cast<float>(height);
    const bool exact = p.col == ink && q.col == ink && whole(p.pos.x) && whole(p.pos.y) && whole(q.pos.x) &&
                       whole(q.pos.y) && whole(tx0) && whole(ty0) &&
                       std::abs((q.pos.x - p.pos.x) - (tx1 - tx0)) < 1e-3f &&
                       std::abs((q.pos.y - p.pos.y) - (ty1 - ty0)) < 1e-3f;
    if (!exact) {
      row.refused = true;
      return false;
    }
    const Quad g{static_cast<int>(std::lround(p.pos.x)), static_cast<int>(std::lround(p.pos.y)),
                 static_cast<int>(std::lround(q.pos.x)), static_cast<int>(std::lround(q.pos.y)),
                 static_cast<int>(std::lround(tx0)),     static_cast<int>(std::lround(ty0))};
    if (quads.empty()) {
      bx0 = g.x0, by0 = g.y0, bx1 = g.x1, by1 = g.y1;
    } else {
      bx0 = std::min(bx0, g.x0), by0 = std::min(by0, g.y0), bx1 = std::max(bx1, g.x1),
      by1 = std::max(by1, g.y1);
    }
    quads.push_back(g);
  }
  row.baked = true;
  if (quads.empty()) {
    row.w = row.h = 0;
    return true;
  }
  const int w = bx1 - bx0, h = by1 - by0;
  if (w + 1 >= kSheetWidth || h + 1 >= kSheetHeight) {
    row.baked = false;
    row.refused = true;
    return false;
  }
  int ax = 0, ay = 0;
  if (!sheet_.place(w, h, ax, ay)) {
    row.baked = false;
    return false;
  }
  // The bitmap and the clear texel to its right and below it: white, as
  // the atlas's own texels, so that filtering never darkens an edge.
  auto* texels = reinterpret_cast<ImU32*>(pixels);
  for (int j = 0; j <= h; ++j)
    std::fill_n(texels + static_cast<std::size_t>(ay + j) * width + ax, w + 1, IM_COL32(255, 255, 255, 0));
  for (const Quad& g : quads) {
    for (int j = 0; j < g.y1 - g.y0; ++j) {
      const ImU32* src = texels + static_cast<std::size_t>(g.ty + j) * width + g.tx;
      ImU32* dst = texels + static_cast<std::size_t>(ay + g.y0 - by0 + j) * width + ax + (g.x0 - bx0);
      for (int i = 0; i < g.x1 - g.x0; ++i) {
        const ImU32 a = src[i] >> IM_COL32_A_SHIFT;
        if (a == 0) continue;
        const ImU32 d = dst[i] >> IM_COL32_A_SHIFT;
        const ImU32 both = 255 - ((255 - a) * (255 - d) + 127) / 255;
        dst[i] = IM_COL32(255, 255, 255, both);
      }
    }
  }
  changes_->note({ax, ay, w + 1, h + 1});
  row.ox = static_cast<float>(bx0);
  row.oy = static_cast<float>(by0);
  row.w = static_cast<float>(w);
  row.h = static_cast<float>(h);
  row.uv0 = ImVec2(static_cast<float>(ax) / static_cast<float>(width),
                   static_cast<float>(ay) / static_cast<float>(height));
  row.uv1 = ImVec2(static_cast<float>(ax + w) / static_cast<float>(width),
                   static_cast<float>(ay + h) / static_cast<float>(height));
  return true;
}

}  // namespace cw::ui
