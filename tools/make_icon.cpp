// Draws the program's 256 × 256 icon (a rounded square in the accent colour
// with a white record dot inside a ring) and writes it as a C++ source file
// holding the PNG bytes: make_icon <out.cpp>.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "cw/image/image.hpp"

// Works out each pixel on its own from distances to shapes, with no drawing calls, then encodes
// the whole image in memory before the output file is opened, so a failed encoding leaves an
// existing file untouched.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon <out.cpp>\n");
    return 2;
  }
  constexpr int n = 256;
  cw::image::Image img{n, n, std::vector<std::uint8_t>(n * n * 4, 0)};
  auto coverage_round_rect = [](double x, double y) {
    const double r = 56, lo = 8 + r, hi = n - 8 - r;
    // Distance beyond the inner box 64..192, zero inside it. At mid-height, x = 8.5 gives 55.5 and
    // coverage 1, while x = 7.5 gives 56.5 and coverage 0.
    const double dx = std::max({lo - x, 0.0, x - hi}), dy = std::max({lo - y, 0.0, y - hi});
    return std::clamp(r + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const double a = coverage_round_rect(cx, cy);
      const double d = std::hypot(cx - n / 2.0, cy - n / 2.0);
      const double dot = std::clamp(44.5 - d, 0.0, 1.0);
      // Half coverage falls at 8 from radius 76, so the ring spans radii 68 to 84 with one-pixel
      // soft edges.
      const double ring = std::clamp(8.5 - std::abs(d - 76), 0.0, 1.0);
      const double white = std::max(dot, ring);
      const std::size_t o = img.offset(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      auto mix = [&](double base) {
        return static_cast<std::uint8_t>(std::lround(base + (255 - base) * white));
      };
      // Colour is not multiplied by alpha; the square's edge fades through the fourth byte alone.
      img.rgba[o] = mix(0xff);
      img.rgba[o + 1] = mix(0x8a);
      img.rgba[o + 2] = mix(0x5c);
      img.rgba[o + 3] = static_cast<std::uint8_t>(std::lround(255 * a));
    }
  auto png = cw::image::encode_png(img, cw::image::PngCompression::Default);
  if (!png) {
    std::fprintf(stderr, "make_icon: encoding failed\n");
    return 1;
  }
  std::ofstream out(argv[1]);
  // Namespace-scope constants are internal by default; the extern declarations let other source
  // files link to them.
  out << "// Made at build time by tools/make_icon.\n#include <cstddef>\n#include <cstdint>\n"
         "namespace cw::studio {\nextern const std::uint8_t kIconPng[];\nextern const std::size_t "
         "kIconPngSize;\n"
         "const std::uint8_t kIconPng[] = {";
  // Without the cast to int, each byte would be written as a character.
  for (std::size_t i = 0; i < png->size(); ++i)
    out << (i % 20 == 0 ? "\n" : "") << static_cast<int>((*png)[i]) << ",";
  out << "};\nconst std::size_t kIconPngSize = sizeof(kIconPng);\n}  // namespace cw::studio\n";
  return out ? 0 : 1;
}
