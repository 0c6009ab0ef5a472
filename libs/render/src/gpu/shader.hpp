// The composite shader's GLSL sources.
#pragma once

namespace cw::render::detail {

extern const char* const composite_vertex_source;
extern const char* const composite_fragment_source;

}  // namespace cw::render::detail
