// Icons as single sprites on a sheet of the font atlas.
//
// An icon is a handful of strokes, arcs and fills, each with its
// anti-aliased fringe: forty to a hundred triangles that a software
// renderer sets up one by one. An icon drawn in one opaque colour at the
// same size and the same place inside its pixel a second time has its
// triangles rasterised here, as the renderer would (coverage at pixel
// centres, the vertices' alpha and the atlas's texels, laid over each
// other), onto the sheet; from then on it is one quad in its colour.
// Icons in translucent colours, or drawn across a change of texture or
// clip, stay shapes. Tiles are made during the frame, in room no quad
// uses yet, and uploaded by the runner with the text rows; a full sheet
// takes no more until it starts again, no sooner than two seconds after
// it started.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "atlas_changes.hpp"
#include "atlas_sheet.hpp"
#include "cw/ui/context.hpp"
#include "toolkit.hpp"

namespace cw::ui {

class IconSprites {
 public:
  // Baked areas are noted in `changes`, for the runner's upload.
  explicit IconSprites(AtlasChanges& changes) : changes_(&changes) {}

  static constexpr int kSheetWidth = 512;
  static constexpr int kSheetHeight = 256;

  // `look` names what the icon looks like at its size; `anchor` is where
  // it is drawn (points), `pixels_per_point` the frame's.
  struct Use {
    std::uint64_t look = 0;
    Vec2 anchor;
    float pixels_per_point = 1;
    ImU32 color = 0;
  };
  // Where the caller's own drawing of an icon began in the list.
  struct Start {
    int vertices = 0, indices = 0, commands = 0;
  };

  // Draws the icon from the sheet; false when the caller draws its shapes
  // (between start() and took()).
  bool draw(ImDrawList* list, const Use& use);
  [[nodiscard]] static Start start(const ImDrawList* list);
  // After the caller drew the icon: its triangles go onto the sheet when
  // it was drawn before.
  void took(ImDrawList* list, const Use& use, const Start& from);

  void reserve(ImFontAtlas* atlas);
  void built(ImFontAtlas* atlas);
  // At the start of each frame; true when the sheet started again.
  bool begin_frame(std::uint64_t frame);

 private:
  struct Key {
    std::uint64_t look;
    int phase_x8, phase_y8, ppp8;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>{}(
          k.look * 0x9E3779B97F4A7C15ull ^
          static_cast<std::uint64_t>(k.phase_x8 | k.phase_y8 << 3 | k.ppp8 << 6));
    }
  };
  struct Tile {
    std::uint64_t seen = 0;
    bool baked = false;
    bool refused = false;
    int x = 0, y = 0, w = 0, h = 0;  // on the atlas, texels
    float ox = 0, oy = 0;            // the tile's corner from the anchor's pixel, pixels
  };
  static Key key_of(const Use& use);

  AtlasChanges* changes_;
  std::unordered_map<Key, Tile, KeyHash> tiles_;
  AtlasSheet sheet_{kSheetWidth, kSheetHeight};
  std::uint64_t frame_ = 0;
};

}  // namespace cw::ui
