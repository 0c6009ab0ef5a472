// Separable triangle resize: a horizontal pass into an 8-bit intermediate of
// the target's width, then a vertical pass; each pass rounds to the nearest
// value. Sums are taken in single-precision floats, which the baseline
// x86-64 vector unit multiplies (it has no 32-bit integer multiply).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs.hpp"

namespace cw::image {

namespace {

// The weights of every output position on one axis: `count` weights each
// (the widest span; narrower ones padded with zeros), applied to the source
// positions from `first` on. Every span lies inside the source.
struct Taps {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> first;  // per output position
  std::vector<float> weights;        // count per output position
};

enum class Kernel { Triangle, Lanczos3 };

// The filter's radius in source pixels at scale 1, and its weight at x.
double kernel_radius(Kernel k) {
  return k == Kernel::Triangle ? 1.0 : 3.0;
}
double kernel_weight(Kernel k, double x) {
  x = std::abs(x);
  if (k == Kernel::Triangle) return std::max(0.0, 1.0 - x);
  if (x >= 3) return 0;
  if (x < 1e-9) return 1;
  const double px = 3.14159265358979323846 * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

Taps make_taps(std::uint32_t source, std::uint32_t target, Kernel kernel = Kernel::Triangle) {
  const double ratio = static_cast<double>(source) / target;
  // Reducing widens the filter so that every source pixel counts.
  const double scale = std::max(ratio, 1.0);
  const double support = scale * kernel_radius(kernel);
  struct Span {
    std::int64_t first;
    std::vector<double> w;
  };
  std::vector<Span> spans(target);
  std::size_t widest = 1;
  for (std::uint32_t out = 0; out < target; ++out) {
    const double centre = (out + 0.5) * ratio;
    const auto left =
        static_cast<std::int64_t>(std::clamp(std::floor(centre - support), 0.0, double(source - 1)));
    const auto right = static_cast<std::int64_t>(
        std::clamp(std::ceil(centre + support), static_cast<double>(left + 1), static_cast<double>(source)));
    std::vector<double> w;
    double sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      w.push_back(kernel_weight(kernel, (i + 0.5 - centre) / scale));
      sum += w.back();
    }
    for (double& v : w) v = sum != 0 ? v / sum : 1.0 / static_cast<double>(w.size());
    // Zero weights at the ends cost work and change nothing.
    std::size_t lo = 0;
    std::size_t hi = w.size();
    while (hi - lo > 1 && w[lo] == 0) ++lo;
    while (hi - lo > 1 && w[hi - 1] == 0) --hi;
    spans[out].first = left + static_cast<std::int64_t>(lo);
    spans[out].w.assign(w.begin() + static_cast<std::ptrdiff_t>(lo),
                        w.begin() + static_cast<std::ptrdiff_t>(hi));
    widest = std::max(widest, hi - lo);
  }
  Taps taps;
  taps.count = static_cast<std::uint32_t>(std::min<std::size_t>(widest, source));
  taps.first.resize(target);
  taps.weights.assign(std::size_t{target} * taps.count, 0.0f);
  for (std::uint32_t out = 0; out < target; ++out) {
    // Pad on the right, or shift the span left where it would pass the end.
    const std::int64_t first = std::min<std::int64_t>(spans[out].first, std::int64_t{source} - taps.count);
    const std::int64_t shift = spans[out].first - first;
    taps.first[out] = static_cast<std::uint32_t>(first);
    for (std::size_t k = 0; k < spans[out].w.size(); ++k) {
      taps.weights[std::size_t{out} * taps.count + static_cast<std::size_t>(shift) + k] =
          static_cast<float>(spans[out].w[k]);
    }
  }
  return taps;
}

// The four channels of a pixel side by side (GCC's vector extension).
using Pixel = float __attribute__((vector_size(16)));

using Lanes = std::int32_t __attribute__((vector_size(16)));

// Rounds and clamps the four channels into bytes, all at once.
inline void store_pixel(Pixel sum, std::uint8_t* dst) {
  const Pixel zero = {0, 0, 0, 0};
  const Pixel top = {255, 255, 255, 255};
  sum += 0.5f;
  sum = sum < zero ? zero : sum;
  sum = sum > top ? top : sum;
  const Lanes v = __builtin_convertvector(sum, Lanes);
  for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(v[c]);
}

// Rows of `source` (width given by its stride) to rows of `width` pixels.
// N is the number of taps when it is small and known, else 0.
template <std::uint32_t N>
void horizontal_rows(const std::uint8_t* source, std::size_t source_stride, std::uint32_t rows,
                     const Taps& taps, std::uint32_t width, std::uint8_t* out) {
  const std::uint32_t count = N != 0 ? N : taps.count;
  // Each source row is turned into floats once, in one vectorised loop.
  std::vector<Pixel> row(source_stride / 4);
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* bytes = source + y * source_stride;
    float* samples = reinterpret_cast<float*>(row.data());
    for (std::size_t i = 0; i < source_stride; ++i) samples[i] = static_cast<float>(bytes[i]);
    std::uint8_t* dst = out + std::size_t{y} * width * 4;
    const float* w = taps.weights.data();
    for (std::uint32_t x = 0; x < width; ++x, w += count, dst += 4) {
      Pixel sum = {0, 0, 0, 0};
      const Pixel* p = row.data() + taps.first[x];
      for (std::uint32_t k = 0; k < count; ++k) sum += w[k] * p[k];
      store_pixel(sum, dst);
    }
  }
}

void horizontal(const std::uint8_t* source, std::size_t source_stride, std::uint32_t rows, const Taps& taps,
                std::uint32_t width, std::uint8_t* out) {
  switch (taps.count) {
    case 1:
      return horizontal_rows<1>(source, source_stride, rows, taps, width, out);
    case 2:
      return horizontal_rows<2>(source, source_stride, rows, taps, width, out);
    case 3:
      return horizontal_rows<3>(source, source_stride, rows, taps, width, out);
    case 4:
      return horizontal_rows<4>(source, source_stride, rows, taps, width, out);
    case 5:
      return horizontal_rows<5>(source, source_stride, rows, taps, width, out);
    default:
      return horizontal_rows<0>(source, source_stride, rows, taps, width, out);
  }
}

// Columns: each output row is the weighted sum of whole source rows.
void vertical(const std::uint8_t* source, std::size_t stride, const Taps& taps, std::uint32_t height,
              std::uint8_t* out) {
  std::vector<float> sum(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* w = taps.weights.data() + std::size_t{y} * taps.count;
    for (std::uint32_t k = 0; k < taps.count; ++k) {
      const float weight = w[k];
      if (weight == 0) continue;
      const std::uint8_t* row = source + std::size_t{taps.first[y] + k} * stride;
      for (std::size_t i = 0; i < stride; ++i) sum[i] += weight * static_cast<float>(row[i]);
    }
    std::uint8_t* dst = out + std::size_t{y} * stride;
    // Written out so that the loop vectorises.
    for (std::size_t i = 0; i < stride; ++i) {
      float v = sum[i] + 0.5f;
      v = v < 0.0f ? 0.0f : v;
      v = v > 255.0f ? 255.0f : v;
      dst[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
    }
  }
}

}  // namespace

namespace {

Result<Image> resize_separable(ImageView image, std::uint32_t width, std::uint32_t height, Kernel kernel) {
  static const std::string kResize = "resize";
  if (auto ok = detail::check_view(kResize, image, kMaxSide); !ok) return std::unexpected(ok.error());
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(ImageError::invalid_input(kResize, "each side of the result must be 1 to 16384"));
  }
  Image out = detail::blank(width, height);
  const std::size_t source_stride = std::size_t{image.width} * 4;
  const std::size_t stride = std::size_t{width} * 4;
  // Each pass only where its side changes; the horizontal one writes
  // straight into the result when the height stays.
  if (height == image.height) {
    if (width == image.width) {
      std::memcpy(out.rgba.data(), image.rgba.data(), out.rgba.size());
    } else {
      horizontal(image.rgba.data(), source_stride, image.height, make_taps(image.width, width, kernel), width,
                 out.rgba.data());
    }
    return out;
  }
  std::vector<std::uint8_t> across;
  const std::uint8_t* middle = image.rgba.data();
  if (width != image.width) {
    across.resize(stride * image.height);
    horizontal(image.rgba.data(), source_stride, image.height, make_taps(image.width, width, kernel), width,
               across.data());
    middle = across.data();
  }
  vertical(middle, stride, make_taps(image.height, height, kernel), height, out.rgba.data());
  return out;
}

}  // namespace

Result<Image> resize_triangle(ImageView image, std::uint32_t width, std::uint32_t height) {
  return resize_separable(image, width, height, Kernel::Triangle);
}

Result<Image> resize_lanczos3(ImageView image, std::uint32_t width, std::uint32_t height) {
  return resize_separable(image, width, height, Kernel::Lanczos3);
}

Result<Image> resize_box(ImageView image, std::uint32_t width, std::uint32_t height) {
  static const std::string kResize = "box resize";
  if (auto ok = detail::check_view(kResize, image, kMaxSide); !ok) return std::unexpected(ok.error());
  if (width == 0 || height == 0 || width > image.width || height > image.height) {
    return std::unexpected(
        ImageError::invalid_input(kResize, "each side of the result must be 1 to the source's side"));
  }
  Image out = detail::blank(width, height);
  // Block edges along one side: target i covers [edges[i], edges[i + 1]).
  const auto edges = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> e(std::size_t{to} + 1);
    for (std::uint32_t i = 0; i <= to; ++i) e[i] = static_cast<std::uint32_t>(std::uint64_t{i} * from / to);
    for (std::uint32_t i = 0; i < to; ++i) e[i + 1] = std::max(e[i + 1], e[i] + 1);
    return e;
  };
  const auto xs = edges(image.width, width);
  const auto ys = edges(image.height, height);
  const std::size_t source_stride = std::size_t{image.width} * 4;
  std::vector<std::uint64_t> sum(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0);
    for (std::uint32_t sy = ys[y]; sy < ys[y + 1]; ++sy) {
      const std::uint8_t* row = image.rgba.data() + std::size_t{sy} * source_stride;
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint64_t* acc = &sum[std::size_t{x} * 4];
        for (std::uint32_t sx = xs[x]; sx < xs[x + 1]; ++sx) {
          const std::uint8_t* px = row + std::size_t{sx} * 4;
          acc[0] += px[0];
          acc[1] += px[1];
          acc[2] += px[2];
          acc[3] += px[3];
        }
      }
    }
    const std::uint64_t rows = ys[y + 1] - ys[y];
    std::uint8_t* dst = out.rgba.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint64_t n = rows * (xs[x + 1] - xs[x]);
      for (std::size_t c = 0; c < 4; ++c)
        dst[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>((sum[std::size_t{x} * 4 + c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace cw::image
