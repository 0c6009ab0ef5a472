#include <gtest/gtest.h>

#include <vector>

#include "cw/ui/context.hpp"

namespace cw::ui {
namespace {

// Hack alone, as the harness sets texts.
FontFiles hack() {
  FontFiles files = default_font_files();
  files.fallbacks.clear();
  return files;
}

// Whether laying out `asked` after the atlas was baked with `baked` needs the
// atlas built (and uploaded) again.
TEST(FontBake, FacesBakedFirstNeedNoSecondAtlas) {
  const std::vector<TextFace> start{{12}, {13, FontKind::Strong}};
  struct Case {
    std::vector<TextFace> baked;
    std::vector<TextFace> asked;
    bool built_again;
  };
  const Case cases[] = {
      {{}, {{14}}, false},  // the body size is always baked
      {start, start, false},
      {{}, start, true},
      {start, {{18}}, true},
  };
  for (const Case& c : cases) {
    Context ctx(hack());
    ctx.bake_fonts(c.baked);
    ctx.fonts_uploaded();
    for (const TextFace& f : c.asked) EXPECT_GT(ctx.layout("Record", f.size, f.kind).size.x, 0);
    ctx.update_fonts();
    EXPECT_EQ(ctx.fonts_changed(), c.built_again) << c.baked.size() << " baked, " << c.asked.size() << " asked";
  }
}

TEST(FontBake, TheSameFilesAgainKeepTheAtlas) {
  Context ctx(hack());
  ctx.bake_fonts({});
  ctx.fonts_uploaded();
  ctx.set_fonts(hack());
  ctx.update_fonts();
  EXPECT_FALSE(ctx.fonts_changed());
  // Other files are baked again.
  FontFiles other = hack();
  other.strong = other.proportional;
  ctx.set_fonts(other);
  ctx.update_fonts();
  EXPECT_TRUE(ctx.fonts_changed());
}

TEST(FontBake, TextBeforeTheFirstFrameBakesTheDefaults) {
  Context ctx;
  const float narrow = ctx.text_width("iiii", 14);
  EXPECT_GT(narrow, 0);
  // Hack: every character as wide as the next.
  EXPECT_FLOAT_EQ(ctx.text_width("WWWW", 14), narrow);
}

}  // namespace
}  // namespace cw::ui
