// The header of an MP4 (ISO base media) box, as the readers that walk a
// file's boxes without ffmpeg take it: the segment check of a recording and
// the rescue of a package whose recording was cut short. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cw::media {

struct Mp4BoxHeader {
  std::string type;          // four characters: "moof", "traf", …
  std::uint64_t header = 8;  // 8, or 16 with a 64-bit size
  std::uint64_t size = 0;    // the whole box, its header included
};

// The unsigned number the bytes write, most significant first (the boxes'
// fields); at most 8 bytes.
std::uint64_t mp4_number(std::string_view bytes);

// The most bytes a box header takes: read this many (or what is left) and
// hand them to read_mp4_box_header().
inline constexpr std::size_t mp4_box_header_bytes = 16;

// The header at the start of `head` of a box that must end within `room`
// bytes of its start. None when `head` is shorter than the header, the size
// is smaller than the header or reaches past `room`, or the size is 0 (a box
// "to the end of the file", which no file of ours holds).
std::optional<Mp4BoxHeader> read_mp4_box_header(std::string_view head, std::uint64_t room);

}  // namespace cw::media
