// Text helpers of the voice engines.
#pragma once

#include <string_view>
#include <vector>

namespace cw::speech::detail {

// The pieces of the text between runs of Unicode whitespace, empty ones dropped.
std::vector<std::string_view> split_words(std::string_view text);

// The text without the Unicode whitespace at its end.
std::string_view trim_white_space_end(std::string_view text);

}  // namespace cw::speech::detail
