/*
 * Picks, at run time, between the eight-lane and four-lane forms of the row loops. On x86 the
 * public functions ask has_avx2 and, on yes, call a wrapper compiled for AVX2; otherwise they run
 * the template with four lanes.
 */
#include "pixel_rows.hpp"

namespace cw::render::detail {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Marks that the wrappers below exist, so the calls to them drop out on other processors.
#define CW_AVX2 1
// The processor is asked once and the answer kept, since this runs for each row.
bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// The target attribute allows AVX2 instructions in this function whatever the file's own flags,
// and the always-inline template is compiled into it under that target. Call it only after
// has_avx2 says yes: a processor without AVX2 would stop on an illegal instruction.
[[gnu::target("avx2")]] void blend_avx2(std::uint8_t* p, const float* coverage, std::uint32_t n, const Color& c,
                                        float scale) {
  blend_lanes<F8, I8>(p, coverage, n, c, scale);
}
[[gnu::target("avx2")]] void darken_avx2(std::uint8_t* p, const float* mask, std::uint32_t n) {
  darken_lanes<F8, I8>(p, mask, n);
}
[[gnu::target("avx2")]] void darken_blank_avx2(std::uint8_t* p, const float* mask, std::uint32_t n) {
  darken_blank_lanes<F8, I8>(p, mask, n);
}
[[gnu::target("avx2")]] void fill_avx2(std::uint8_t* p, const float* box, std::uint32_t n, const Color& c) {
  fill_lanes<F8, I8>(p, box, n, c);
}
[[gnu::target("avx2")]] void title_shadow_avx2(std::uint8_t* p, const float* mask, std::uint32_t n) {
  title_shadow_lanes<F8, I8>(p, mask, n);
}
[[gnu::target("avx2")]] void vertical_avx2(float* out, float* sum, const float* add, const float* sub,
                                           std::int64_t n, float k) {
  vertical_lanes(out, sum, add, sub, n, k);
}
#endif

}  // namespace

void blend_row(std::uint8_t* p, const float* coverage, std::uint32_t n, const Color& c, float scale) {
#ifdef CW_AVX2
  if (has_avx2()) return blend_avx2(p, coverage, n, c, scale);
#endif
  blend_lanes<F4, I4>(p, coverage, n, c, scale);
}

void darken_row(std::uint8_t* p, const float* mask, std::uint32_t n) {
#ifdef CW_AVX2
  if (has_avx2()) return darken_avx2(p, mask, n);
#endif
  darken_lanes<F4, I4>(p, mask, n);
}

void darken_blank_row(std::uint8_t* p, const float* mask, std::uint32_t n) {
#ifdef CW_AVX2
  if (has_avx2()) return darken_blank_avx2(p, mask, n);
#endif
  darken_blank_lanes<F4, I4>(p, mask, n);
}

void fill_row(std::uint8_t* p, const float* box, std::uint32_t n, const Color& c) {
#ifdef CW_AVX2
  if (has_avx2()) return fill_avx2(p, box, n, c);
#endif
  fill_lanes<F4, I4>(p, box, n, c);
}

void title_shadow_row(std::uint8_t* p, const float* mask, std::uint32_t n) {
#ifdef CW_AVX2
  if (has_avx2()) return title_shadow_avx2(p, mask, n);
#endif
  title_shadow_lanes<F4, I4>(p, mask, n);
}

// The same plain loop serves both paths, with no lane types to choose. The arrays must not
// overlap, as vertical_lanes takes them as __restrict.
void vertical_row(float* out, float* sum, const float* add, const float* sub, std::int64_t n, float k) {
#ifdef CW_AVX2
  if (has_avx2()) return vertical_avx2(out, sum, add, sub, n, k);
#endif
  vertical_lanes(out, sum, add, sub, n, k);
}

}  // namespace cw::render::detail
