// The shell's UI fonts in the toolkit: a proportional face leads the
// proportional family, a script's fallback draws from the next frame, and
// the key symbols of the shortcut texts draw from the first.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cw/core/unicode.hpp"
#include "cw/engine/shortcuts.hpp"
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

// The characters past ASCII of the recorded shortcuts' labels: every key
// code with every modifier, and the keys named by their character.
std::u32string label_symbols() {
  std::vector<engine::KeyPress> presses;
  const std::vector<std::string> all{"control", "option", "shift", "command"};
  for (std::uint32_t code = 0; code < 128; ++code) presses.push_back({all, std::nullopt, code});
  for (const char32_t c :
       {U'\x03', U'\x08', U'\x09', U'\x0A', U'\x0D', U'\x19', U'\x1B', U' ', U'\x7F', U'\uF700', U'\uF701',
        U'\uF702', U'\uF703', U'\uF728', U'\uF729', U'\uF72B', U'\uF72C', U'\uF72D'}) {
    std::string text;
    unicode::append_utf8(text, c);
    presses.push_back({{"shift"}, text, std::nullopt});
  }
  std::u32string out;
  for (const auto& label : engine::shortcut_labels(presses, engine::SingleKeys::show))
    for (const std::string& key : label.keys)
      for (std::string_view rest = key; !rest.empty();)
        if (const char32_t c = unicode::pop_front(rest); c >= 0x80 && out.find(c) == std::u32string::npos)
          out.push_back(c);
  return out;
}

// On a fresh start, a hover text holding every key symbol draws each in
// its own glyph in the tip's first frame: no "?" stands in for one.
TEST(ShellFonts, EveryShortcutSymbolDrawsInAHoverTextFromItsFirstFrame) {
  const std::u32string symbols(shortcut_symbols());
  // The program's texts write ⌘ ⌥ ⇧ ⌫ and the arrows; the labels of
  // recorded shortcuts use no symbol beyond the set either.
  for (const char32_t c : U"\u2318\u2325\u21E7\u232B\u2191\u2193" + label_symbols())
    EXPECT_NE(symbols.find(c), std::u32string::npos) << fmt::format("U+{:04X}", unsigned(c));
  ui::testing::Harness h;
  h.ctx().set_fonts(shell_start_font_files());
  h.ctx().set_fonts_lazily(shell_font_files);
  std::string tip = "Keys: ";
  for (const char32_t c : symbols) unicode::append_utf8(tip, c);
  const ui::Rect button = ui::Rect::from_min_size({100, 100}, {40, 40});
  std::vector<std::string> tips;
  auto draw = [&](ui::Ui& ui) {
    ui.hover_text(ui.interact(button, ui.make_id("keys"), ui::Sense::Click), tip);
  };
  h.move_to(button.center());
  // The toolkit knows what the pointer rests on from the frame after it came.
  for (int i = 0; i < 3 && tips.empty(); ++i) tips = h.frame(draw).output.tooltips;
  ASSERT_EQ(tips, std::vector<std::string>{tip});
  for (const char32_t c : symbols) EXPECT_TRUE(h.has_glyph(c)) << fmt::format("U+{:04X}", unsigned(c));
}

}  // namespace
}  // namespace cw::studio
