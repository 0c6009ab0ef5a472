/*
 * Decodes an MP4 box's type and total size, refusing sizes that cannot be right.
 */
#include "cw/media/mp4_box.hpp"

namespace cw::media {

std::uint64_t mp4_number(std::string_view bytes) {
  std::uint64_t value = 0;
  for (const char c : bytes.substr(0, 8)) value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

std::optional<Mp4BoxHeader> read_mp4_box_header(std::string_view head, std::uint64_t room) {
  if (head.size() < 8 || room < 8) return std::nullopt;
  Mp4BoxHeader box{std::string(head.substr(4, 4)), 8, mp4_number(head.substr(0, 4))};
  // A 32-bit size of 1 means a 64-bit size follows the type, making the header 16 bytes, not 8.
  if (box.size == 1) {
    if (head.size() < 16 || room < 16) return std::nullopt;
    box.size = mp4_number(head.substr(8, 8));
    box.header = 16;
  }
  if (box.size < box.header || box.size > room) return std::nullopt;
  return box;
}

}  // namespace cw::media
