// A small whole picture, as the picture caches keep them.
#pragma once

#include <string>
#include <vector>

#include "cw/image/image.hpp"

namespace cw::services {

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
