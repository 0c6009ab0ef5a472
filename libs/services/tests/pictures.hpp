// Pictures the downloads are sent: a small whole one, as the picture
// caches keep them, and huge ones in small files.
#pragma once

#include <string>
#include <vector>

#include "cw/image/image.hpp"
#include "image/tests/huge_png.hpp"

namespace cw::services {

using image::testing::huge_png;

inline std::string small_jpeg() {
  const image::Image pixels{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 200)};
  const auto bytes = image::encode_jpeg(pixels, 90).value();
  return {bytes.begin(), bytes.end()};
}

// What a crash can leave of a cached file stored without a flush (nothing,
// or its first part), and a file that is no picture at all.
inline std::vector<std::string> broken_pictures(const std::string& picture) {
  return {std::string(), picture.substr(0, picture.size() / 2), std::string("kept")};
}

}  // namespace cw::services
