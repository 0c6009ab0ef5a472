// Where each draw of a list is drawn, and with which shader variant.
//
// A software rasteriser pays for every fragment, so each quad is drawn only
// over the pixels where it can change the target, in scissored pieces:
// - a shadow's quad is padded for its feather, but past `blur` from its
//   offset body (and past a directional shadow's fade) its alpha is 0;
// - a later draw that covers whole pixels with alpha 1 replaces what lies
//   under it, so earlier draws skip that rectangle;
// - a highlight leaves the insides of its holes as they are, and a rounded
//   rectangle the pixels past its corners' arcs, so they skip those too
//   where enough is left out.
// Away from its holes a highlight is drawn by the variant that looks at
// none, and a piece that its rounded rectangle covers whole by the one
// that skips the edge. Each piece gives the pixels the whole quad would: the regions are
// kept a pixel and a half clear of every edge they depend on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cw/render/gpu/compositor.hpp"
#include "shader.hpp"

namespace cw::render::detail {

// Pixels [x0, x1) × [y0, y1) of the target, row 0 on top.
struct PixelRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
  [[nodiscard]] std::int64_t area() const {
    return empty() ? 0 : std::int64_t{x1 - x0} * std::int64_t{y1 - y0};
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PlannedDraw {
  std::uint32_t draw = 0;  // index into the list
  PixelRect scissor;
  ShaderVariant variant;
  bool blend = true;  // false over the cleared target, where blending changes nothing
};

// The pieces of `draws` on a target of width × height that
// starts cleared, in drawing order. Pieces of one draw never overlap.
std::vector<PlannedDraw> plan_draws(std::span<const QuadDraw> draws, std::uint32_t width,
                                    std::uint32_t height);

// The target without the rectangles that draws from `from` on replace
// (drawn with alpha 1 over whole pixels), in pieces.
std::vector<PixelRect> uncovered(std::span<const QuadDraw> draws, std::size_t from, std::uint32_t width,
                                 std::uint32_t height);

// Each draw whole, blended, with its own variant: what the plan must equal.
std::vector<PlannedDraw> whole_draws(std::span<const QuadDraw> draws, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace cw::render::detail
