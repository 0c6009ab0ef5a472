// The shell's UI fonts in the toolkit: a proportional face leads the
// proportional family, and a script's fallback draws from the next frame.
#include <gtest/gtest.h>

#include <vector>

#include "cw/ui/harness.hpp"
#include "shell/fonts.hpp"

namespace cw::studio {
namespace {

using ui::FontKind;

TEST(ShellFonts, TheProportionalFamilyIsProportionalAndMonospaceStaysHack) {
  ui::testing::Harness h;
  h.ctx().set_fonts(shell_start_font_files());
  auto width = [&](const char* s, FontKind kind) { return h.ctx().layout(s, 14, kind).size.x; };
  width("iiii", FontKind::Monospace);  // asks for the monospace face, baked before the next frame
  h.frame([](ui::Ui&) {});
  EXPECT_LT(width("iiii", FontKind::Proportional), 0.6f * width("MMMM", FontKind::Proportional));
  EXPECT_FLOAT_EQ(width("iiii", FontKind::Monospace), width("MMMM", FontKind::Monospace));
}

// The texture coordinates a lone label's glyphs are drawn from.
std::vector<ui::Vec2> glyph_uvs(ui::testing::Harness& h, const char* text) {
  const ui::testing::FrameRecord f = h.frame([&](ui::Ui& ui) { ui.label(text, 14, ui::kWhite); });
  std::vector<ui::Vec2> out;
  for (const auto& list : f.draw_lists)
    for (const auto& v : list.vertices) out.push_back(v.uv);
  return out;
}

TEST(ShellFonts, AScriptsFirstCharacterDrawsInTheNextFrame) {
  ui::testing::Harness h;
  h.ctx().set_fonts(shell_start_font_files());
  h.ctx().set_fonts_lazily(shell_font_files);
  // Han from the CJK collection, Thai from its script's font.
  for (const char* text : {"\u4F60", "\u0E44"}) {
    const auto stand_in =
        glyph_uvs(h, text);  // notes the character; its fallback joins before the next frame
    const auto drawn = glyph_uvs(h, text);
    EXPECT_NE(drawn, stand_in) << text;
    EXPECT_NE(drawn, glyph_uvs(h, "?")) << text;
  }
}

}  // namespace
}  // namespace cw::studio
