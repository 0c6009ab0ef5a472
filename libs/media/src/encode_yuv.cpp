/*
 * Turns packed four-byte RGBA or BGRA frames into planar 4:2:0 and feeds them to a child process's
 * standard input. The colour weights and the vertical chroma filter are worked out once per
 * picture size; after that convert() is const and handles a range of chroma rows, so several bands
 * can run at once, each with its own scratch. The pipeline holds two frame slots: the caller and
 * the band pool fill one while a writer thread sends the other. Flags under one mutex pass the
 * slots back and forth. Frames go in from one thread through write(), and flush() then waits for
 * the pipe and reports a failure.
 */
#include "encode_yuv.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cw/core/threads.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cw::media::yuv {

namespace {

// Fixed-point weights of ffmpeg's scaler, 15 fractional bits.
constexpr int kShift = 15;

// Rounds to nearest with halves away from zero, for a positive b: 7 / 2 gives 4 and -7 / 2 gives
// -4. Plain integer division would pull both towards zero.
std::int64_t rounded_div(std::int64_t a, std::int64_t b) {
  return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b;
}

// Fixed-point weights with 15 fractional bits; the first letter names the input channel, the
// second the output plane.
struct Weights {
  std::int32_t ry, gy, by, ru, gu, bu, rv, gv, bv;
};

// The inverse of the YUV-to-RGB table (the same table the reader uses), as
// ffmpeg derives it; for BT.601 it keeps the rounded textbook weights.
Weights weights_for(Matrix matrix) {
  if (matrix == Matrix::Bt601) {
    // Adding 0.5 and truncating rounds correctly for positive values alone, so the minus signs
    // below stand outside the call. Example: 0.299 * 219 / 255 * 32768 = 8414.46 becomes 8414.
    auto w = [](double v) { return static_cast<std::int32_t>(v * (1 << kShift) + 0.5); };
    return {w(0.299 * 219 / 255),  w(0.587 * 219 / 255),  w(0.114 * 219 / 255),
            -w(0.169 * 224 / 255), -w(0.331 * 224 / 255), w(0.500 * 224 / 255),
            w(0.500 * 224 / 255),  -w(0.419 * 224 / 255), -w(0.081 * 224 / 255)};
  }
  // V to red, U to blue, U to green, V to green for BT.709.
  const std::int64_t vr = 117489, ub = 138438, ug = -13975, vg = -34925;
  const std::int64_t one = 65536;
  // 255 / 219 in 16.16, the stretch from video-range luma to full range: 76309.
  const std::int64_t cy = one * 255 / 219;
  const std::int64_t w = rounded_div(one * one * ug, ub);
  const std::int64_t v = rounded_div(one * one * vg, vr);
  // w and v are negative here, so z exceeds one * one and the three divisors below are positive,
  // as rounded_div needs. For BT.709 the luma weights come to 5983, 20127 and 2032.
  const std::int64_t z = one * one - w - v;
  const std::int64_t c_y = rounded_div(cy * z, one);
  const std::int64_t c_u = rounded_div(ub * z, one);
  const std::int64_t c_v = rounded_div(vr * z, one);
  const std::int64_t s = std::int64_t{1} << kShift;
  auto i32 = [](std::int64_t x) { return static_cast<std::int32_t>(x); };
  return {i32(-rounded_div(s * v, c_y)),         i32(rounded_div(s * one * one, c_y)),
          i32(-rounded_div(s * w, c_y)),         i32(rounded_div(s * v, c_u)),
          i32(-rounded_div(s * one * one, c_u)), i32(rounded_div(s * (z + w), c_u)),
          i32(rounded_div(s * (v + z), c_v)),    i32(-rounded_div(s * one * one, c_v)),
          i32(rounded_div(s * w, c_v))};
}

// Output row i is the sum of taps source rows starting at pos[i], weighted by the coefficients
// from i * taps on.
struct Filter {
  std::size_t taps = 1;
  std::vector<std::int16_t> coefficients;
  std::vector<std::int32_t> pos;
};

// ffmpeg's bicubic (B = 0, C = 0.6) filter from src_size rows to dst_size,
// both chroma siting offsets 128 (centred), with its pruning of near-zero
// taps, taps padded to an even count, edges folded in and weights normalised
// to 4096 with the rounding error carried along.
Filter vertical_filter(std::int64_t src_size, std::int64_t dst_size) {
  constexpr std::int64_t kOne = 1 << 12;
  constexpr int kAlign = 2;
  constexpr int kPos = 128;
  // Source rows per output row in 16.16, rounded: 1080 rows to 540 gives 131072, which is 2.0.
  const std::int64_t inc = ((src_size << 16) + (dst_size >> 1)) / dst_size;
  int log2 = 0;
  for (std::int64_t r = src_size / dst_size; r > 1; r >>= 1) ++log2;
  // The unit for filter weights. It shrinks as the reduction grows, leaving headroom in 64 bits
  // when many taps are summed: a ratio of 2 gives 2^53.
  const std::int64_t fone = std::int64_t{1} << (54 - std::min(log2, 8));

  std::int64_t size = 1;
  std::vector<std::int64_t> f;
  std::vector<std::int32_t> pos(static_cast<std::size_t>(dst_size));
  // A step of about 1.0 needs no filtering. With the chroma height rounded up from half, that
  // happens for a picture of one row.
  if (std::llabs(inc - 0x10000) < 10) {
    f.assign(static_cast<std::size_t>(dst_size), fone);
    for (std::int64_t i = 0; i < dst_size; ++i) pos[i] = static_cast<std::int32_t>(i);
  } else {
    constexpr int kSizeFactor = 4;
    size = inc <= (1 << 16) ? 1 + kSizeFactor : 1 + (kSizeFactor * src_size + dst_size - 1) / dst_size;
    // The cap leaves pictures of two or three rows with a single tap. 1080 rows to 540 start with
    // nine.
    size = std::max<std::int64_t>(std::min(size, src_size - 2), 1);
    f.assign(static_cast<std::size_t>(dst_size * size), 0);
    // Centre of the first output row, in units of 1 / 2^17 source row. At a ratio of 2 it is
    // 65536, half a row: midway between source rows 0 and 1.
    std::int64_t at = ((kPos * inc) >> 7) - ((kPos * 0x10000LL) >> 7);
    const std::int64_t b = 0;
    const std::int64_t c = static_cast<std::int64_t>(0.6 * (1 << 24));
    for (std::int64_t i = 0; i < dst_size; ++i) {
      // First source row under the kernel. With nine taps and a centre of 0.5 this is -3; rows
      // outside the picture are allowed until the folding below.
      auto xx = static_cast<std::int32_t>((at - (size - 2) * (std::int64_t{1} << 16)) / (1 << 17));
      pos[i] = xx;
      for (std::int64_t j = 0; j < size; ++j, ++xx) {
        // Distance from the centre with 2^30 as one row. When shrinking, it is rescaled to output
        // rows, which widens the kernel to cover the source rows in between.
        std::int64_t d = std::llabs(std::int64_t{xx} * (1 << 17) - at) << 13;
        if (inc > 1 << 16) d = d * dst_size / src_size;
        std::int64_t coeff = 0;
        // The kernel is zero from two rows out. The test also keeps d * d within 64 bits.
        if (d < std::int64_t{1} << 31) {
          std::int64_t dd = (d * d) >> 30;
          std::int64_t ddd = (dd * d) >> 30;
          if (d < std::int64_t{1} << 30) {
            coeff = (12 * (1 << 24) - 9 * b - 6 * c) * ddd + (-18 * (1 << 24) + 12 * b + 6 * c) * dd +
                    (6 * (1 << 24) - 2 * b) * (std::int64_t{1} << 30);
          } else {
            coeff = (-b - 6 * c) * ddd + (6 * b + 30 * c) * dd + (-12 * b - 48 * c) * d +
                    (8 * b + 24 * c) * (std::int64_t{1} << 30);
          }
          coeff /= (std::int64_t{1} << 54) / fone;
        }
        f[i * size + j] = coeff;
      }
      // The step counts 2^16 to a row and the centre 2^17, hence the factor 2.
      at += 2 * inc;
    }
  }

  // Drop near-zero taps on the left (keeping positions in order) and count those on the right.
  const double cut = 0.002 * double(fone);
  std::int64_t min_size = 0;
  // Runs from the last row up because a row may shift its start no further than the start of the
  // row after it, which must be final by then. first_source_row() and end_source_row() rely on
  // that order.
  for (std::int64_t i = dst_size - 1; i >= 0; --i) {
    std::int64_t kept = size;
    std::int64_t sum = 0;
    std::int64_t* row = &f[i * size];
    for (std::int64_t j = 0; j < size; ++j) {
      sum += std::llabs(row[0]);
      if (double(sum) > cut) break;
      if (i < dst_size - 1 && pos[i] >= pos[i + 1]) break;
      std::copy(row + 1, row + size, row);
      row[size - 1] = 0;
      ++pos[i];
    }
    sum = 0;
    // Stops before tap 0, so a row keeps at least one tap.
    for (std::int64_t j = size - 1; j > 0; --j) {
      sum += std::llabs(row[j]);
      if (double(sum) > cut) break;
      --kept;
    }
    // All rows share one tap count, so the neediest row sets it. At a ratio of 2 the ninth tap is
    // zero and eight remain.
    min_size = std::max(min_size, kept);
  }
  const int align = min_size == 1 ? 1 : kAlign;
  const std::int64_t taps = (min_size + (align - 1)) & ~std::int64_t(align - 1);
  std::vector<std::int64_t> g(static_cast<std::size_t>(dst_size * taps), 0);
  for (std::int64_t i = 0; i < dst_size; ++i)
    for (std::int64_t j = 0; j < std::min(taps, size); ++j) g[i * taps + j] = f[i * size + j];

  // Fold taps outside the picture onto its edge rows.
  for (std::int64_t i = 0; i < dst_size; ++i) {
    // Each weight moves to a lower slot that has already been read, so the fold works in place.
    // With a start of -3, the weights for rows -3 to 0 all gather in slot 0 and the weight for row
    // 1 lands in slot 1.
    std::int64_t* row = &g[i * taps];
    if (pos[i] < 0) {
      for (std::int64_t j = 1; j < taps; ++j) {
        std::int64_t left = std::max<std::int64_t>(j + pos[i], 0);
        row[left] += row[j];
        row[j] = 0;
      }
      pos[i] = 0;
    }
    if (pos[i] + taps > src_size) {
      // How far the window hangs over the bottom. For 1080 rows the last output row covers 1075 to
      // 1082: the shift is 3, the window becomes 1072 to 1079, and the weights of the three
      // missing rows go to row 1079.
      std::int64_t shift = pos[i] + std::min<std::int64_t>(taps - src_size, 0);
      std::int64_t acc = 0;
      for (std::int64_t j = taps - 1; j >= 0; --j) {
        if (pos[i] + j >= src_size) {
          acc += row[j];
          row[j] = 0;
        }
      }
      // Goes downwards because each slot takes its value from a lower one that must not be
      // overwritten yet.
      for (std::int64_t j = taps - 1; j >= 0; --j) row[j] = j < shift ? 0 : row[j - shift];
      pos[i] -= static_cast<std::int32_t>(shift);
      row[src_size - 1 - pos[i]] += acc;
    }
  }

  Filter out;
  out.taps = static_cast<std::size_t>(taps);
  out.pos = std::move(pos);
  out.coefficients.resize(g.size());
  for (std::int64_t i = 0; i < dst_size; ++i) {
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < taps; ++j) sum += g[i * taps + j];
    sum = (sum + kOne / 2) / kOne;
    // Keeps the division below defined when the weights cancel out.
    if (sum == 0) sum = 1;
    std::int64_t error = 0;
    for (std::int64_t j = 0; j < taps; ++j) {
      // Carrying the remainder keeps the total at 4096, so flat areas keep their level. A middle
      // row at a ratio of 2 gets -58, -172, 492, 1786, 1786, 492, -172, -58.
      std::int64_t v = g[i * taps + j] + error;
      std::int64_t iv = rounded_div(v, sum);
      out.coefficients[i * taps + j] = static_cast<std::int16_t>(iv);
      error = v - iv * sum;
    }
  }
  return out;
}

inline std::uint8_t clip_u8(std::int32_t v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

FrameConverter::FrameConverter(Matrix matrix, std::uint32_t width, std::uint32_t height, bool bgra)
    : width_(width), height_(height), bgra_(bgra) {
  // Rounded up so that an odd last column or row still gets a chroma sample: 1919 pixels give 960.
  chroma_width_ = (width + 1) / 2;
  chroma_height_ = (height + 1) / 2;
  frame_bytes_ = std::size_t{width} * height + 2 * std::size_t{chroma_width_} * chroma_height_;
  auto w = weights_for(matrix);
  ry_ = w.ry, gy_ = w.gy, by_ = w.by, ru_ = w.ru, gu_ = w.gu, bu_ = w.bu, rv_ = w.rv, gv_ = w.gv, bv_ = w.bv;
  // The filter divides by the chroma height, which is zero for an empty picture.
  if (height > 0) {
    auto filter = vertical_filter(height, chroma_height_);
    taps_ = filter.taps;
    coefficients_ = std::move(filter.coefficients);
    tap_pos_ = std::move(filter.pos);
  }
}

// Tap positions never go down from one row to the next.
std::uint32_t FrameConverter::first_source_row(std::uint32_t chroma_begin) const {
  return static_cast<std::uint32_t>(tap_pos_[chroma_begin]);
}

// The last chroma row reaches furthest down, so its window ends the range. Needs chroma_end to be
// at least 1.
std::uint32_t FrameConverter::end_source_row(std::uint32_t chroma_end) const {
  auto end = static_cast<std::uint32_t>(tap_pos_[chroma_end - 1] + std::int32_t(taps_));
  return std::min(end, height_);
}

// Counts 16-bit values, not bytes: a U and a V plane for the source rows the band reads. With 1080
// rows, chroma rows 0 to 134 read source rows 0 to 272, while the next band starts at 267, so
// neighbouring bands convert a few rows twice rather than wait for each other.
std::size_t FrameConverter::scratch_size(std::uint32_t chroma_begin, std::uint32_t chroma_end) const {
  if (chroma_begin >= chroma_end) return 0;
  std::size_t rows = end_source_row(chroma_end) - first_source_row(chroma_begin);
  return rows * chroma_width_ * 2;
}

namespace {

// The rows below go eight pixels a step through SSE2 where the machine has
// it, the rest one pixel a step; both give the same integers. pmaddwd sums
// two 16-bit products into 32 bits exactly, so the weights (all below 2^15)
// and the channel values (below 2^9) lose nothing.

// Luma of one row: each sum rounded to 14 bits, then to 8.
template <bool Bgra>
void luma_row(const std::uint8_t* rgb, std::uint8_t* y, std::uint32_t width, std::int16_t ry, std::int16_t gy,
              std::int16_t by) {
  // The video-range offset of 16, plus half of the 2^9 that the first shift drops. White in
  // BT.601: 255 * 28141 plus this, shifted by 9, is 15040, and (15040 + 32) >> 6 = 235.
  constexpr std::int32_t bias = (16 << kShift) + (1 << 8);
  std::uint32_t x = 0;
#if defined(__SSE2__)
  // Weights follow the byte order in memory; the fourth byte gets weight 0 and drops out.
  const __m128i weights =
      Bgra ? _mm_setr_epi16(by, gy, ry, 0, by, gy, ry, 0) : _mm_setr_epi16(ry, gy, by, 0, ry, gy, by, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i add = _mm_set1_epi32(bias);
  const __m128i half = _mm_set1_epi32(32);
  // Four pixels' products, two lanes each, summed per pixel.
  auto four = [&](__m128i pixels) {
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);
    const __m128 l = _mm_castsi128_ps(lo), h = _mm_castsi128_ps(hi);
    // Each pixel's products sit in two neighbouring lanes. The shuffles collect the even and the
    // odd lanes so that one addition finishes four pixels; the float casts just relabel the bits.
    const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m128i y14 = _mm_srai_epi32(_mm_add_epi32(sums, add), 9);
    return _mm_srai_epi32(_mm_add_epi32(y14, half), 6);
  };
  for (; x + 8 <= width; x += 8) {
    const __m128i first = four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 4 * std::size_t{x})));
    const __m128i second =
        four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 4 * std::size_t{x} + 16)));
    // Both packs saturate: the clip to 0 … 255.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, second), zero);
    // Stores exactly eight bytes, so nothing spills past the pixels converted in this step.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), bytes);
  }
#endif
  for (; x < width; ++x) {
    const std::uint8_t* p = rgb + 4 * std::size_t{x};
    const std::int32_t r = p[Bgra ? 2 : 0], g = p[1], b = p[Bgra ? 0 : 2];
    const std::int32_t y14 = (ry * r + gy * g + by * b + bias) >> 9;
    y[x] = clip_u8((y14 + 32) >> 6);
  }
}

struct ChromaWeights {
  std::int16_t ru, gu, bu, rv, gv, bv;
};

// Chroma of `pairs` pairs of pixels, in 15-bit steps.
template <bool Bgra>
void chroma_row(const std::uint8_t* rgb, std::int16_t* u, std::int16_t* v, std::size_t pairs,
                ChromaWeights w) {
  // Two pixels are summed, not averaged, so one output level is 2^16 and the offset of 128 is
  // 2^23; 2^9 rounds the shift by 10. Black gives 8192, doubled to 16384, which is 128 levels of
  // 128.
  constexpr std::int32_t bias = (1 << 23) + (1 << 9);
  std::size_t i = 0;
#if defined(__SSE2__)
  auto weights = [](std::int16_t r, std::int16_t g, std::int16_t b) {
    return Bgra ? _mm_setr_epi16(b, g, r, 0, b, g, r, 0) : _mm_setr_epi16(r, g, b, 0, r, g, b, 0);
  };
  const __m128i wu = weights(w.ru, w.gu, w.bu), wv = weights(w.rv, w.gv, w.bv);
  const __m128i zero = _mm_setzero_si128();
  const __m128i add = _mm_set1_epi32(bias);
  // The sums of four pairs: each pair's two pixels are one 16-bit vector.
  auto four = [&](__m128i p01, __m128i p23, __m128i p45, __m128i p67, __m128i weight) {
    const __m128i s0 = _mm_madd_epi16(p01, weight), s1 = _mm_madd_epi16(p23, weight);
    const __m128i s2 = _mm_madd_epi16(p45, weight), s3 = _mm_madd_epi16(p67, weight);
    // Adds across the registers: interleaving lines up lanes 0 and 2, then 1 and 3, of each pair,
    // and after the second round one lane holds one pair's full sum, in order.
    const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
    const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
    return _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(sums, add), 10), 1);
  };
  for (; i + 8 <= pairs; i += 8) {
    __m128i q[4][2];
    for (int k = 0; k < 4; ++k) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 8 * i + 16 * k));
      q[k][0] = _mm_unpacklo_epi8(pixels, zero);
      q[k][1] = _mm_unpackhi_epi8(pixels, zero);
    }
    // Values below 2^15: the packs change nothing.
    const __m128i u_lo = four(q[0][0], q[0][1], q[1][0], q[1][1], wu);
    const __m128i u_hi = four(q[2][0], q[2][1], q[3][0], q[3][1], wu);
    const __m128i v_lo = four(q[0][0], q[0][1], q[1][0], q[1][1], wv);
    const __m128i v_hi = four(q[2][0], q[2][1], q[3][0], q[3][1], wv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), _mm_packs_epi32(u_lo, u_hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm_packs_epi32(v_lo, v_hi));
  }
#endif
  for (; i < pairs; ++i) {
    const std::uint8_t* p = rgb + 8 * i;
    const std::int32_t r = p[Bgra ? 2 : 0] + p[Bgra ? 6 : 4];
    const std::int32_t g = p[1] + p[5];
    const std::int32_t b = p[Bgra ? 0 : 2] + p[Bgra ? 4 : 6];
    const std::int32_t u14 = (w.ru * r + w.gu * g + w.bu * b + bias) >> 10;
    const std::int32_t v14 = (w.rv * r + w.gv * g + w.bv * b + bias) >> 10;
    u[i] = static_cast<std::int16_t>(u14 * 2);
    v[i] = static_cast<std::int16_t>(v14 * 2);
  }
}

}  // namespace

// Writes the luma rows and both chroma planes for chroma rows chroma_begin up to chroma_end. Luma
// rows are twice those numbers, so ranges that don't overlap write separate bytes and may run
// together. rgb and out must be the whole frame, since the filter reads source rows beyond the
// band, and scratch must hold at least scratch_size() for the same range.
void FrameConverter::convert(const std::uint8_t* rgb, std::uint8_t* out, std::uint32_t chroma_begin,
                             std::uint32_t chroma_end, std::span<std::int16_t> scratch) const {
  if (chroma_begin >= chroma_end) return;
  // Every weight is below 2^15.
  auto i16 = [](std::int32_t w) { return static_cast<std::int16_t>(w); };
  const int ri = bgra_ ? 2 : 0;
  const int bi = bgra_ ? 0 : 2;
  const std::size_t stride = std::size_t{width_} * 4;
  const std::size_t frame_size = stride * height_;

  // With an odd height the last chroma row has one luma row: 1081 rows make 541 chroma rows, and
  // 1082 is cut to 1081.
  const std::uint32_t luma_end = std::min(chroma_end * 2, height_);
  for (std::uint32_t row = chroma_begin * 2; row < luma_end; ++row) {
    const std::uint8_t* p = rgb + row * stride;
    std::uint8_t* y = out + std::size_t{row} * width_;
    if (bgra_)
      luma_row<true>(p, y, width_, i16(ry_), i16(gy_), i16(by_));
    else
      luma_row<false>(p, y, width_, i16(ry_), i16(gy_), i16(by_));
  }

  // Chroma of each pair of pixels on every source row the band reads. An
  // odd width's last pair takes in the first pixel of the next row (zero
  // bytes after the last row), as ffmpeg's reader does.
  const ChromaWeights weights{i16(ru_), i16(gu_), i16(bu_), i16(rv_), i16(gv_), i16(bv_)};
  const std::uint32_t first = first_source_row(chroma_begin);
  const std::uint32_t end = end_source_row(chroma_end);
  const std::size_t cw = chroma_width_;
  const std::size_t whole_pairs = width_ / 2;
  std::int16_t* u15 = scratch.data();
  std::int16_t* v15 = u15 + (end - first) * cw;
  for (std::uint32_t row = first; row < end; ++row) {
    const std::uint8_t* p = rgb + row * stride;
    std::int16_t* u = u15 + (row - first) * cw;
    std::int16_t* v = v15 + (row - first) * cw;
    if (bgra_)
      chroma_row<true>(p, u, v, whole_pairs, weights);
    else
      chroma_row<false>(p, u, v, whole_pairs, weights);
    // Width 5 has two whole pairs and three chroma columns, so this fills the third.
    if (whole_pairs < cw) {
      const std::uint8_t* last = p + whole_pairs * 8;
      std::int32_t r = last[ri], g = last[1], b = last[bi];
      // Rows are contiguous, so the four bytes after this pixel are the next row's first pixel.
      // The test fails on the last row, which keeps the read inside the frame.
      if (row * stride + stride + 4 <= frame_size) r += last[4 + ri], g += last[5], b += last[4 + bi];
      std::int32_t u14 = (ru_ * r + gu_ * g + bu_ * b + (1 << 23) + (1 << 9)) >> 10;
      std::int32_t v14 = (rv_ * r + gv_ * g + bv_ * b + (1 << 23) + (1 << 9)) >> 10;
      u[whole_pairs] = static_cast<std::int16_t>(u14 * 2);
      v[whole_pairs] = static_cast<std::int16_t>(v14 * 2);
    }
  }

  // Down to half the rows. ffmpeg's x86 filter sums 16-bit products rounded
  // down; its C filter, used for the rows of the last two lines of the
  // picture, sums exactly.
  std::uint8_t* u_plane = out + std::size_t{width_} * height_;
  std::uint8_t* v_plane = u_plane + cw * chroma_height_;
  // Columns go in blocks of 512, which bounds these buffers for any width and lets each tap run
  // along a whole stretch of a row.
  std::int16_t acc_u[512], acc_v[512];
  std::int32_t sum_u[512], sum_v[512];
  for (std::uint32_t c = chroma_begin; c < chroma_end; ++c) {
    const std::int16_t* coef = &coefficients_[c * taps_];
    // Tap positions count from the top of the picture, scratch rows from the band's first source
    // row.
    const std::int16_t* su = u15 + (tap_pos_[c] - std::int32_t(first)) * cw;
    const std::int16_t* sv = v15 + (tap_pos_[c] - std::int32_t(first)) * cw;
    std::uint8_t* du = u_plane + c * cw;
    std::uint8_t* dv = v_plane + c * cw;
    // A single tap has a weight of 4096, that is 1.0, so the row is just rounded from 15 bits to
    // 8.
    if (taps_ == 1) {
      for (std::size_t i = 0; i < cw; ++i) {
        du[i] = clip_u8((su[i] + 64) >> 7);
        dv[i] = clip_u8((sv[i] + 64) >> 7);
      }
      continue;
    }
    // True for the last chroma row: with 1080 rows, row 539 gives 1080 and row 538 gives 1078.
    const bool exact = 2 * c + 2 >= height_;
    for (std::size_t x0 = 0; x0 < cw; x0 += 512) {
      const std::size_t n = std::min<std::size_t>(512, cw - x0);
      if (exact) {
        // Half of 2^19, the 7 extra sample bits plus the 12 weight bits removed below.
        std::fill_n(sum_u, n, 64 << 12);
        std::fill_n(sum_v, n, 64 << 12);
        for (std::size_t j = 0; j < taps_; ++j) {
          const std::int32_t k = coef[j];
          const std::int16_t* a = su + j * cw + x0;
          const std::int16_t* b = sv + j * cw + x0;
          for (std::size_t i = 0; i < n; ++i) {
            sum_u[i] += a[i] * k;
            sum_v[i] += b[i] * k;
          }
        }
        for (std::size_t i = 0; i < n; ++i) {
          du[x0 + i] = clip_u8(sum_u[i] >> 19);
          dv[x0 + i] = clip_u8(sum_v[i] >> 19);
        }
      } else {
        // Rounding for the final shift by 3, plus about half a unit per tap to make up for what
        // each product loses when rounded down. With eight taps it is 7: neutral chroma of 16384
        // sums to 1022 instead of 1024, and (1022 + 7) >> 3 is still 128.
        const auto start = static_cast<std::int16_t>((64 + (std::int32_t(taps_) - 1) * 8) >> 4);
        std::fill_n(acc_u, n, start);
        std::fill_n(acc_v, n, start);
        for (std::size_t j = 0; j < taps_; ++j) {
          const std::int32_t k = coef[j];
          const std::int16_t* a = su + j * cw + x0;
          const std::int16_t* b = sv + j * cw + x0;
          for (std::size_t i = 0; i < n; ++i) {
            acc_u[i] = static_cast<std::int16_t>(acc_u[i] + ((a[i] * k) >> 16));
            acc_v[i] = static_cast<std::int16_t>(acc_v[i] + ((b[i] * k) >> 16));
          }
        }
        for (std::size_t i = 0; i < n; ++i) {
          du[x0 + i] = clip_u8(acc_u[i] >> 3);
          dv[x0 + i] = clip_u8(acc_v[i] >> 3);
        }
      }
    }
  }
}

// Keeps a reference to the child, which must outlive the pipeline.
EncodePipeline::EncodePipeline(Process& child, Matrix matrix, std::uint32_t width, std::uint32_t height,
                               bool bgra)
    : child_(child), converter_(matrix, width, height, bgra) {
  for (auto& s : slots_) s.resize(converter_.frame_bytes());
  bands_ = BandPool::bands_for(height);
  for (std::size_t b = 0; b < bands_; ++b) {
    std::uint32_t rows = converter_.chroma_height();
    // The same split as in convert_band(); the two must agree or a band's scratch would not fit
    // its rows. 541 rows in four bands split at 135, 270 and 405, with no gap or overlap.
    auto begin = static_cast<std::uint32_t>(rows * b / bands_);
    auto end = static_cast<std::uint32_t>(rows * (b + 1) / bands_);
    scratch_.emplace_back(converter_.scratch_size(begin, end));
  }
  pool_.emplace(
      bands_, [this](std::size_t band) { convert_band(band); }, "cw-enc-");
  // Started after the slots, scratch and pool are ready. If it fails, the exception leaves the
  // pool to be joined by its own destructor.
  auto started = start_thread("enc-pipe", [this](std::stop_token stop) { drain(stop); });
  if (!started) throw std::system_error(started.error().code, "start thread");
  writer_ = std::move(*started);
}

// Frames already queued are still sent: a wait with a stop token returns true while its condition
// holds, so drain() leaves once its next slot is empty. The join can therefore last as long as
// those writes. A failure at this point is not reported, so call flush() first to learn of it.
EncodePipeline::~EncodePipeline() {
  writer_.request_stop();
  if (writer_.joinable()) writer_.join();
  pool_.reset();  // joins
}

// Runs on the caller's thread for band 0 and on pool threads for the rest. The job pointers are
// set by write() before it starts the pool and stay put until run() returns.
void EncodePipeline::convert_band(std::size_t band) {
  std::uint32_t rows = converter_.chroma_height();
  auto begin = static_cast<std::uint32_t>(rows * band / bands_);
  auto end = static_cast<std::uint32_t>(rows * (band + 1) / bands_);
  converter_.convert(job_in_, job_out_, begin, end, scratch_[band]);
}

void EncodePipeline::drain(std::stop_token stop) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(pipe_mutex_);
      if (!pipe_changed_.wait(lock, stop, [&] { return queued_[next_out_]; })) return;
      slot = next_out_;
    }
    // Written without the lock so that write() can fill the other slot meanwhile. This slot's flag
    // stays set until the write ends, which keeps write() from overwriting it.
    auto written = child_.write_stdin(std::as_bytes(std::span(slots_[slot])));
    {
      std::lock_guard lock(pipe_mutex_);
      queued_[slot] = false;
      next_out_ ^= 1;
      if (!written) {
        failure_ = written.error();
        failed_ = true;
        // Clearing both flags drops a waiting frame and lets flush() finish. The failure stays,
        // and later calls to write() and flush() return it.
        queued_[0] = queued_[1] = false;
      }
    }
    pipe_changed_.notify_all();
  }
}

// Returns once the frame is converted and queued, not once it is sent, so the caller may reuse its
// buffer but may hear of a failed send in a later call. Blocks while the slot to fill is still
// being sent. The frame must hold width * height * 4 bytes, and calls must come from one thread at
// a time.
std::expected<void, ProcessError> EncodePipeline::write(std::span<const std::byte> frame) {
  {
    std::unique_lock lock(pipe_mutex_);
    pipe_changed_.wait(lock, [&] { return failed_ || !queued_[filling_]; });
    if (failed_) return std::unexpected(*failure_);
  }
  job_in_ = reinterpret_cast<const std::uint8_t*>(frame.data());
  job_out_ = slots_[filling_].data();
  // Needs no lock: the slot's flag is clear, so the writer thread leaves it alone until it is set
  // below.
  pool_->run();
  {
    std::lock_guard lock(pipe_mutex_);
    // The send of the other slot may have failed during the conversion; queueing now would hand
    // the writer another frame after the failure.
    if (failed_) return std::unexpected(*failure_);
    queued_[filling_] = true;
  }
  pipe_changed_.notify_all();
  // Switches slots in step with next_out_ in drain(), which keeps the frames in order.
  filling_ ^= 1;
  return {};
}

// Waits until both slots have been sent or a failure has cleared them.
std::expected<void, ProcessError> EncodePipeline::flush() {
  std::unique_lock lock(pipe_mutex_);
  pipe_changed_.wait(lock, [&] { return !queued_[0] && !queued_[1]; });
  if (failed_) return std::unexpected(*failure_);
  return {};
}

}  // namespace cw::media::yuv
