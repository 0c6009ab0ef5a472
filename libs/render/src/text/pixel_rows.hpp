// Row loops of the text renderers written on GCC vector types, several
// pixels a step. Each lane does exactly the arithmetic of the scalar rules
// (round_to_byte, blend_over), in the same order, so results are the same
// bytes; the scalar rules finish each row's tail. The loops come in four
// lanes (SSE) and, where the processor has AVX2, eight; neither fuses a
// multiply with an add, so both give the same bytes.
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
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));

static_assert(std::endian::native == std::endian::little, "pixels are packed as little-endian words");

#define CW_LANES [[gnu::always_inline]] inline

template <typename F>
CW_LANES F load(const float* p) {
  F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline F4 load4(const float* p) {
  return load<F4>(p);
}

template <typename F>
CW_LANES F splat(float v) {
  return F{} + v;
}

// (lo < v ? v : lo) and (hi < v ? hi : v): std::clamp's two tests, a value
// that is not a number passing both. SSE's max and min are these exactly.
template <typename F>
CW_LANES F at_least(F v, float lo) {
#if defined(__SSE__)
  if constexpr (sizeof(F) == 16) return _mm_max_ps(splat<F>(lo), v);
#endif
  return v < lo ? splat<F>(lo) : v;
}
template <typename F>
CW_LANES F at_most(F v, float hi) {
#if defined(__SSE__)
  if constexpr (sizeof(F) == 16) return _mm_min_ps(splat<F>(hi), v);
#endif
  return hi < v ? splat<F>(hi) : v;
}

// round_to_byte on every lane. Once clamped to 0..255, v + 0.5 truncated is
// v rounded half away from zero except just below 0.5, where the sum can
// round up to 1 (0.49999997 + 0.5 is 1 in float): under 0.5 gives 0.
template <typename F, typename I>
CW_LANES I round_to_bytes(F v) {
  v = at_most(at_least(v, 0.0f), 255.0f);
  const I i = __builtin_convertvector(v + 0.5f, I);
  return v < 0.5f ? I{} : i;
}

inline I4 round_to_bytes(F4 v) {
  return round_to_bytes<F4, I4>(v);
}

// RGBA pixels as channel planes and back.
template <typename F>
struct Pixels {
  F c[4];
};
template <typename F, typename I>
CW_LANES Pixels<F> load_pixels(const std::uint8_t* p) {
  I w;
  std::memcpy(&w, p, sizeof w);
  Pixels<F> out;
  for (int ch = 0; ch < 4; ++ch) out.c[ch] = __builtin_convertvector((w >> (8 * ch)) & 0xFF, F);
  return out;
}
template <typename I>
CW_LANES void store_pixels(std::uint8_t* p, const I (&c)[4]) {
  const I word = c[0] | (c[1] << 8) | (c[2] << 16) | (c[3] << 24);
  std::memcpy(p, &word, sizeof word);
}

template <typename I>
CW_LANES bool any_lane(I m) {
  std::uint64_t w[sizeof(I) / 8];
  std::memcpy(w, &m, sizeof w);
  std::uint64_t any = 0;
  for (std::uint64_t v : w) any |= v;
  return any != 0;
}

// blend_over of one colour along a row at alpha coverage × scale × the
// colour's alpha (the renderers' order of the three factors).
template <typename F, typename I>
CW_LANES void blend_lanes(std::uint8_t* p, const float* coverage, std::uint32_t n, const Color& c, float scale) {
  constexpr std::uint32_t N = sizeof(F) / sizeof(float);
  std::uint32_t k = 0;
  for (; k + N <= n; k += N) {
    const F a = load<F>(coverage + k) * scale * c.a;
    const I on = a > 0.0f;
    if (!any_lane(on)) continue;
    const Pixels<F> px = load_pixels<F, I>(p + 4 * k);
    const F keep = 1.0f - a;
    auto old = [&](int ch) { return __builtin_convertvector(px.c[ch], I); };
    const I out[4] = {on ? round_to_bytes<F, I>(c.r * a * 255.0f + keep * px.c[0]) : old(0),
                      on ? round_to_bytes<F, I>(c.g * a * 255.0f + keep * px.c[1]) : old(1),
                      on ? round_to_bytes<F, I>(c.b * a * 255.0f + keep * px.c[2]) : old(2),
                      on ? round_to_bytes<F, I>(a * 255.0f + keep * px.c[3]) : old(3)};
    store_pixels(p + 4 * k, out);
  }
  for (; k < n; ++k) blend_over(p + 4 * k, c.r, c.g, c.b, coverage[k] * scale * c.a);
}

// The caption's background on one row of fresh pixels: cov = box × alpha;
// where it is above 0 the pixel becomes the colour at cov, premultiplied.
template <typename F, typename I>
CW_LANES void fill_lanes(std::uint8_t* p, const float* box, std::uint32_t n, const Color& c) {
  constexpr std::uint32_t N = sizeof(F) / sizeof(float);
  std::uint32_t k = 0;
  for (; k + N <= n; k += N) {
    const F cov = load<F>(box + k) * c.a;
    const I on = cov > 0.0f;
    if (!any_lane(on)) continue;
    I w;
    std::memcpy(&w, p + 4 * k, sizeof w);
    const I out[4] = {round_to_bytes<F, I>(c.r * cov * 255.0f), round_to_bytes<F, I>(c.g * cov * 255.0f),
                      round_to_bytes<F, I>(c.b * cov * 255.0f), round_to_bytes<F, I>(cov * 255.0f)};
    const I word = out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24);
    const I kept = on ? word : w;
    std::memcpy(p + 4 * k, &kept, sizeof kept);
  }
  for (; k < n; ++k) {
    const float cov = box[k] * c.a;
    if (!(cov > 0)) continue;
    std::uint8_t* q = p + 4 * k;
    q[0] = round_to_byte(c.r * cov * 255), q[1] = round_to_byte(c.g * cov * 255);
    q[2] = round_to_byte(c.b * cov * 255), q[3] = round_to_byte(cov * 255);
  }
}

// The caption's shadow on one row: X = min(1.6 × mask, 1) × 0.75 darkens
// red, green and blue by (1 − X) and lays X under the alpha.
template <typename F, typename I>
CW_LANES void darken_lanes(std::uint8_t* p, const float* m, std::uint32_t n) {
  constexpr std::uint32_t N = sizeof(F) / sizeof(float);
  std::uint32_t k = 0;
  for (; k + N <= n; k += N) {
    const F x = at_most(1.6f * load<F>(m + k), 1.0f) * 0.75f;
    const I on = x > 0.0f;
    if (!any_lane(on)) continue;
    const Pixels<F> px = load_pixels<F, I>(p + 4 * k);
    const F keep = 1.0f - x;
    auto old = [&](int ch) { return __builtin_convertvector(px.c[ch], I); };
    const I out[4] = {on ? round_to_bytes<F, I>(px.c[0] * keep) : old(0),
                      on ? round_to_bytes<F, I>(px.c[1] * keep) : old(1),
                      on ? round_to_bytes<F, I>(px.c[2] * keep) : old(2),
                      on ? round_to_bytes<F, I>(px.c[3] * keep + x * 255.0f) : old(3)};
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
template <typename F, typename I>
CW_LANES void darken_blank_lanes(std::uint8_t* p, const float* m, std::uint32_t n) {
  constexpr std::uint32_t N = sizeof(F) / sizeof(float);
  std::uint32_t k = 0;
  for (; k + N <= n; k += N) {
    const F x = at_most(1.6f * load<F>(m + k), 1.0f) * 0.75f;
    const I alpha = x > 0.0f ? round_to_bytes<F, I>(x * 255.0f) : I{};
    const I word = alpha << 24;
    std::memcpy(p + 4 * k, &word, sizeof word);
  }
  for (; k < n; ++k) {
    const float x = std::min(1.6f * m[k], 1.0f) * 0.75f;
    p[4 * k + 3] = x > 0 ? round_to_byte(x * 255) : std::uint8_t{0};
  }
}

// The title's shadow on one row: with a = alpha / 255 and
// s = min(1.4 × mask, 1) × 0.6, alpha becomes ((1 − a) × s + a) × 255;
// red, green and blue stay.
template <typename F, typename I>
CW_LANES void title_shadow_lanes(std::uint8_t* p, const float* m, std::uint32_t n) {
  constexpr std::uint32_t N = sizeof(F) / sizeof(float);
  std::uint32_t k = 0;
  for (; k + N <= n; k += N) {
    I w;
    std::memcpy(&w, p + 4 * k, sizeof w);
    const F a = __builtin_convertvector((w >> 24) & 0xFF, F) / 255.0f;
    const F s = at_most(1.4f * load<F>(m + k), 1.0f) * 0.6f;
    const I alpha = round_to_bytes<F, I>(((1.0f - a) * s + a) * 255.0f);
    const I word = (w & 0x00FFFFFF) | (alpha << 24);
    std::memcpy(p + 4 * k, &word, sizeof word);
  }
  for (; k < n; ++k) {
    const float a = static_cast<float>(p[4 * k + 3]) / 255.0f;
    const float s = std::min(1.4f * m[k], 1.0f) * 0.6f;
    p[4 * k + 3] = round_to_byte(((1 - a) * s + a) * 255.0f);
  }
}

// One row of the blur's vertical pass: out = sum / (2r + 1), then the row
// entering below is added to the sums and the one leaving above taken away
// (either may be absent at the canvas's edges).
CW_LANES void vertical_lanes(float* __restrict out, float* __restrict sum, const float* __restrict add,
                             const float* __restrict sub, std::int64_t n, float k) {
  if (add && sub)
    for (std::int64_t x = 0; x < n; ++x) {
      const float s = sum[x];
      out[x] = s * k;
      sum[x] = (s + add[x]) - sub[x];
    }
  else if (add)
    for (std::int64_t x = 0; x < n; ++x) {
      const float s = sum[x];
      out[x] = s * k;
      sum[x] = s + add[x];
    }
  else if (sub)
    for (std::int64_t x = 0; x < n; ++x) {
      const float s = sum[x];
      out[x] = s * k;
      sum[x] = s - sub[x];
    }
  else
    for (std::int64_t x = 0; x < n; ++x) out[x] = sum[x] * k;
}

#undef CW_LANES

// The row loops, in eight lanes where the processor has AVX2.
void blend_row(std::uint8_t* p, const float* coverage, std::uint32_t n, const Color& c, float scale);
void darken_row(std::uint8_t* p, const float* mask, std::uint32_t n);
void fill_row(std::uint8_t* p, const float* box, std::uint32_t n, const Color& c);
void darken_blank_row(std::uint8_t* p, const float* mask, std::uint32_t n);
void title_shadow_row(std::uint8_t* p, const float* mask, std::uint32_t n);
void vertical_row(float* out, float* sum, const float* add, const float* sub, std::int64_t n, float k);

}  // namespace cw::render::detail
