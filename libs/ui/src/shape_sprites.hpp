// Rounded corners and small circles as sprites on a sheet of the font atlas.
//
// The toolkit draws a rounded rectangle's anti-aliased outline as a strip
// of some 60 triangles and a small circle as 50; a software renderer pays
// for each one. Drawn from sprites, a rounded rectangle no taller than a
// cap tile is three quads (its two ends and the straight middle stretched
// between them), a taller one nine (an outline eight), and a circle one,
// with the same coverage: one pixel of
// ramp across a filled edge, a stroke's band box-filtered over a pixel, as
// the toolkit's own fringes have it.
//
// A sprite is baked at the start of the frame after a shape first asks for
// it; until then (and for shapes beyond the sheet's limits) the shape is
// drawn as the toolkit's path, which looks the same, so no frame is asked
// for on its account. New sprites go onto the sheet at most every quarter
// second, so an animated radius cannot make every frame upload the atlas;
// a full sheet is cleared and filled again with what is shown, at most
// every two seconds.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "cw/ui/context.hpp"
#include "toolkit.hpp"

namespace cw::ui {

class ShapeSprites {
 public:
  // The sheet's size in the atlas, texels.
  static constexpr int kSheetWidth = 512;
  static constexpr int kSheetHeight = 256;

  // A rounded rectangle of `rounding` points filled (`band` 0) or stroked
  // along its edge with a band `band` points wide, drawn from sprites;
  // false when it cannot be (not yet baked, beyond the limits): the caller
  // then draws the toolkit's path. The rounding is clamped as the
  // toolkit's path clamps it.
  bool rounded_rect(ImDrawList* list, float pixels_per_point, ImVec2 min, ImVec2 max, float rounding,
                    float band, ImU32 color);
  // A circle filled (`band` 0) or stroked with its band centred on
  // `radius`, as rounded_rect.
  bool circle(ImDrawList* list, float pixels_per_point, ImVec2 center, float radius, float band, ImU32 color);

  // Once per atlas build: reserves the sheet before the build and draws
  // every sprite onto it after.
  void reserve(ImFontAtlas* atlas);
  void bake_all(ImFontAtlas* atlas);
  // Between builds: puts the sprites asked for onto the sheet, at most
  // every quarter second; true when the atlas's pixels changed (to be
  // uploaded again) or the sheet started again.
  bool bake_wanted(ImFontAtlas* atlas);
  // The sheet's area of the atlas, once built.
  [[nodiscard]] std::optional<FontTextureArea> sheet_area(ImFontAtlas* atlas) const;

 private:
  // A corner; a disc; a rounded rectangle's whole left end, top to bottom.
  enum class Kind : std::uint8_t { Corner, Disc, Cap };
  struct Key {
    Kind kind;
    int radius8;  // eighths of a pixel
    int band8;    // 0: filled
    // Where the shape's edge (corners) or centre (discs) falls inside its
    // pixel, eighths: the tile's texels are the pixels it covers.
    int phase_x8;
    int phase_y8;
    int rows = 0;     // caps: the tile's height, pixels
    int phase_b8 = 0; // caps: where the lower edge falls in its pixel, counted upwards
    auto operator<=>(const Key&) const = default;
  };
  struct Tile {
    int x = 0, y = 0;  // on the sheet
    int size = 0;      // texels a side
    int margin = 0;    // corners: whole pixels outside the edge's pixel; discs: pixels from the centre's
    int reach = 0;     // corners: texels from the tile's outer side to the straight column
    int rows = 0;      // caps: texels high (other tiles are square)
  };

  // The key's tile when the sheet holds it; null while it waits or if it
  // found no room.
  const Tile* find(const Key& key);
  // The atlas and the sheet's place on it, when `list` draws from it.
  ImFontAtlasCustomRect* sheet_for(const ImDrawList* list) const;
  bool place(const Key& key);
  // A rectangle's edges in pixels, with where each falls inside its pixel
  // (eighths; right and bottom counted backwards).
  struct Edges {
    float x0, x1, y0, y1;
    int left, right, top, bottom;
  };
  enum class Caps : std::uint8_t { Drawn, Waiting, TooTall };
  Caps cap_row(ImDrawList* list, const ImFontAtlasCustomRect& sheet, float ppp, const Edges& e, int radius8,
               int band8, ImU32 color);
  void draw(ImFontAtlas* atlas, const Key& key, const Tile& tile) const;

  std::map<Key, Tile> tiles_;
  // Tiles found lately, by a hash of their keys: a frame asks for the same
  // few again and again. Tiles stay where they are until the sheet starts again.
  struct Recent {
    Key key{};
    const Tile* tile = nullptr;
  };
  std::array<Recent, 32> recent_{};
  std::set<Key> wanted_;
  int sheet_rect_ = -1;
  bool sheet_ready_ = false;  // the atlas holds the sheet and its tiles
  int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
  double last_bake_ = -1e9;
  double last_reset_ = -1e9;
  bool crowded_ = false;  // a shape found no room on the sheet
};

}  // namespace cw::ui
