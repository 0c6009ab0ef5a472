// What a child process said, for the tool's own messages.
#pragma once

#include <string>
#include <string_view>

#include "cw/core/unicode.hpp"

namespace cw::tool {

// The last line of a child's error output, trimmed, as valid UTF-8; empty
// when it said nothing.
inline std::string last_line(std::string_view text) {
  const std::string_view t = unicode::trim_white_space(text);
  const std::size_t cut = t.find_last_of('\n');
  return unicode::to_valid_utf8(unicode::trim_white_space(cut == std::string_view::npos ? t : t.substr(cut + 1)));
}

}  // namespace cw::tool
