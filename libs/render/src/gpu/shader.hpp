// The composite shader's GLSL sources.
//
// The fragment stage is one text compiled in variants, each with the mode
// (and, for modes 1 and 8, whether the grade or the blur can run) fixed, so
// that a software rasteriser, which runs both sides of a branch, does not
// pay for the code of every mode on every pixel. Each variant still reads
// the same Params and draws exactly what the one program would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cw/render/gpu/params.hpp"

namespace cw::render::detail {

extern const char* const composite_vertex_source;

struct ShaderVariant {
  std::uint32_t mode = 1;  // 0..8
  bool grade = false;      // mode 1: the camera grade may run
  bool blur = false;       // mode 8: the blur may run
};

inline constexpr std::size_t shader_variant_count = 11;

std::string composite_fragment_source(ShaderVariant variant);
// The variant that draws `params`: modes 0..8 (past 8 as 1), 9 for a graded
// mode 1, 10 for a blurred mode 8.
std::size_t variant_index(const Params& params);
ShaderVariant variant_at(std::size_t index);

}  // namespace cw::render::detail
