// Row loops of the text renderers written on GCC vector types, four pixels
// a step. Each lane does exactly the arithmetic of the scalar rules
// (round_to_byte, blend_over), in the same order, so results are the same
// bytes; the scalar rules finish each row's tail.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "cw/render/text/text.hpp"

namespace cw::render::detail {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

static_assert(std::endian::native == std::endian::little, "pixels are packed as little-endian words");

inline F4 load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline F4 splat(float v) {
  return F4{} + v;
}

// (lo < v ? v : lo) and (hi < v ? hi : v): std::clamp's two tests, a value
// that is not a number passing both. SSE's max and min are these exactly.
inline F4 at_least(F4 v, float lo) {
#if defined(__SSE__)
  return _mm_max_ps(splat(lo), v);
#else
  return v < lo ? splat(lo) : v;
#endif
}
inline F4 at_most(F4 v, float hi) {
#if defined(__SSE__)
  return _mm_min_ps(splat(hi), v);
#else
  return hi < v ? splat(hi) : v;
#endif
}

// round_to_byte on every lane. Once clamped to 0..255, v + 0.5 truncated is
// v rounded half away from zero except just below 0.5, where the sum can
// round up to 1 (0.49999997 + 0.5 is 1 in float): under 0.5 gives 0.
inline I4 round_to_bytes(F4 v) {
  v = at_most(at_least(v, 0.0f), 255.0f);
  const I4 i = __builtin_convertvector(v + 0.5f, I4);
  return v < 0.5f ? I4{} : i;
}

// std::min(v, hi) on every lane.
inline F4 min_of(F4 v, float hi) {
  return at_most(v, hi);
}

// Four RGBA pixels as channel planes and back.
struct Pixels4 {
  F4 c[4];
};
inline Pixels4 load_pixels(const std::uint8_t* p) {
  I4 w;
  std::memcpy(&w, p, sizeof w);
  Pixels4 out;
  for (int ch = 0; ch < 4; ++ch) out.c[ch] = __builtin_convertvector((w >> (8 * ch)) & 0xFF, F4);
  return out;
}
inline void store_pixels(std::uint8_t* p, const I4 (&c)[4]) {
  const I4 word = c[0] | (c[1] << 8) | (c[2] << 16) | (c[3] << 24);
  std::memcpy(p, &word, sizeof word);
}

inline bool any_lane(I4 m) {
  std::uint64_t w[2];
  std::memcpy(w, &m, sizeof w);
  return (w[0] | w[1]) != 0;
}

inline I4 to_ints(F4 v) {
  return __builtin_convertvector(v, I4);
}

// blend_over of one colour along a row at alpha coverage × scale × the
// colour's alpha (the renderers' order of the three factors).
[[gnu::noinline]] inline void blend_row(std::uint8_t* p, const float* coverage, std::uint32_t n, const Color& c, float scale) {
  std::uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const F4 a = load4(coverage + k) * scale * c.a;
    const I4 on = a > 0.0f;
    if (!any_lane(on)) continue;
    const Pixels4 px = load_pixels(p + 4 * k);
    const F4 keep = 1.0f - a;
    const I4 out[4] = {on ? round_to_bytes(c.r * a * 255.0f + keep * px.c[0]) : to_ints(px.c[0]),
                       on ? round_to_bytes(c.g * a * 255.0f + keep * px.c[1]) : to_ints(px.c[1]),
                       on ? round_to_bytes(c.b * a * 255.0f + keep * px.c[2]) : to_ints(px.c[2]),
                       on ? round_to_bytes(a * 255.0f + keep * px.c[3]) : to_ints(px.c[3])};
    store_pixels(p + 4 * k, out);
  }
  for (; k < n; ++k) blend_over(p + 4 * k, c.r, c.g, c.b, coverage[k] * scale * c.a);
}

// The caption's shadow on one row: X = min(1.6 × mask, 1) × 0.75 darkens
// red, green and blue by (1 − X) and lays X under the alpha.
[[gnu::noinline]] inline void darken_row(std::uint8_t* p, const float* m, std::uint32_t n) {
  std::uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const F4 x = min_of(1.6f * load4(m + k), 1.0f) * 0.75f;
    const I4 on = x > 0.0f;
    if (!any_lane(on)) continue;
    const Pixels4 px = load_pixels(p + 4 * k);
    const F4 keep = 1.0f - x;
    const I4 out[4] = {on ? round_to_bytes(px.c[0] * keep) : to_ints(px.c[0]),
                       on ? round_to_bytes(px.c[1] * keep) : to_ints(px.c[1]),
                       on ? round_to_bytes(px.c[2] * keep) : to_ints(px.c[2]),
                       on ? round_to_bytes(px.c[3] * keep + x * 255.0f) : to_ints(px.c[3])};
    store_pixels(p + 4 * k, out);
  }
  for (p += 4 * k; k < n; ++k, p += 4) {
    const float x = std::min(1.6f * m[k], 1.0f) * 0.75f;
    if (!(x > 0)) continue;
    p[3] = round_to_byte(static_cast<float>(p[3]) * (1 - x) + x * 255);
    for (int ch = 0; ch < 3; ++ch)
      if (p[ch] != 0) p[ch] = round_to_byte(static_cast<float>(p[ch]) * (1 - x));
  }
}

// The same on a row of transparent black, where 0 × (1 − X) + X × 255 is
// X × 255 and red, green and blue stay 0.
[[gnu::noinline]] inline void darken_blank_row(std::uint8_t* p, const float* m, std::uint32_t n) {
  std::uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const F4 x = min_of(1.6f * load4(m + k), 1.0f) * 0.75f;
    const I4 alpha = x > 0.0f ? round_to_bytes(x * 255.0f) : I4{};
    const I4 word = alpha << 24;
    std::memcpy(p + 4 * k, &word, sizeof word);
  }
  for (; k < n; ++k) {
    const float x = std::min(1.6f * m[k], 1.0f) * 0.75f;
    p[4 * k + 3] = x > 0 ? round_to_byte(x * 255) : std::uint8_t{0};
  }
}

}  // namespace cw::render::detail
