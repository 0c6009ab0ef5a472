/*
 * Builds a look-up table that maps colours to themselves, red varying fastest, then green, then
 * blue.
 */
#include "cw/render/lut.hpp"

namespace cw::render {

Lut Lut::identity(std::uint32_t n) {
  Lut lut;
  // With an edge of 1, last would be 0 and the entries 0 / 0.
  lut.size = n < 2 ? 2 : n;
  lut.title = "Identity";
  const std::uint32_t e = lut.size;
  lut.entries.reserve(std::size_t{3} * e * e * e);
  const float last = static_cast<float>(e - 1);
  for (std::uint32_t b = 0; b < e; ++b)
    for (std::uint32_t g = 0; g < e; ++g)
      for (std::uint32_t r = 0; r < e; ++r) {
        lut.entries.push_back(static_cast<float>(r) / last);
        lut.entries.push_back(static_cast<float>(g) / last);
        lut.entries.push_back(static_cast<float>(b) / last);
      }
  return lut;
}

}  // namespace cw::render
