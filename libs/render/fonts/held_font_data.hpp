// The held fonts' TrueType bytes, embedded by the build (embed_fonts.py).
#pragma once

#include <cstddef>

namespace cw::render::detail {

struct HeldFontData {
  const char* kind;    // "SansSerif", "Serif", "Mono", "Heavy" or "Symbols"
  const char* subset;  // "latin", "latin-ext", "cyrillic" or "symbols"
  const unsigned char* bytes;
  std::size_t size;
};

extern const HeldFontData held_font_data[];
extern const std::size_t held_font_count;  // 0 when the build found no font packages
extern const char* const held_font_licences;

}  // namespace cw::render::detail
