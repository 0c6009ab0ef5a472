// Text in the held fonts: the faces, the font files, and text laid out in
// rows (Context::layout makes it; Painter::text draws it).
//
// Threads: the UI thread, as the Context that lays it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cw/ui/geometry.hpp"

namespace cw::ui {

// Strong is the bold face for titles and other strong text; its sizes are
// baked when a text first asks for them (the regular face stands in for
// that one frame).
enum class FontKind : std::uint8_t { Proportional, Monospace, Strong };

// Text laid out for drawing: rows with their widths.
struct Galley {
  struct Row {
    std::string text;
    std::size_t begin = 0;  // byte offset of the row in the laid-out text
    Vec2 offset;            // from the galley's top-left
    float width = 0;
  };
  std::vector<Row> rows;
  Vec2 size;
  float font_size = 14;
  FontKind font = FontKind::Proportional;
  bool elided = false;
};

enum class Wrap : std::uint8_t {
  None,          // one row per line of the text
  Words,         // rows break between words (inside a word only when it alone is too wide)
  OneRowElided,  // at most one row, broken anywhere, ending in "…" when cut
};

// A face of the atlas: a font file (read once), or bytes that their owner
// keeps for as long as the context lives.
struct FontSource {
  std::string file;
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  int face = 0;  // index in a collection
  friend bool operator==(const FontSource&, const FontSource&) = default;
};

struct FontFiles {
  // When set, these lead the proportional family in order, and the
  // proportional file comes after the fallbacks, as the last resort.
  std::vector<FontSource> proportional_lead;
  std::string proportional;            // e.g. Hack-Regular.ttf
  std::string monospace;               // may equal proportional
  std::string strong;                  // bold face; empty: the proportional file
  std::vector<std::string> fallbacks;  // merged for characters the main fonts lack
  std::vector<int> fallback_faces;     // face index in its file of each fallback (0 when absent)
  // Characters baked from the first build on, from whichever face maps
  // them (the fallbacks too): a program's key symbols, which its hover
  // texts show before any other text has asked for them.
  std::u32string symbols;
  friend bool operator==(const FontFiles&, const FontFiles&) = default;
};
// A face of the atlas at one size, as texts ask for it.
struct TextFace {
  float size = 14;
  FontKind kind = FontKind::Proportional;
};

// Hack from the system's fonts, DejaVu Sans Bold for strong text, with
// DejaVu Sans and the Noto CJK fonts as fallbacks where installed. Asked of
// fontconfig once per process.
FontFiles default_font_files();

}  // namespace cw::ui
