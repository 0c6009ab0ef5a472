#include "draw_plan.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace cw::render::detail {

namespace {

// Each piece is a draw of its own, which costs the submitting thread about
// as much as the rasteriser's threads take to shade some ten thousand
// pixels: smaller cuts are not made.
constexpr std::int64_t kMinCut = 32768;
// Pieces at least this large are split at their rectangle's inner edge.
constexpr std::int64_t kMinSplit = 262144;
// Pieces one draw may be cut into.
constexpr std::size_t kMaxPieces = 24;
// Coordinates past this are left uncut: float steps there near the margin.
constexpr double kFar = 65536.0;

// A region in pixel coordinates (a pixel's centre is at its coordinates +
// 0.5), before it is snapped to whole pixels.
struct Box {
  double x0, y0, x1, y1;
};

bool usable(const Box& b) {
  for (double v : {b.x0, b.y0, b.x1, b.y1})
    if (!std::isfinite(v) || std::abs(v) > kFar) return false;
  return true;
}

Box grown(const Box& b, double by) {
  return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by};
}

Box rect_box(float x, float y, float w, float h) {
  return {double{x}, double{y}, double{x} + double{w}, double{y} + double{h}};
}

class Snap {
 public:
  Snap(std::uint32_t width, std::uint32_t height) : w_(width), h_(height) {}

  [[nodiscard]] PixelRect target() const {
    return {0, 0, static_cast<std::int32_t>(w_), static_cast<std::int32_t>(h_)};
  }
  // Every pixel whose centre may lie in `b` (a margin of more than a pixel
  // and a half); the whole target when `b` is not usable.
  [[nodiscard]] PixelRect outer(const Box& b) const {
    if (!usable(b)) return target();
    return {clamp_x(std::floor(b.x0) - 2), clamp_y(std::floor(b.y0) - 2), clamp_x(std::ceil(b.x1) + 2),
            clamp_y(std::ceil(b.y1) + 2)};
  }
  // The pixels whose centres lie a pixel and a half or more inside `b`;
  // none when `b` is not usable.
  [[nodiscard]] PixelRect inner(const Box& b) const {
    if (!usable(b)) return {};
    return {clamp_x(std::ceil(b.x0 + 1)), clamp_y(std::ceil(b.y0 + 1)), clamp_x(std::floor(b.x1 - 1)),
            clamp_y(std::floor(b.y1 - 1))};
  }

 private:
  [[nodiscard]] std::int32_t clamp_x(double v) const {
    return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(w_)));
  }
  [[nodiscard]] std::int32_t clamp_y(double v) const {
    return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(h_)));
  }
  std::uint32_t w_, h_;
};

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.empty() ? PixelRect{} : r;
}

bool contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// `a` without `b`: up to four disjoint rectangles.
void subtract(const PixelRect& a, const PixelRect& b, std::vector<PixelRect>& out) {
  const PixelRect cut = intersect(a, b);
  if (cut.empty()) {
    out.push_back(a);
    return;
  }
  auto keep = [&](PixelRect r) {
    if (!r.empty()) out.push_back(r);
  };
  keep({a.x0, a.y0, a.x1, cut.y0});
  keep({a.x0, cut.y1, a.x1, a.y1});
  keep({a.x0, cut.y0, cut.x0, cut.y1});
  keep({cut.x1, cut.y0, a.x1, cut.y1});
}

std::vector<PixelRect> subtract_all(const std::vector<PixelRect>& pieces, const PixelRect& b) {
  std::vector<PixelRect> out;
  for (const PixelRect& piece : pieces) subtract(piece, b, out);
  return out;
}

bool finite(const Vec4f& v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

// What one draw can change, as the shader computes it.
struct Reach {
  ShaderVariant variant;
  PixelRect bounds;             // outside: the target is left as it is
  PixelRect inside;             // coverage is exactly 1
  PixelRect opaque;             // alpha exactly 1: the draw replaces the target
  std::vector<PixelRect> near;  // mode 6: where a hole changes the draw, disjoint
  std::vector<PixelRect> idle;  // the draw's fragment is 0 there: the target is left as it is
  // When not empty: disjoint rows of `bounds` that hold every pixel the
  // draw changes (the corners of a large radius left out).
  std::vector<PixelRect> bands;
};

// The quad the vertex stage draws, as a box.
Box quad_box(const Params& p) {
  Box b = rect_box(p.dst[0], p.dst[1], p.dst[2], p.dst[3]);
  if (p.mode == 3) {
    const double pad = double{p.blur} * 3 +
                       std::max(std::abs(double{p.grad_start[0]}), std::abs(double{p.grad_start[1]})) + 1;
    b = grown(b, pad);
  }
  if (!usable(b)) return b;  // std::min and std::max would drop a NaN
  Box q{std::min(b.x0, b.x1), std::min(b.y0, b.y1), std::max(b.x0, b.x1), std::max(b.y0, b.y1)};
  if (p.mode == 4 && p.rotation != 0.0f) {
    const double c = std::cos(double{p.rotation}), s = std::sin(double{p.rotation});
    Box r{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (double x : {q.x0, q.x1})
      for (double y : {q.y0, q.y1}) {
        const double dx = x - p.pivot[0], dy = y - p.pivot[1];
        const double wx = p.pivot[0] + c * dx - s * dy, wy = p.pivot[1] + s * dx + c * dy;
        r = {std::min(r.x0, wx), std::min(r.y0, wy), std::max(r.x1, wx), std::max(r.y1, wy)};
      }
    q = r;
  }
  return q;
}

bool all_finite(const Params& p) {
  const float singles[] = {p.radius, p.blur, p.alpha, p.rotation};
  if (!std::all_of(std::begin(singles), std::end(singles), [](float f) { return std::isfinite(f); }))
    return false;
  for (const Vec4f& v : {p.dst, p.uv, p.color, p.extra, p.grade_lift, p.grade_gamma, p.grade_gain,
                         p.grade_offset, p.grade_a, p.grade_b, p.grade_c, p.grade_d})
    if (!finite(v)) return false;
  for (const Vec2f& v : {p.out_size, p.pivot, p.grad_start, p.grad_end})
    if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return false;
  return std::all_of(p.stops.begin(), p.stops.end(), finite);
}

// A graded camera shades a pixel at about four times the cost of a plain
// picture, so smaller cuts pay off for it.
std::int64_t pixel_weight(const ShaderVariant& v) {
  return (v.features & feature::grade) != 0 ? 4 : 1;
}

// Past a rounded corner's arc, half a pixel or more, the coverage is
// exactly 0 and so is the fragment of every mode with one. Each corner of
// a large radius is left out in two steps: the draw is cut into five rows,
// the top and bottom two narrowed. Steps at a sixth and five twelfths of
// the radius leave out the most for five rows.
std::vector<PixelRect> corner_bands(const Params& p, const PixelRect& bounds, std::int64_t weight) {
  const double x0 = p.dst[0], y0 = p.dst[1], x1 = x0 + double{p.dst[2]}, y1 = y0 + double{p.dst[3]};
  const double rr = std::min({double{p.radius}, p.dst[2] / 2.0, p.dst[3] / 2.0});
  if (!usable(Box{x0, y0, x1, y1}) || !(rr > 0)) return {};
  auto clamp_x = [&](double v) {
    return static_cast<std::int32_t>(std::clamp<double>(v, bounds.x0, bounds.x1));
  };
  auto clamp_y = [&](double v) {
    return static_cast<std::int32_t>(std::clamp<double>(v, bounds.y0, bounds.y1));
  };
  struct Step {
    std::int32_t top, bottom;  // rows above `top` and from `bottom` on...
    std::int32_t left, right;  // ...are left out left of `left` and from `right` on
  };
  auto step = [&](double depth) {
    // Pixel centres a pixel and a half clear of the corner box whose inner
    // corner lies on the arc grown by half a pixel.
    const double cut = rr - std::sqrt((rr + 0.5) * (rr + 0.5) - (rr - depth) * (rr - depth));
    return Step{clamp_y(std::floor(y0 + depth - 1)), clamp_y(std::ceil(y1 - depth + 1)),
                clamp_x(std::floor(x0 + cut - 1)), clamp_x(std::ceil(x1 - cut + 1))};
  };
  const Step outer = step(rr / 6), inner = step(rr * 5 / 12);
  std::vector<PixelRect> bands{{outer.left, bounds.y0, outer.right, outer.top},
                               {inner.left, outer.top, inner.right, inner.top},
                               {bounds.x0, inner.top, bounds.x1, inner.bottom},
                               {inner.left, inner.bottom, inner.right, outer.bottom},
                               {outer.left, outer.bottom, outer.right, bounds.y1}};
  std::erase_if(bands, [](const PixelRect& b) { return b.empty(); });
  std::int64_t kept = 0;
  for (const PixelRect& b : bands) kept += b.area();
  if ((bounds.area() - kept) * weight < kMinCut) return {};
  return bands;
}

Reach reach_of(const Params& p, const Snap& snap) {
  Reach r;
  r.variant = variant_of(p);
  const std::uint32_t mode = r.variant.mode;
  r.bounds = snap.outer(quad_box(p));
  const bool sane_rect =
      finite(p.dst) && p.dst[2] >= 0 && p.dst[3] >= 0 && std::isfinite(p.radius) && p.radius >= 0;
  if (mode == 3 && sane_rect && std::isfinite(p.blur) && p.blur > 0 && std::isfinite(p.grad_start[0]) &&
      std::isfinite(p.grad_start[1])) {
    // k is 0 where the offset body is `blur` or more away; a directional
    // shadow's fade is 0 `extra.x` or more away from the caster.
    const Box body = rect_box(p.dst[0] + p.grad_start[0], p.dst[1] + p.grad_start[1], p.dst[2], p.dst[3]);
    r.bounds = intersect(r.bounds, snap.outer(grown(body, p.blur)));
    if ((r.variant.features & feature::directional) != 0 && std::isfinite(p.extra[0]))
      r.bounds = intersect(r.bounds,
                           snap.outer(grown(rect_box(p.dst[0], p.dst[1], p.dst[2], p.dst[3]), p.extra[0])));
  }
  const bool has_coverage = mode == 0 || mode == 1 || mode == 5 || mode == 6 || mode == 8;
  if (has_coverage && sane_rect && p.dst[2] > 0 && p.dst[3] > 0) {
    // Coverage is exactly 1 inside the rectangle shrunk by
    // rr (1 − 1/√2) + 0.5: there the distance is at most −0.5 even at the
    // corners' arcs.
    const double rr = std::min({double{p.radius}, p.dst[2] / 2.0, p.dst[3] / 2.0});
    const double d = rr * (1 - std::sqrt(0.5)) + 0.5;
    r.inside = intersect(r.bounds, snap.inner(grown(rect_box(p.dst[0], p.dst[1], p.dst[2], p.dst[3]), -d)));
    if (mode != 6 && all_finite(p)) r.bands = corner_bands(p, r.bounds, pixel_weight(r.variant));
  }
  const bool alpha_one = p.alpha == 1.0f;
  if ((mode == 0 && p.alpha * p.color[3] == 1.0f) || ((mode == 1 || mode == 5) && alpha_one))
    r.opaque = r.inside;
  else if (mode == 2 && alpha_one)
    r.opaque = intersect(r.bounds, snap.inner(quad_box(p)));

  if (mode == 6 && r.variant.count > 0) {
    bool sane = true;
    for (std::uint32_t i = 0; i < r.variant.count; ++i) {
      const Vec4f& h = p.stops[i];
      sane = sane && finite(h) && h[2] >= 0 && h[3] >= 0;
    }
    if (!sane) {
      r.near.push_back(r.bounds);  // every pixel looks at every hole
      return r;
    }
    // Half a pixel or more inside a hole its `inside` is exactly 1, so the
    // fragment is 0 whatever the other holes give: large insides are not
    // drawn.
    if (sane_rect && finite(p.color) && std::isfinite(p.alpha))
      for (std::uint32_t i = 0; i < r.variant.count; ++i) {
        const Vec4f& h = p.stops[i];
        const PixelRect in = intersect(r.bounds, snap.inner(rect_box(h[0], h[1], h[2], h[3])));
        if (in.area() >= kMinCut) r.idle.push_back(in);
      }
    // Half a pixel or more outside a hole its `inside` is exactly 0 and
    // leaves the draw as it is.
    for (std::uint32_t i = 0; i < r.variant.count; ++i) {
      const Vec4f& h = p.stops[i];
      std::vector<PixelRect> parts{
          intersect(r.bounds, snap.outer(grown(rect_box(h[0], h[1], h[2], h[3]), 0.5)))};
      for (const PixelRect& earlier : r.near) parts = subtract_all(parts, earlier);
      for (const PixelRect& part : parts)
        if (!part.empty()) r.near.push_back(part);
    }
    // Holes off the draw change none of its pixels.
    if (r.near.empty()) r.variant.count = 0;
  }
  return r;
}

// `area` without what later draws replace, largest first, in pieces.
std::vector<PixelRect> cut_away(const PixelRect& area, std::vector<PixelRect> hidden) {
  for (PixelRect& h : hidden) h = intersect(h, area);
  std::erase_if(hidden, [](const PixelRect& h) { return h.area() < kMinCut; });
  std::stable_sort(hidden.begin(), hidden.end(),
                   [](const PixelRect& a, const PixelRect& b) { return a.area() > b.area(); });
  std::vector<PixelRect> pieces{area};
  for (const PixelRect& h : hidden) {
    // Counted against what is left: an earlier cut may have taken most.
    std::int64_t gain = 0;
    for (const PixelRect& piece : pieces) gain += intersect(piece, h).area();
    if (gain < kMinCut) continue;
    std::vector<PixelRect> cut = subtract_all(pieces, h);
    if (cut.size() > kMaxPieces) break;
    pieces = std::move(cut);
  }
  return pieces;
}

}  // namespace

std::vector<PlannedDraw> plan_draws(std::span<const QuadDraw> draws, std::uint32_t width,
                                    std::uint32_t height) {
  const Snap snap(std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
  std::vector<Reach> reach;
  reach.reserve(draws.size());
  for (const QuadDraw& d : draws) reach.push_back(reach_of(d.params, snap));

  std::vector<PlannedDraw> out;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const Reach& r = reach[i];
    if (r.bounds.empty()) continue;
    std::vector<PixelRect> hidden;
    for (std::size_t j = i + 1; j < draws.size(); ++j) hidden.push_back(reach[j].opaque);
    const std::vector<PixelRect> pieces = cut_away(r.bounds, std::move(hidden));

    const auto index = static_cast<std::uint32_t>(i);
    auto emit_one = [&](const PixelRect& piece, ShaderVariant variant) {
      // A piece that the rounded rectangle covers whole skips its edge.
      if (contains(r.inside, piece)) variant.features |= feature::inside;
      // Over the cleared target, and where the fragment's alpha is 1,
      // blending gives the fragment itself.
      const bool blend = i != 0 && !contains(r.opaque, piece);
      out.push_back({index, piece, variant, blend});
    };
    // A large piece reaching over the rectangle's edge is drawn as its part
    // that the rectangle covers whole and the strips around it.
    auto emit = [&](const PixelRect& piece, ShaderVariant variant) {
      const PixelRect in = intersect(piece, r.inside);
      if (in.area() < kMinSplit || in == piece) {
        emit_one(piece, variant);
        return;
      }
      emit_one(in, variant);
      std::vector<PixelRect> rim;
      subtract(piece, in, rim);
      for (const PixelRect& strip : rim) emit_one(strip, variant);
    };
    if (!r.bands.empty()) {
      for (const PixelRect& piece : pieces)
        for (const PixelRect& band : r.bands)
          if (const PixelRect part = intersect(piece, band); !part.empty()) emit(part, r.variant);
      continue;
    }
    if (r.near.empty()) {
      for (const PixelRect& piece : pieces) emit(piece, r.variant);
      continue;
    }
    // Near a hole every hole is looked at; away from all of them none is.
    ShaderVariant none = r.variant;
    none.count = 0;
    std::vector<PixelRect> far = pieces;
    for (const PixelRect& n : r.near) far = subtract_all(far, n);
    for (const PixelRect& piece : far) emit(piece, none);
    for (const PixelRect& n : r.near)
      for (const PixelRect& piece : pieces)
        if (const PixelRect close = intersect(piece, n); !close.empty()) {
          // Of a hole's surroundings, only the rim around its inside is drawn.
          std::vector<PixelRect> rim{close};
          for (const PixelRect& idle : r.idle) rim = subtract_all(rim, idle);
          for (const PixelRect& part : rim) emit(part, r.variant);
        }
  }
  return out;
}

std::vector<PixelRect> uncovered(std::span<const QuadDraw> draws, std::size_t from, std::uint32_t width,
                                 std::uint32_t height) {
  const Snap snap(std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
  std::vector<PixelRect> hidden;
  for (std::size_t j = from; j < draws.size(); ++j) hidden.push_back(reach_of(draws[j].params, snap).opaque);
  return cut_away(snap.target(), std::move(hidden));
}

std::vector<PlannedDraw> whole_draws(std::span<const QuadDraw> draws, std::uint32_t width,
                                     std::uint32_t height) {
  const Snap snap(std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
  std::vector<PlannedDraw> out;
  for (std::size_t i = 0; i < draws.size(); ++i)
    out.push_back({static_cast<std::uint32_t>(i), snap.target(), variant_of(draws[i].params), true});
  return out;
}

}  // namespace cw::render::detail
