// Packed archives written by the tests: a 16-byte prefix, the JSON header and
// the members' bytes one after another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "recording_fixture.hpp"

namespace cw::session::testing {

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The archive's bytes: file data begins right after the header.
inline std::string archive_bytes(std::string_view header, std::string_view data) {
  std::string out;
  auto length = static_cast<std::uint32_t>(header.size());
  put_u32(out, 4);
  put_u32(out, length + 8);  // header size H: data at 8 + H = 16 + length
  put_u32(out, length + 4);
  put_u32(out, length);
  out.append(header);
  out.append(data);
  return out;
}

inline void write_archive(const std::filesystem::path& path, std::string_view header, std::string_view data) {
  write_text(path, archive_bytes(header, data));
}

}  // namespace cw::session::testing
