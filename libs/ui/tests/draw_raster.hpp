// A small software rasteriser of a harness frame's draw lists, for tests
// that compare what two ways of drawing put on the screen: each triangle's
// alpha (vertex alpha interpolated × the atlas texel's alpha, sampled
// bilinearly) laid "over" what is there, at pixel centres, on a clear
// canvas.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "cw/ui/harness.hpp"

namespace cw::ui::testing {

struct AtlasAlpha {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  [[nodiscard]] float alpha(float u, float v) const {  // bilinear, clamped at the edge
    const float x = u * static_cast<float>(width) - 0.5f, y = v * static_cast<float>(height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    auto at = [&](int i, int j) {
      i = std::clamp(i, 0, width - 1);
      j = std::clamp(j, 0, height - 1);
      return static_cast<float>(pixels[(static_cast<std::size_t>(j) * width + i) * 4 + 3]) / 255;
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
  }
};

inline std::size_t triangle_count(const FrameRecord& f) {
  std::size_t n = 0;
  for (const DrawListRecord& list : f.draw_lists) n += list.indices.size() / 3;
  return n;
}

// Coverage of a `size` × `size` pixel canvas; `triangles` counts the
// frame's triangles.
inline std::vector<float> rasterise(const FrameRecord& f, const AtlasAlpha& atlas, float ppp, int size,
                                    std::size_t& triangles) {
  std::vector<float> cover(static_cast<std::size_t>(size) * size, 0);
  triangles = 0;
  for (const DrawListRecord& list : f.draw_lists) {
    for (std::size_t t = 0; t + 2 < list.indices.size(); t += 3) {
      const DrawVertex* v[3] = {&list.vertices[list.indices[t]], &list.vertices[list.indices[t + 1]],
                                &list.vertices[list.indices[t + 2]]};
      ++triangles;
      auto px = [&](const DrawVertex* q) { return Vec2{q->pos.x * ppp, q->pos.y * ppp}; };
      const Vec2 a = px(v[0]), b = px(v[1]), c = px(v[2]);
      const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
      if (std::abs(area) < 1e-6f) continue;
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
      const int x1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
      const int y1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          // Nudged off the centre, so a centre on an edge two triangles
          // share goes to one of them.
          const float sx = static_cast<float>(x) + 0.5f + 1e-4f, sy = static_cast<float>(y) + 0.5f + 1.7e-4f;
          const float w0 = ((b.x - sx) * (c.y - sy) - (c.x - sx) * (b.y - sy)) / area;
          const float w1 = ((c.x - sx) * (a.y - sy) - (a.x - sx) * (c.y - sy)) / area;
          const float w2 = 1 - w0 - w1;
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const float u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
          const float vv = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
          auto va = [](const DrawVertex* q) { return static_cast<float>(q->color >> 24) / 255; };
          const float alpha = (w0 * va(v[0]) + w1 * va(v[1]) + w2 * va(v[2])) * atlas.alpha(u, vv);
          float& dst = cover[static_cast<std::size_t>(y) * size + x];
          dst = alpha + dst * (1 - alpha);
        }
      }
    }
  }
  return cover;
}

}  // namespace cw::ui::testing
