// Rows of text as single sprites on a sheet of the font atlas.
//
// The toolkit draws text as one quad (two triangles) per glyph. A software
// renderer pays for every triangle it sets up and bins, whatever its size,
// so a screen full of static labels costs far more than its pixels. A row
// drawn in two frames goes onto the sheet the second time: its glyphs are
// copied texel for texel from the atlas into one bitmap, and from then on
// the row is one quad, tinted like the glyphs were. Only rows whose glyphs
// sit on whole texels at the font's own size are taken, so the sprite's
// pixels are the glyphs' own; anything else (a scaled face, a coloured
// glyph, a row too wide for the sheet) stays glyphs. A row that changes
// every frame (a running timer) never reaches the sheet.
//
// Rows are baked during the frame, into areas no quad of the frame uses
// yet; the runner uploads the changed areas before it draws the frame
// (Context::font_texture_changes). A full sheet takes no more rows; it is
// emptied at the start of a frame, no sooner than two seconds after it
// started, and filled again with what is shown then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atlas_changes.hpp"
#include "atlas_sheet.hpp"
#include "cw/ui/context.hpp"
#include "toolkit.hpp"

namespace cw::ui {

class TextRows {
 public:
  // Baked rows are noted in `changes`, for the runner's upload.
  explicit TextRows(AtlasChanges& changes) : changes_(&changes) {}

  // The sheet's size in the atlas, texels.
  static constexpr int kSheetWidth = 1024;
  static constexpr int kSheetHeight = 768;

  // Draws one row of text (`text` holds no line break) as AddText would,
  // from the sheet; false when the caller draws it as glyphs.
  bool draw(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 color, std::string_view text);

  // Once per atlas build: reserves the sheet before it and empties it after.
  void reserve(ImFontAtlas* atlas);
  void built(ImFontAtlas* atlas);
  // At the start of each frame; true when the sheet started again.
  bool begin_frame(std::uint64_t frame);

 private:
  struct Row {
    std::uint64_t seen = 0;  // the last frame that drew it
    bool baked = false;      // on the sheet
    bool refused = false;    // drawn as glyphs for good
    float ox = 0, oy = 0;    // the bitmap's corner from the row's (truncated) position
    float w = 0, h = 0;      // its size, texels = points
    ImVec2 uv0, uv1;
  };
  bool bake(ImFontAtlas* atlas, ImFont* font, float size, std::string_view text, Row& row);

  AtlasChanges* changes_;
  std::unordered_map<std::string, Row> rows_;
  std::string key_;  // the lookup's key, kept for its memory
  AtlasSheet sheet_{kSheetWidth, kSheetHeight};
  std::uint64_t frame_ = 0;
};

}  // namespace cw::ui
