// A colour look-up table, always three-dimensional: red, green, blue
// triples, red index fastest, then green, then blue (the order of .cube).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cw::render {

struct Lut {
  std::string title;
  std::vector<float> entries;  // 3 × size³ numbers
  std::uint32_t size = 0;      // edge of the table
  std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
  std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};

  // The table that maps every colour to itself; edge n, at least 2.
  static Lut identity(std::uint32_t n);
};

}  // namespace cw::render
