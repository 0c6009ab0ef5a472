// Separable triangle resize: each output row is the weighted sum of the
// source rows under the vertical filter (kept in one row of floats), then
// each output pixel the weighted sum of that row under the horizontal filter.
#include <algorithm>
#include <cmath>

#include "codecs.hpp"

namespace cw::image {

namespace {

// The source span and normalised weights of every output position on one axis.
struct Taps {
  std::vector<std::uint32_t> first;  // per output position
  std::vector<std::uint32_t> count;  // per output position
  std::vector<std::uint32_t> start;  // offset of its weights in `weights`
  std::vector<float> weights;
};

Taps make_taps(std::uint32_t source, std::uint32_t target) {
  Taps taps;
  taps.first.resize(target);
  taps.count.resize(target);
  taps.start.resize(target);
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  // Reducing widens the filter so that every source pixel counts.
  const float scale = std::max(ratio, 1.0f);
  const float support = scale;
  for (std::uint32_t out = 0; out < target; ++out) {
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const auto left =
        static_cast<std::int64_t>(std::clamp(std::floor(centre - support), 0.0f, float(source - 1)));
    const auto right = static_cast<std::int64_t>(
        std::clamp(std::ceil(centre + support), static_cast<float>(left + 1), static_cast<float>(source)));
    taps.first[out] = static_cast<std::uint32_t>(left);
    taps.start[out] = static_cast<std::uint32_t>(taps.weights.size());
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = std::max(0.0f, 1.0f - std::abs((static_cast<float>(i) + 0.5f - centre) / scale));
      taps.weights.push_back(w);
      sum += w;
    }
    taps.count[out] = static_cast<std::uint32_t>(right - left);
    if (sum > 0) {
      for (std::uint32_t k = 0; k < taps.count[out]; ++k) taps.weights[taps.start[out] + k] /= sum;
    }
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

Result<Image> resize_triangle(ImageView image, std::uint32_t width, std::uint32_t height) {
  static const std::string kResize = "resize";
  if (auto ok = detail::check_view(kResize, image, kMaxSide); !ok) return std::unexpected(ok.error());
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(detail::invalid_input(kResize, "each side of the result must be 1 to 16384"));
  }
  if (width == image.width && height == image.height) {
    return Image{width, height, std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.end())};
  }
  const Taps across = make_taps(image.width, width);
  const Taps down = make_taps(image.height, height);
  Image out = detail::blank(width, height);
  const std::size_t source_row = std::size_t{image.width} * 4;
  std::vector<float> row(source_row);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const float w = down.weights[down.start[y] + k];
      const std::uint8_t* src = image.rgba.data() + std::size_t{down.first[y] + k} * source_row;
      for (std::size_t i = 0; i < source_row; ++i) row[i] += w * static_cast<float>(src[i]);
    }
    std::uint8_t* dst = out.rgba.data() + out.offset(0, y);
    for (std::uint32_t x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      const float* weights = across.weights.data() + across.start[x];
      const float* src = row.data() + std::size_t{across.first[x]} * 4;
      for (std::uint32_t k = 0; k < across.count[x]; ++k, src += 4) {
        r += weights[k] * src[0];
        g += weights[k] * src[1];
        b += weights[k] * src[2];
        a += weights[k] * src[3];
      }
      dst[0] = to_byte(r);
      dst[1] = to_byte(g);
      dst[2] = to_byte(b);
      dst[3] = to_byte(a);
      dst += 4;
    }
  }
  return out;
}

}  // namespace cw::image
