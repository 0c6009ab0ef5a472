// A sheet reserved on the font atlas, filled with tiles on shelves of one
// height each. A clear texel right of and below each tile (and a clear
// first column and row) keeps the filter off its neighbours. A sheet that
// found no room for a tile is crowded: it takes no more until its owner
// empties it between frames, no sooner than kSheetRestartEvery seconds
// after it started.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "toolkit.hpp"

namespace cw::ui {

class AtlasSheet {
 public:
  AtlasSheet(int width, int height) : width_(width), height_(height) {}

  // Before an atlas build: the sheet's room, on an atlas wide enough for
  // it beside the glyphs whatever their area.
  void reserve(ImFontAtlas* atlas) {
    atlas->TexDesiredWidth = std::max(atlas->TexDesiredWidth, 2048);
    rect_ = atlas->AddCustomRectRegular(width_, height_);
    ready_ = false;
  }
  // After it: empty, at the corner the build gave it.
  void built(const ImFontAtlas* atlas) {
    empty();
    ready_ = packed_corner(atlas, rect_, corner_x_, corner_y_);
  }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] bool crowded() const { return crowded_; }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  // Empties a crowded sheet once it may start again; true when it did.
  bool restart_if_due() {
    if (!crowded_ || now_seconds() - started_ < kSheetRestartEvery) return false;
    empty();
    return true;
  }

  // A w × h tile's corner on the atlas; false when it found no room.
  bool place(int w, int h, int& x, int& y) {
    if (crowded_) return false;
    for (Shelf& s : shelves_) {
      if (s.h == h + 1 && s.x + w + 1 <= width_) {
        x = corner_x_ + s.x;
        y = corner_y_ + s.y;
        s.x += w + 1;
        return true;
      }
    }
    if (w + 2 > width_ || next_y_ + h + 1 > height_) {
      crowded_ = true;
      return false;
    }
    if (shelves_.empty()) started_ = now_seconds();
    shelves_.push_back({next_y_, h + 1, 1 + w + 1});
    x = corner_x_ + 1;
    y = corner_y_ + next_y_;
    next_y_ += h + 1;
    return true;
  }

 private:
  struct Shelf {
    int y = 0, h = 0, x = 0;
  };
  void empty() {
    shelves_.clear();
    next_y_ = 1;
    crowded_ = false;
  }

  int width_, height_;
  int rect_ = -1;
  int corner_x_ = 0, corner_y_ = 0;
  bool ready_ = false;
  bool crowded_ = false;
  double started_ = -1e9;
  std::vector<Shelf> shelves_;
  int next_y_ = 1;
};

// Every 256 frames, forgets the entries of `tiles` (a map to records with
// `baked` and `seen`) that were asked for but never put on a sheet and not
// drawn for kSheetForgetAfter frames: rows and icons met once go again.
template <class Map>
void forget_unbaked(Map& tiles, std::uint64_t frame) {
  if (frame % 256 != 0) return;
  std::erase_if(tiles, [&](const auto& entry) {
    return !entry.second.baked && entry.second.seen + kSheetForgetAfter < frame;
  });
}

}  // namespace cw::ui
