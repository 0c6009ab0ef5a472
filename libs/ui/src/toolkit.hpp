// The conversions between the facade's values and Dear ImGui's, and the
// toolkit's headers: only the facade's sources include this.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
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

// A steady clock's seconds, for the atlas sheets' pacing.
inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// A full sheet of the atlas (shapes, text rows, icons) starts again no
// sooner than this many seconds after it started.
inline constexpr double kSheetRestartEvery = 2;
// Frames after which something asked for but never put on a sheet is forgotten.
inline constexpr std::uint64_t kSheetForgetAfter = 600;

// A pixel coordinate's place inside its pixel, eighths (0 … 7).
inline int phase8(float v) {
  return static_cast<int>(std::lround((v - std::floor(v)) * 8)) % 8;
}
// The start of the pixel in which `v` (pixels) falls at `phase8`.
inline float pixel_start(float v, int phase8) {
  return std::round(v - static_cast<float>(phase8) / 8);
}

// The corner of a rectangle reserved on the font atlas, once the atlas
// is built and the rectangle found room on it.
inline bool packed_corner(const ImFontAtlas* atlas, int rect, int& x, int& y) {
  if (rect < 0 || rect >= atlas->CustomRects.Size || !atlas->IsBuilt()) return false;
  const ImFontAtlasCustomRect& r = atlas->CustomRects[rect];
  if (!r.IsPacked()) return false;
  x = r.X;
  y = r.Y;
  return true;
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
