// How a new chapter is named: from the words said where it starts.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "cw/engine/captions.hpp"

namespace cw::studio {

// Up to five words starting from 200 ms before `source_ms` to 8 s after it,
// joined by spaces, trailing punctuation removed and an ASCII first letter
// upper-cased; "Chapter {number}" when no word is there.
std::string default_chapter_title(std::span<const engine::CaptionLine> lines, double source_ms,
                                  std::size_t number);

}  // namespace cw::studio
