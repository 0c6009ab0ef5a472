// The composite shader's GLSL sources.
//
// The fragment stage is one text compiled in variants, each with the mode
// and what else the draw's Params decide (how many stops or holes, which
// grade steps run, blur, a directional shadow) fixed, so that a software
// rasteriser, which runs both sides of a branch and cannot unroll a loop of
// unknown length, pays only for the work of the draw at hand. A variant
// draws what the one program would for every Params it is chosen for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cw/render/gpu/params.hpp"

namespace cw::render::detail {

extern const char* const composite_vertex_source;

namespace feature {
inline constexpr std::uint32_t grade = 1u << 0;    // mode 1: the camera grade runs
inline constexpr std::uint32_t sharpen = 1u << 1;  // grade steps that run only when asked
inline constexpr std::uint32_t gamma = 1u << 2;
inline constexpr std::uint32_t hue = 1u << 3;
inline constexpr std::uint32_t table = 1u << 4;
inline constexpr std::uint32_t grain = 1u << 5;
inline constexpr std::uint32_t blur = 1u << 6;         // mode 8: blurred
inline constexpr std::uint32_t directional = 1u << 7;  // mode 3: fades with the distance
// Drawn only over pixels that the rounded rectangle covers whole
// (coverage exactly 1), so its edge is not computed.
inline constexpr std::uint32_t inside = 1u << 8;
}  // namespace feature

struct ShaderVariant {
  std::uint32_t mode = 1;   // 0..8
  std::uint32_t count = 0;  // modes 2 and 6: stops or holes looked at, 0..8
  std::uint32_t features = 0;

  [[nodiscard]] std::uint32_t key() const { return mode | count << 4 | features << 8; }
  friend bool operator==(const ShaderVariant&, const ShaderVariant&) = default;
};

std::string composite_fragment_source(ShaderVariant variant);
// The variant that draws `params` everywhere: modes 0..8 (past 8 as 1).
ShaderVariant variant_of(const Params& params);

}  // namespace cw::render::detail
