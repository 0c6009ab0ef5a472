/*
 * Sorts the difference between two byte images into still, small or large. classify_frame_change
 * counts the bytes that differ by at least changed_step and grows one box around them; the count
 * decides whether anything moved, the area of the box how much.
 */
#include "cw/agent/frame_change.hpp"

#include <algorithm>

namespace cw::agent {
namespace {

constexpr int changed_step = 15;

// The step itself counts: 100 against 115 is a change, 100 against 114 is not.
bool changed(std::uint8_t x, std::uint8_t y) {
  const int d = static_cast<int>(x) - static_cast<int>(y);
  return d >= changed_step || d <= -changed_step;
}

}  // namespace

MotionLevel classify_frame_change(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                  std::size_t width) {
  // A width of 0 would keep the row loop from advancing and divide by zero below.
  if (width == 0) width = 1;
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t count = 0;
  std::size_t min_row = SIZE_MAX, max_row = 0, min_col = SIZE_MAX, max_col = 0;
  // Row by row: the counting loop stays branch-free (and vectorises); the
  // box edges are looked for only in rows that changed.
  for (std::size_t row_start = 0, row = 0; row_start < n; row_start += width, ++row) {
    const std::size_t len = std::min(width, n - row_start);
    const std::uint8_t* pa = a.data() + row_start;
    const std::uint8_t* pb = b.data() + row_start;
    std::size_t row_count = 0;
    for (std::size_t i = 0; i < len; ++i) row_count += changed(pa[i], pb[i]) ? 1 : 0;
    if (row_count == 0) continue;
    count += row_count;
    // row_count is not 0, so both searches meet a changed byte before they leave the row.
    std::size_t first = 0;
    while (!changed(pa[first], pb[first])) ++first;
    std::size_t last = len - 1;
    while (!changed(pa[last], pb[last])) --last;
    min_row = std::min(min_row, row);
    max_row = row;
    min_col = std::min(min_col, first);
    max_col = std::max(max_col, last);
  }
  const std::size_t total = std::max<std::size_t>(a.size() / width * width, 1);
  const double t = static_cast<double>(total);
  // For 640 by 360 bytes the limit lies between 25 and 26 changed bytes.
  if (count == 0 || static_cast<double>(count) / t < 0.00011) return MotionLevel::Still;
  // The box includes unchanged bytes, so two specks in opposite corners count as Large.
  const double area = static_cast<double>((max_row + 1 - min_row) * (max_col + 1 - min_col));
  return area / t < 0.12 ? MotionLevel::Small : MotionLevel::Large;
}

}  // namespace cw::agent
