// The areas of the font atlas drawn on since the runner last uploaded it:
// the sheets of shapes, text rows and icons note what they bake, and the
// runner uploads just those areas before it draws the frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cw/ui/context.hpp"

namespace cw::ui {

struct AtlasChanges {
  std::vector<FontTextureArea> areas;
  // Grows at every text row or icon drawn without its sheet that drawing it
  // again in a later frame would put on the sheet: what a frame drew with
  // it is not what the next frames draw (paint memos keep no such block).
  std::uint64_t pending = 0;

  // A long list merges into one area, which bounds it where no runner
  // uploads (headless frames).
  void note(FontTextureArea area) {
    areas.push_back(area);
    if (areas.size() <= kMaxAreas) return;
    FontTextureArea all = areas.front();
    for (const FontTextureArea& c : areas) {
      const int x1 = std::max(all.x + all.width, c.x + c.width), y1 = std::max(all.y + all.height, c.y + c.height);
      all.x = std::min(all.x, c.x);
      all.y = std::min(all.y, c.y);
      all.width = x1 - all.x;
      all.height = y1 - all.y;
    }
    areas.assign(1, all);
  }

 private:
  static constexpr std::size_t kMaxAreas = 32;
};

}  // namespace cw::ui
