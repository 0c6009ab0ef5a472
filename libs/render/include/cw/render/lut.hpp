// A colour look-up table, always three-dimensional: red, green, blue
// triples, red index fastest, then green, then blue (the order of .cube).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cw/render/error.hpp"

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

// The text of a .cube file: a 3D table (edge 2..129), or a 1D table of
// three curves resampled into a 3D table of edge 33. Entries stay as
// written, except that one that is not a finite number is stored as 0. A
// leading UTF-8 byte-order mark is skipped; a bad data line is shown by its
// first 80 characters.
Result<Lut> parse_cube_lut(std::string_view text);

// The file read as UTF-8 (at most 256 MiB, a link followed) and parsed.
// Fails with "reading {path}" or "parsing {path}", the cause below it.
Result<Lut> load_cube_lut(const std::filesystem::path& path);
// The same for a file's bytes that the caller read (a package's own file,
// opened without following links).
Result<Lut> parse_cube_file(const std::filesystem::path& path, std::string_view bytes);

inline constexpr std::uint64_t max_cube_file_bytes = std::uint64_t{256} << 20;

}  // namespace cw::render
