// The uniform record of one composite draw, laid out as the shader's std140
// block "Params": 384 bytes, every number 32 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cw::render {

using Vec2f = std::array<float, 2>;
using Vec4f = std::array<float, 4>;

// Drawing modes of the composite shader; any other value draws as Texture.
enum class DrawMode : std::uint32_t {
  Solid = 0,
  Texture = 1,
  Gradient = 2,
  Shadow = 3,
  Sprite = 4,
  BlurMask = 5,
  Highlight = 6,
  Click = 7,
  Premultiplied = 8,
};

struct alignas(16) Params {
  Vec2f out_size{0.0f, 0.0f};
  Vec2f pivot{0.0f, 0.0f};
  Vec4f dst{0.0f, 0.0f, 0.0f, 0.0f};
  Vec4f uv{0.0f, 0.0f, 1.0f, 1.0f};
  float radius = 0.0f;
  std::uint32_t mode = 0;
  float blur = 0.0f;
  float alpha = 1.0f;
  Vec4f color{0.0f, 0.0f, 0.0f, 1.0f};
  Vec2f grad_start{0.0f, 0.0f};
  Vec2f grad_end{1.0f, 1.0f};
  float rotation = 0.0f;
  std::uint32_t mirror = 0;
  std::uint32_t stop_count = 0;
  std::uint32_t grade = 0;
  Vec4f extra{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<Vec4f, 8> stops{};
  Vec4f grade_lift{0.0f, 0.0f, 0.0f, 0.0f};
  Vec4f grade_gamma{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4f grade_gain{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4f grade_offset{0.0f, 0.0f, 0.0f, 0.0f};
  Vec4f grade_a{0.0f, 0.0f, 1.0f, 0.435f};  // temperature, tint, contrast, pivot
  Vec4f grade_b{0.0f, 0.0f, 0.0f, 1.0f};    // shadows, highlights, colour boost, saturation
  Vec4f grade_c{0.0f, 0.0f, 0.0f, 0.0f};    // hue (turns), table mix, grain, sharpen
  Vec4f grade_d{2.0f, 0.0f, 0.0f, 0.0f};    // table edge, texel width, texel height, grain seed

  friend bool operator==(const Params&, const Params&) = default;
};

static_assert(sizeof(Params) == 384);
static_assert(offsetof(Params, radius) == 48 && offsetof(Params, color) == 64);
static_assert(offsetof(Params, rotation) == 96 && offsetof(Params, extra) == 112);
static_assert(offsetof(Params, stops) == 128 && offsetof(Params, grade_lift) == 256);
static_assert(offsetof(Params, grade_d) == 368);

// The offset of every field by its name in the shader (tests compare them
// with what GL reports).
struct ParamsField {
  const char* name;
  std::size_t offset;
};
inline constexpr std::array<ParamsField, 25> params_fields{{
    {"out_size", offsetof(Params, out_size)},
    {"pivot", offsetof(Params, pivot)},
    {"dst", offsetof(Params, dst)},
    {"uv", offsetof(Params, uv)},
    {"radius", offsetof(Params, radius)},
    {"mode", offsetof(Params, mode)},
    {"blur", offsetof(Params, blur)},
    {"alpha", offsetof(Params, alpha)},
    {"color", offsetof(Params, color)},
    {"grad_start", offsetof(Params, grad_start)},
    {"grad_end", offsetof(Params, grad_end)},
    {"rotation", offsetof(Params, rotation)},
    {"mirror", offsetof(Params, mirror)},
    {"stop_count", offsetof(Params, stop_count)},
    {"grade", offsetof(Params, grade)},
    {"extra", offsetof(Params, extra)},
    {"stops[0]", offsetof(Params, stops)},
    {"grade_lift", offsetof(Params, grade_lift)},
    {"grade_gamma", offsetof(Params, grade_gamma)},
    {"grade_gain", offsetof(Params, grade_gain)},
    {"grade_offset", offsetof(Params, grade_offset)},
    {"grade_a", offsetof(Params, grade_a)},
    {"grade_b", offsetof(Params, grade_b)},
    {"grade_c", offsetof(Params, grade_c)},
    {"grade_d", offsetof(Params, grade_d)},
}};

}  // namespace cw::render
