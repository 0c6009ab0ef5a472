// The conversions between the facade's values and Dear ImGui's, and the
// toolkit's headers: only the facade's sources include this.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>

#include "cw/ui/color.hpp"
#include "cw/ui/geometry.hpp"

static_assert(sizeof(cw::ui::Vec2) == sizeof(ImVec2));

namespace cw::ui {

// The toolkit's 32-bit id of one of our 64-bit ids.
inline ImGuiID imgui_id(std::uint64_t id) {
  auto v = static_cast<ImGuiID>(id ^ (id >> 32));
  return v == 0 ? 1 : v;
}

inline ImVec2 im(Vec2 v) {
  return {v.x, v.y};
}

// The one conversion from our premultiplied colours to the toolkit's straight ones.
inline ImU32 im_color(Color c) {
  Color s = unmultiplied(c);
  return IM_COL32(s.r, s.g, s.b, s.a);
}
inline ImVec4 im_color4(Color c) {
  Color s = unmultiplied(c);
  return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

inline Color faded(Color c, float alpha) {
  auto m = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * alpha)); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

}  // namespace cw::ui
