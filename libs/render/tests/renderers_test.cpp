// Title, caption and key-cap bitmaps: sizes from the measured words and the
// fixed proportions, colours where they belong, and the cases that give none.
#include <gtest/gtest.h>

#include <cmath>

#include "cw/render/text/renderers.hpp"

namespace cw::render {
namespace {

// A macro rather than a function, because ASSERT returns from the function it stands in and must
// end the test itself.
#define REQUIRE_HELD_FONTS()                            \
  ASSERT_FALSE(held_faces(FontKind::SansSerif).empty()) \
      << "held fonts missing from the build: run scripts/setup"

const Color kWhite{1, 1, 1, 1};
const Color kRed{1, 0, 0, 1};
const Color kClear{0, 0, 0, 0};

std::array<int, 4> px(const TextBitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &b.pixels[(std::size_t{y} * b.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Mean column of pixels that are mostly red (and not white).
double red_column(const TextBitmap& b) {
  double sum = 0, n = 0;
  for (std::uint32_t y = 0; y < b.height; ++y)
    for (std::uint32_t x = 0; x < b.width; ++x) {
      auto p = px(b, x, y);
      // Low green rules out white text, and the alpha limit drops the faint edges of glyphs.
      if (p[3] > 128 && p[0] > 200 && p[1] < 60) sum += x, n += 1;
    }
  // -1 when nothing is red, so a test that expects the red word at the right fails instead of
  // dividing by zero.
  return n > 0 ? sum / n : -1;
}

TEST(TitleText, LinesWrapAndSizes) {
  REQUIRE_HELD_FONTS();
  TitleTextRequest q;
  q.size = 40;
  q.max_width = 2000;
  q.padding = 5;
  q.colors = {kWhite, kRed, kWhite};
  // The second value is a line key, and a change of key starts a new line.
  q.words = {{"one", 0}, {"two", 0}, {"three", 1}};
  auto b = render_title_text(q);
  ASSERT_TRUE(b);
  // Padding on two sides is 10 and two lines take 2 * 1.12 * 40 = 89.6, so 99.6 rounds up to 100.
  EXPECT_EQ(b->height, static_cast<std::uint32_t>(std::ceil(10 + 2 * 1.12 * 40)))
      << "keys 0, 0, 1: two lines";
  // The expected width is shaped with the same font set as the bitmap, so the test holds no glyph
  // widths of its own.
  const FontSet set = font_set(FontKind::SansSerif, 40);
  const float first_line =
      shape_text(set, "one").advance + space_advance(set) + shape_text(set, "two").advance;
  EXPECT_EQ(b->width, static_cast<std::uint32_t>(std::ceil(first_line + 10)));

  // Max width 10 at size 40 wraps at 80: each word alone unless two fit.
  q.words = {{"ab", 0}, {"cd", 0}, {"ef", 0}};
  q.max_width = 10;
  const float ab = shape_text(set, "ab").advance, sp = space_advance(set);
  // Whether two words fit in 80 depends on the font, so the expected count is worked out: 2 lines
  // give a height of 100, 3 give 145.
  const int per_line = ab + sp + shape_text(set, "cd").advance <= 80 ? 2 : 1;
  const int lines = per_line == 2 ? 2 : 3;
  b = render_title_text(q);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->height, static_cast<std::uint32_t>(std::ceil(10 + lines * 1.12 * 40)));

  // One word wider than the wrap width stands whole.
  q.words = {{"Extraordinarily", 0}};
  b = render_title_text(q);
  ASSERT_TRUE(b);
  EXPECT_GT(b->width, 80u + 10u);

  // Subtitle alone: no gap.
  q.words.clear();
  q.subtitle_lines = {"subtitle"};
  b = render_title_text(q);
  ASSERT_TRUE(b);
  // 10 + 22.68 rounds up to 33; a gap above the subtitle would make it taller.
  EXPECT_EQ(b->height, static_cast<std::uint32_t>(std::ceil(10 + 0.567 * 40)));
}

TEST(TitleText, RightToLeftAccentAndShadow) {
  REQUIRE_HELD_FONTS();
  TitleTextRequest q;
  q.size = 40;
  q.max_width = 2000;
  q.colors = {kWhite, kRed, kWhite};
  // The last value picks a colour by index, so only the first word is red. In right-to-left text
  // the first word in reading order belongs at the right end.
  q.words = {{"שלום", 0, 1, 0, 1}, {"עולם", 0}, {"טוב", 0}};
  auto b = render_title_text(q);
  ASSERT_TRUE(b);
  EXPECT_GT(red_column(*b), b->width * 0.6) << "the first word stands at the right";

  q.words = {{"Shadow", 0}};
  q.padding = 20;
  // The two requests differ only in the shadow flag, and the loop below compares them pixel by
  // pixel, which relies on both bitmaps having the same size.
  auto plain = render_title_text(q);
  q.shadow = true;
  auto shadowed = render_title_text(q);
  ASSERT_TRUE(plain && shadowed);
  EXPECT_EQ(px(*plain, 2, 2)[3], 0) << "no glyph, no shadow: transparent";
  int darkest = 0;
  for (std::uint32_t y = 0; y < shadowed->height; ++y)
    for (std::uint32_t x = 0; x < shadowed->width; ++x)
      if (px(*plain, x, y)[3] == 0) {
        auto p = px(*shadowed, x, y);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "the shadow is black";
        darkest = std::max(darkest, p[3]);
      }
  EXPECT_GT(darkest, 0);
  // The shadow's alpha may not pass 0.6 * 255 = 153.
  EXPECT_LE(darkest, static_cast<int>(std::round(0.6 * 255)));

  // The third value is the word's opacity. At 0 there is still a bitmap, but the shadow must
  // vanish along with its word.
  q.words = {{"gone", 0, 0.0f}};
  q.shadow = true;
  auto invisible = render_title_text(q);
  ASSERT_TRUE(invisible);
  for (std::size_t i = 3; i < invisible->pixels.size(); i += 4) ASSERT_EQ(invisible->pixels[i], 0);
}

TEST(CaptionText, ShrinksToFit) {
  REQUIRE_HELD_FONTS();
  CaptionTextRequest q;
  q.size = 40;
  q.text_color = kWhite;
  q.background_color = {0, 0, 0, 0.5f};
  q.words = {{"Captions"}, {"shrink"}, {"to"}, {"fit"}};
  std::vector<std::string> texts{"Captions", "shrink", "to", "fit"};
  FontSet set = font_set(FontKind::SansSerif, 40);
  const float n = measure_words(texts, set).total;
  // 36 is the side padding at size 40, so the fitted scale comes out at 0.464 whatever the font
  // measures.
  q.max_width = 36 + n * 0.464f;  // (max − 0.9 × 40) / N = 0.464: size 18.56
  auto b = render_caption_text(q);
  ASSERT_TRUE(b);
  set.size = 40 * ((q.max_width - 36) / n);
  EXPECT_NEAR(set.size, 18.56, 1e-3);
  // The words are measured again at the fitted size, not scaled from n, to get the width the
  // renderer should reach.
  const float n2 = measure_words(texts, set).total;
  EXPECT_EQ(b->width, static_cast<std::uint32_t>(std::ceil(n2 + 0.9 * set.size)));
  EXPECT_EQ(b->height,
            static_cast<std::uint32_t>(std::ceil(0.35 * set.size + 0.56 * set.size + line_height(set))));

  // 10 is less than the padding alone, so the fitted scale would be negative; the floor gives size
  // 40 * 0.2 = 8.
  q.max_width = 10;  // the 0.2 floor: wider than asked
  b = render_caption_text(q);
  ASSERT_TRUE(b);
  EXPECT_GT(b->width, 10u);
}

TEST(CaptionText, HighlightBoxOrColourAndRightToLeft) {
  REQUIRE_HELD_FONTS();
  CaptionTextRequest q;
  q.size = 40;
  q.max_width = 5000;
  q.text_color = kWhite;
  q.highlight_color = kRed;
  q.background_color = kClear;
  // After the text come reveal, offset, whether the word is shown and whether it is highlighted.
  q.words = {{"one"}, {"two", 1, 0, true, true}, {"three"}};
  auto coloured = render_caption_text(q);
  q.highlight_box = true;
  auto boxed = render_caption_text(q);
  ASSERT_TRUE(coloured && boxed);
  // In colour mode the word is red and nothing red lies between its letters'
  // rows above the text; with the box a red block stands behind white text.
  int red_coloured = 0, red_boxed = 0, white_on_box = 0;
  for (std::size_t i = 0; i < boxed->pixels.size(); i += 4) {
    if (coloured->pixels[i] > 200 && coloured->pixels[i + 1] < 60 && coloured->pixels[i + 3] > 200)
      ++red_coloured;
    if (boxed->pixels[i] > 200 && boxed->pixels[i + 1] < 60 && boxed->pixels[i + 3] > 200) ++red_boxed;
    if (boxed->pixels[i] > 240 && boxed->pixels[i + 1] > 240) ++white_on_box;
  }
  // The limits are loose because stroke areas depend on the font.
  EXPECT_GT(red_coloured, 20);
  EXPECT_GT(red_boxed, 3 * red_coloured) << "the box is larger than the word's strokes";
  EXPECT_GT(white_on_box, 20);

  CaptionTextRequest rtl = q;
  rtl.highlight_box = false;
  rtl.words = {{"שלום", 1, 0, true, true}, {"עולם"}, {"טוב"}};
  auto r = render_caption_text(rtl);
  ASSERT_TRUE(r);
  EXPECT_GT(red_column(*r), r->width * 0.6) << "the first word stands at the right";

  // Growing box with nothing revealed: 0.9 × size wide, at the left.
  CaptionTextRequest grow = q;
  grow.grow = true;
  grow.background_color = {0, 0, 1, 1};
  for (auto& w : grow.words) w.reveal = 0;
  auto g = render_caption_text(grow);
  ASSERT_TRUE(g);
  // The box is 0.9 * 40 = 36 wide: column 18 is in its middle and column 40 just past it, while
  // the bitmap keeps its full width.
  EXPECT_EQ(px(*g, 18, 20)[3], 255);
  EXPECT_EQ(px(*g, 40, 20)[3], 0);
}

TEST(KeyCaps, SizesAndFaintLowestTenth) {
  REQUIRE_HELD_FONTS();
  TextLayerRequest q;
  q.keys = {"x"};
  q.size = 20;
  q.max_width = 1000;
  q.text_color = kWhite;
  q.background_color = {0, 0, 0, 0};
  auto b = render_text_layer(q);
  ASSERT_TRUE(b);
  // 20 + 6.4 = 26.4 rounds up to 27, as does the height, 1.32 * 20.
  EXPECT_EQ(b->width, static_cast<std::uint32_t>(std::ceil(20 + 2 * 0.16 * 20)));
  EXPECT_EQ(b->height, static_cast<std::uint32_t>(std::ceil(1.32 * 20)));
  // Cap rows: the lowest tenth (below 0.16a + 0.9a) has half the fill.
  const int upper = px(*b, 6, 11)[3];
  // The cap starts at 3.2, so its lowest tenth begins at 3.2 + 18 = 21.2, and row 22 lies within
  // it. The alphas are 0.16 * 255 = 40.8, stored as 41, and half the fill, 20.4, stored as 20.
  const int lower = px(*b, 13, static_cast<std::uint32_t>(0.16 * 20 + 19))[3];
  EXPECT_EQ(upper, static_cast<int>(std::round(0.16 * 255)));
  EXPECT_EQ(lower, static_cast<int>(std::round(0.08 * 255)));

  q.keys = {"K", "Shift", "⌘"};
  q.size = 40;
  const KeyCapLayout full = layout_key_caps(held_faces(FontKind::SansSerif), q.keys, 40);
  EXPECT_GT(full.widths[1], 40.0f) << "a long key widens its cap";
  // A cap is at least as wide as its size, so a narrow letter gets a square one.
  EXPECT_EQ(full.widths[0], 40.0f);
  // Half the width halves the size to 20, which brings back the height of the single cap above.
  q.max_width = full.total_width / 2;
  b = render_text_layer(q);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->height, static_cast<std::uint32_t>(std::ceil(1.32 * 20)));
  q.max_width = 10;
  b = render_text_layer(q);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->height, static_cast<std::uint32_t>(std::ceil(1.32 * 8))) << "the 0.2 floor";
}

// A reveal, an opacity or a colour that is not a finite number draws as its
// nearest valid value: 0 for NaN, the bound for an infinity.
TEST(TextRenderers, NonFiniteFractionsDrawAsTheirNearestValidValue) {
  REQUIRE_HELD_FONTS();
  const float inf = INFINITY;
  struct Case {
    float given, drawn_as;
  };
  // Each pair is a value and the one it must look like; 2 is finite but past the range, so it
  // counts as 1.
  const Case cases[] = {{NAN, 0}, {inf, 1}, {-inf, 0}, {2, 1}};
  for (const Case& c : cases) {
    auto caption = [](float reveal, float alpha, float offset) {
      CaptionTextRequest q;
      q.size = 30;
      q.max_width = 1000;
      q.text_color = {1, 1, 1, alpha};
      q.highlight_color = {alpha, 0, 0, 1};
      q.background_color = {0, 0, alpha, alpha};
      q.highlight_box = true;
      q.shadow = true;
      q.grow = true;
      q.words = {{"one", reveal, offset, true, true}, {"two", 1, 0, true, false}};
      return render_caption_text(q);
    };
    // An offset has no [0, 1] range, so the finite 2 is not passed as one. A non-finite offset
    // must draw like 0, even an infinity, which for a reveal would mean the bound.
    auto got = caption(c.given, c.given, std::isfinite(c.given) ? 0 : c.given);
    auto want = caption(c.drawn_as, c.drawn_as, 0);
    ASSERT_TRUE(got && want) << c.given;
    EXPECT_EQ(got->pixels, want->pixels) << "caption, " << c.given;

    auto title = [](float opacity) {
      TitleTextRequest q;
      q.size = 30;
      q.max_width = 1000;
      q.padding = 10;
      q.shadow = true;
      q.colors = {Color{1, 1, 1, opacity}, Color{opacity, 0, 0, 1}, Color{1, 1, 1, 1}};
      q.words = {{"one", 0, opacity, 0, 0}, {"two", 0, 1, 0, 1}};
      q.subtitle_lines = {"under"};
      q.subtitle_opacity = opacity;
      return render_title_text(q);
    };
    auto got_title = title(c.given), want_title = title(c.drawn_as);
    ASSERT_TRUE(got_title && want_title) << c.given;
    EXPECT_EQ(got_title->pixels, want_title->pixels) << "title, " << c.given;
  }
  // A blur past any canvas blurs as one as wide.
  TitleTextRequest q;
  q.size = 30;
  q.max_width = 1000;
  q.colors = {kWhite, kWhite, kWhite};
  // The fourth value is the blur; the call has to return a bitmap despite its size.
  q.words = {{"wide", 0, 1, 1e30f, 0}};
  EXPECT_TRUE(render_title_text(q));
}

TEST(TextRenderers, NothingToDraw) {
  REQUIRE_HELD_FONTS();
  TitleTextRequest title;
  title.words = {{"x", 0}};
  // 1.9 is just too small, and the others are not usable sizes at all.
  for (float size : {1.9f, NAN, INFINITY, -5.0f}) {
    title.size = size;
    EXPECT_FALSE(render_title_text(title)) << size;
  }
  title.size = 40;
  title.words.clear();
  EXPECT_FALSE(render_title_text(title));

  CaptionTextRequest caption;
  caption.size = 1.99f;
  caption.max_width = 100;
  caption.words = {{"x"}};
  EXPECT_FALSE(render_caption_text(caption));
  caption.size = 40;
  // The size is valid again, so the refusal comes from the one word being marked as not shown.
  caption.words = {{"x", 1, 0, false}};
  EXPECT_FALSE(render_caption_text(caption)) << "nothing shown";
  caption.words = {{"x"}};
  caption.max_width = NAN;
  EXPECT_FALSE(render_caption_text(caption));

  TextLayerRequest keys;
  keys.size = 3.9f;
  keys.max_width = 100;
  keys.keys = {"A"};
  EXPECT_FALSE(render_text_layer(keys));
  keys.size = 40;
  keys.keys.clear();
  EXPECT_FALSE(render_text_layer(keys));

  // Values that are not numbers inside a request draw nothing of theirs.
  caption.max_width = 500;
  caption.highlight_box = true;
  // The first word has a NaN offset and the second a NaN reveal; neither may cost the caption its
  // bitmap.
  caption.words = {{"x", 1, NAN, true, true}, {"y", NAN}};
  EXPECT_TRUE(render_caption_text(caption));
  title.words = {{"x", 0, 1, NAN}};
  title.padding = 0;
  EXPECT_TRUE(render_title_text(title));
  // Padding goes into the size of the whole bitmap, so NaN there refuses the title, unlike the NaN
  // blur of one word above.
  title.padding = NAN;
  EXPECT_FALSE(render_title_text(title));
  // Restores a valid padding so that the next refusal can only come from the word's width.
  title.padding = 0;

  // A word of 20,000 characters would need a bitmap past 16384 pixels.
  title.words = {{std::string(20000, 'W'), 0}};
  title.size = 40;
  EXPECT_FALSE(render_title_text(title));
}

}  // namespace
}  // namespace cw::render
