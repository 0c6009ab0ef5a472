// The held fonts and the text layer over them.
#include <gtest/gtest.h>

#include <hb.h>

#include <cmath>

#include "cw/render/text/fonts.hpp"
#include "cw/render/text/text.hpp"

namespace cw::render {
namespace {

// An empty list stops the test here, before an index such as [3] could read past its end.
#define REQUIRE_HELD_FONTS()                                                                              \
  ASSERT_FALSE(held_faces(FontKind::SansSerif).empty())                                                   \
      << "held fonts missing from the build: run scripts/setup (it packs them into ~/.cache/clipwright) " \
         "and configure again"

TEST(HeldFonts, MetricsOfEachKind) {
  REQUIRE_HELD_FONTS();
  struct Row {
    FontKind kind;
    // In the font's design units, upem of them to the em; the descender is negative because it
    // lies below the baseline.
    int upem, ascender, descender;
  };
  for (const Row& row : {Row{FontKind::SansSerif, 2048, 1984, -494}, Row{FontKind::Serif, 1000, 1036, -335},
                         Row{FontKind::Mono, 1000, 1020, -300}, Row{FontKind::Heavy, 1000, 968, -251}}) {
    const auto& faces = held_faces(row.kind);
    // Fatal, since the checks below index as far as faces[3].
    ASSERT_EQ(faces.size(), 4u) << "Latin, Latin Extended, Cyrillic, Symbols";
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(faces[i]->units_per_em(), row.upem);
      EXPECT_EQ(faces[i]->ascender(), row.ascender);
      EXPECT_EQ(faces[i]->descender(), row.descender);
    }
    // The Symbols face keeps 2048 units to the em even in kinds whose other faces have 1000, so a
    // scale has to be worked out for each face and not once for a set.
    EXPECT_EQ(faces[3]->units_per_em(), 2048) << "Symbols is Inter's";
    EXPECT_EQ(faces[3]->ascender(), 1984);
    EXPECT_EQ(faces[3]->descender(), -494);
  }
  // Compares the pointers, not the metrics: both kinds must hold the very same face.
  EXPECT_EQ(held_faces(FontKind::SansSerif)[3], held_faces(FontKind::Heavy)[3]) << "one shared Symbols face";
  EXPECT_NE(std::string(held_font_licences()).find("SIL Open Font License"), std::string::npos);
}

TEST(HeldFonts, CharactersComeFromTheirSubset) {
  REQUIRE_HELD_FONTS();
  const FontSet set = font_set(FontKind::SansSerif, 100);
  struct Row {
    const char* text;
    // Index into the set's faces, in the order Latin, Latin Extended, Cyrillic, Symbols.
    std::size_t face;
  };
  for (const Row& row : {Row{"Ä", 0}, Row{"ş", 1}, Row{"Ж", 2}, Row{"⌘", 3}}) {
    const ShapedText shaped = shape_text(set, row.text);
    ASSERT_EQ(shaped.glyphs.size(), 1u) << row.text;
    EXPECT_EQ(shaped.glyphs[0].face, set.faces[row.face]) << row.text;
    EXPECT_NE(shaped.glyphs[0].glyph, 0) << row.text;
  }
  // The faces go 0, 3, 0, and each change starts a new run; the two outer letters share a face but
  // are not joined into one run.
  EXPECT_EQ(run_count(set, "a⌘b"), 3u);
  const ShapedText abc = shape_text(set, "a⌘b");
  ASSERT_EQ(abc.glyphs.size(), 3u);
  EXPECT_EQ(abc.glyphs[0].face, set.faces[0]);
  EXPECT_EQ(abc.glyphs[1].face, set.faces[3]);
  EXPECT_EQ(abc.glyphs[2].face, set.faces[0]);
  EXPECT_GT(abc.glyphs[2].x, abc.glyphs[1].x) << "the pen runs on from run to run";
  EXPECT_TRUE(shape_text(set, "").glyphs.empty());
  EXPECT_EQ(shape_text(set, "").advance, 0.0f);
}

TEST(HeldFonts, SizesAndKinds) {
  REQUIRE_HELD_FONTS();
  const FontSet set = font_set(FontKind::SansSerif, 100);
  // The size is the line height, not the em: 1984 + 494 = 2478 units fill 100 pixels, so an em of
  // 2048 units is about 82.65 and the ascent about 80.06.
  EXPECT_NEAR(em_size(set), 100.0 * 2048 / 2478, 1e-4);
  EXPECT_NEAR(ascent(set), 1984.0 * 100 / 2478, 1e-4);
  EXPECT_NEAR(line_height(set), 100, 1e-4);
  // A face's scale is the set's em size divided by that face's own units per em, here about 0.0404
  // pixels to the unit.
  EXPECT_NEAR(face_scale(set, *set.faces[3]), 100.0 * 2048 / 2478 / 2048, 1e-7);
  EXPECT_EQ(font_kind_from_name("serif"), FontKind::Serif);
  // Names are matched by case, and one that is not known gives SansSerif.
  EXPECT_EQ(font_kind_from_name("Serif"), FontKind::SansSerif);
  EXPECT_EQ(font_kind_from_name("mono"), FontKind::Mono);
  EXPECT_EQ(font_kind_from_name("monospace"), FontKind::Mono);
  EXPECT_EQ(font_kind_from_name("heavy"), FontKind::Heavy);
  EXPECT_EQ(font_kind_from_name("sans-serif"), FontKind::SansSerif);
}

TEST(Text, GapsAndMeasuring) {
  REQUIRE_HELD_FONTS();
  const FontSet set = font_set(FontKind::SansSerif, 40);
  const float space = space_advance(set);
  EXPECT_GT(space, 0.0f);
  // Only Japanese on both sides of the gap closes it; with a Latin or an empty word on either side
  // the full space stays.
  EXPECT_EQ(word_gap(set, "日本", "語"), 0.0f);
  EXPECT_EQ(word_gap(set, "日本", "abc"), space);
  EXPECT_EQ(word_gap(set, "abc", "日本"), space);
  EXPECT_EQ(word_gap(set, "", "語"), space);
  const std::vector<std::string> one{"Hello"};
  // Exact equality holds because a single word has no gap to add.
  EXPECT_EQ(measure_words(one, set).total, shape_text(set, "Hello").advance);
  EXPECT_EQ(measure_words(std::vector<std::string>{}, set).total, 0.0f);
  const std::vector<std::string> two{"Hello", "world"};
  const WordWidths m = measure_words(two, set);
  EXPECT_FLOAT_EQ(m.total, m.widths[0] + space + m.widths[1]);
}

TEST(Text, CoverageAddsUpAndStaysInTheCanvas) {
  REQUIRE_HELD_FONTS();
  const FontSet set = font_set(FontKind::SansSerif, 40);
  Coverage once(60, 50), twice(60, 50);
  draw_text_coverage(set, "o", 10, 35, once);
  draw_text_coverage(set, "o", 10, 35, twice);
  draw_text_coverage(set, "o", 10, 35, twice);
  float covered = 0;
  for (std::size_t i = 0; i < once.values.size(); ++i) {
    // Coverage is summed and capped at 1: drawing twice turns 0.4 into 0.8, but 0.7 into 1.
    EXPECT_FLOAT_EQ(twice.values[i], std::min(2 * once.values[i], 1.0f));
    covered += once.values[i];
  }
  // A canvas left blank would pass the loop above, as 0 equals twice 0, so some ink is asked for
  // too.
  EXPECT_GT(covered, 50.0f);
  // Hanging over the left and top edges: drawn in part, nothing outside.
  Coverage edge(20, 20);
  draw_text_coverage(set, "W", -15, 10, edge);
  float part = 0;
  for (float v : edge.values) part += v;
  EXPECT_GT(part, 0.0f);
  // A glyph far outside draws nothing and costs nothing.
  Coverage far(20, 20);
  draw_text_coverage(set, "W", 1e9f, -1e9f, far);
  for (float v : far.values) EXPECT_EQ(v, 0.0f);
}

TEST(Text, BlurBlendBoxAndDirection) {
  Coverage c(4, 3);
  // A single full pixel in the corner, where the blur's window hangs over two edges.
  c.values[0] = 1;
  // Radius 1 averages 3 × 3 pixels, so the 1 reaches x and y below 2 as 1/9 each. The divisor
  // stays 9 at the edge, where only four pixels of the window are on the canvas: what lies outside
  // counts as 0.
  box_blur(c, 1);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      EXPECT_FLOAT_EQ(c.values[y * 4 + x], x < 2 && y < 2 ? 1.0f / 9 : 0.0f) << x << "," << y;

  std::uint8_t p[4] = {10, 20, 30, 40};
  // Alpha 1 replaces the pixel whole, its old alpha of 40 included; 0.5 × 255 = 127.5 rounds up to
  // 128.
  blend_over(p, 1, 0.5f, 0, 1);
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{255, 128, 0, 255}));
  std::uint8_t q[4] = {0, 0, 0, 0};
  // The stored colour is multiplied by its alpha: white at half alpha over nothing gives 128 in
  // all four bytes, where unmultiplied colour would stay 255.
  blend_over(q, 1, 1, 1, 0.5f);
  EXPECT_EQ((std::array<int, 4>{q[0], q[1], q[2], q[3]}), (std::array<int, 4>{128, 128, 128, 128}));
  std::uint8_t unchanged[4] = {1, 2, 3, 4};
  blend_over(unchanged, 1, 1, 1, 0);
  EXPECT_EQ(unchanged[3], 4);

  // Full coverage well inside the box and none far outside it; the soft edge between is not
  // checked here.
  EXPECT_FLOAT_EQ(rounded_box_coverage(5, 5, 5.5f, 5.5f, 3, 3, 1), 1.0f);
  EXPECT_FLOAT_EQ(rounded_box_coverage(20, 5, 5.5f, 5.5f, 3, 3, 1), 0.0f);

  using V = std::vector<std::string>;
  // The first character with a direction of its own decides, looking through the words in order.
  // Digits and punctuation are passed over, so "42" leaves the choice to the Arabic word after it,
  // and a list with no such character is not right to left.
  EXPECT_FALSE(is_right_to_left(V{"123", "!?"}));
  EXPECT_TRUE(is_right_to_left(V{"123 שלום"}));
  EXPECT_TRUE(is_right_to_left(V{"42", "مرحبا", "abc"}));
  EXPECT_FALSE(is_right_to_left(V{"abc", "שלום"}));
  EXPECT_FALSE(is_right_to_left(V{}));
}

}  // namespace
}  // namespace cw::render
