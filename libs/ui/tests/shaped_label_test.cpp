/*
 * Checks how shaped_label chooses between an ordinary label and a bitmap from the installed title
 * text renderer, and how it caches, places and frees the textures made from those bitmaps. Most
 * tests use a fake renderer that counts and records its requests, so a cache hit shows as a call
 * that did not happen. The key and request builders are also checked directly, without a frame.
 */
#include "cw/ui/shaped_label.hpp"

#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

// A stand-in for the renderer's title text: one opaque block per word, as
// wide as 6 pixels a byte, on one row per line, in the request's colour.
struct BlockRenderer {
  // Counted before the empty request returns, so it covers calls that yield no bitmap too.
  int calls = 0;
  std::vector<TitleTextRequest> requests;
  std::optional<TextBitmap> operator()(const TitleTextRequest& req) {
    ++calls;
    requests.push_back(req);
    if (req.words.empty()) return std::nullopt;
    std::uint32_t lines = 0;
    for (const auto& w : req.words) lines = std::max(lines, w.line + 1);
    TextBitmap b;
    b.width = static_cast<std::uint32_t>(req.max_width);
    // The 2 extra pixels leave a clear row above and below the text. One line at size 14 is 16
    // pixels high, with ink in rows 1 to 14.
    b.height = static_cast<std::uint32_t>(req.size) * lines + 2;
    b.rgba.assign(std::size_t{b.width} * b.height * 4, 0);
    // The next free column of each line, starting after a one-pixel margin. A word of 3 bytes
    // fills 18 pixels and moves it on by 24, gap included.
    std::vector<std::uint32_t> x(lines, 1);
    const auto& c = req.colors[0];
    for (const auto& w : req.words) {
      const std::uint32_t wpx =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(w.text.size()) * 6, b.width - x[w.line]);
      for (std::uint32_t yy = 0; yy < static_cast<std::uint32_t>(req.size); ++yy)
        for (std::uint32_t xx = 0; xx < wpx; ++xx) {
          std::uint8_t* p =
              &b.rgba[((w.line * static_cast<std::uint32_t>(req.size) + 1 + yy) * b.width + x[w.line] + xx) *
                      4];
          // The request's colours are straight, while the bitmap holds them multiplied by alpha.
          // Red 199/255 at alpha 128/255 is stored as 99, the fraction dropped.
          p[0] = static_cast<std::uint8_t>(c[0] * c[3] * 255);
          p[1] = static_cast<std::uint8_t>(c[1] * c[3] * 255);
          p[2] = static_cast<std::uint8_t>(c[2] * c[3] * 255);
          p[3] = static_cast<std::uint8_t>(c[3] * 255);
        }
      x[w.line] += wpx + 6;
    }
    return b;
  }
};

// Joins a harness to a recording renderer. The callback captures this, so a Fixture must stay
// where it was built: a moved callback would still call the renderer of the old object.
struct Fixture {
  Harness h{{300, 200}};
  BlockRenderer renderer;
  Fixture() {
    set_title_text_renderer(h.ctx(), [this](const TitleTextRequest& r) { return renderer(r); });
  }
};

TEST(ShapedLabel, Routing) {
  struct Case {
    const char* text;
    bool shaped;
    bool rtl;
  };
  // One Hebrew letter among Latin ones is enough to need shaping, but direction is a separate
  // question: leading digits do not decide it, while leading Latin letters make the text
  // left-to-right. The literal with the single Hebrew letter is split in two because c and d are
  // hex digits and would otherwise be read as part of the escape before them.
  const Case cases[] = {
      {"Plain English", false, false},
      {"\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C", false, false},  // Chinese
      {"\xE2\x9D\xA4\xEF\xB8\x8F", true, false},                           // heart with U+FE0F
      {"\xE2\x9D\xA4", false, false},                                      // the same without it
      {"ab\xD7\xA9"
       "cd",
       true, false},                                                // one Hebrew letter
      {"Hello \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true, false},      // English, then Hebrew
      {"12 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", true, true},  // digits, then Arabic
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needs_shaping(c.text), c.shaped) << c.text;
    EXPECT_EQ(is_right_to_left(c.text), c.rtl) << c.text;
  }
}

TEST(ShapedLabel, PlainTextsAreOrdinaryLabels) {
  Fixture fx;
  const Color c{200, 100, 50, 255};
  for (const char* text : {"Plain English", "\xE4\xBD\xA0\xE5\xA5\xBD"}) {
    auto f = fx.h.frame([&](Ui& ui) { shaped_label(ui, text, c); });
    ASSERT_NE(f.text(text), nullptr);
    EXPECT_EQ(f.text(text)->font_size, 14);
    EXPECT_EQ(f.text(text)->color, c);
  }
  // The ordinary path must neither call the renderer nor create a texture.
  EXPECT_EQ(fx.renderer.calls, 0);
  EXPECT_TRUE(fx.h.textures().all().empty());
}

TEST(ShapedLabel, OneRenderPerKeyPlacedByDirection) {
  Fixture fx;
  const std::string arabic = "12 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  const std::string mixed = "Hello \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  testing::FrameRecord f;
  // Four frames draw eight labels but may cost only two renders, one per key. Requests and
  // textures are then indexed in drawing order, Arabic first.
  for (int i = 0; i < 4; ++i)
    f = fx.h.frame([&](Ui& ui) {
      shaped_label(ui, arabic, kWhite);
      shaped_label(ui, mixed, kWhite);
    });
  EXPECT_EQ(fx.renderer.calls, 2);
  ASSERT_EQ(fx.h.textures().all().size(), 2u);
  EXPECT_EQ(fx.h.textures().all()[0].name, "shaped_text");
  EXPECT_EQ(fx.renderer.requests[0].align, TitleAlign::Right);
  EXPECT_EQ(fx.renderer.requests[1].align, TitleAlign::Left);
  auto images = f.of_kind(ShapeKind::Image);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_FLOAT_EQ(images[0]->points[1].x, 300);  // right-to-left: at the right edge
  EXPECT_FLOAT_EQ(images[1]->points[0].x, 0);    // left-to-right: at the left
  // The texture is the bitmap as it came, and it is drawn as the image.
  const auto& tex = fx.h.textures().all()[0];
  // The label asks for the full 300-point width at one pixel per point, and the fake renderer
  // returns a bitmap exactly as wide as it was asked for.
  EXPECT_EQ(tex.width, 300);
  EXPECT_EQ(images[0]->texture, tex.id);
  EXPECT_EQ(images[0]->points[1].y - images[0]->points[0].y, static_cast<float>(tex.height));
  // Hovering shows the whole text.
  fx.h.move_to({images[0]->points[1].x - 2, images[0]->points[0].y + 2});
  f = fx.h.frame([&](Ui& ui) { shaped_label(ui, arabic, kWhite); });
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{arabic});
}

TEST(ShapedLabel, NewWidthColourOrScaleIsANewKeyAndUndrawnTexturesAreFreed) {
  Fixture fx;
  const std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  auto draw_at = [&](float width, Color c) {
    return fx.h.frame([&](Ui& ui) {
      ui.scope(
          Layout::top_down(), [&](Ui& col) { shaped_label(col, text, c); }, width);
    });
  };
  // Each draw changes one part of the key from the draw before: width, then colour, then scale.
  // That makes four keys and four renders.
  draw_at(200, kWhite);
  draw_at(201, kWhite);
  draw_at(201, Color{255, 0, 0, 255});
  fx.h.set_pixels_per_point(2);
  draw_at(201, Color{255, 0, 0, 255});
  EXPECT_EQ(fx.renderer.calls, 4);
  // all() still lists freed textures, while live() counts those that remain.
  EXPECT_EQ(fx.h.textures().all().size(), 4u);
  // Resizing must not leave a texture per width behind: only the one drawn lives.
  EXPECT_EQ(fx.h.textures().live(), 1u);
  EXPECT_EQ(shaped_label_textures(fx.h.ctx()), 1u);
  // Size and width reach the renderer in pixels: at scale 2, 14 points become 28 and 201 become
  // 402.
  EXPECT_EQ(fx.renderer.requests[3].size, 28);
  EXPECT_EQ(fx.renderer.requests[3].max_width, 402);

  // Keys are whole: every part counts.
  EXPECT_EQ(shaped_label_key(text, 30, 1, kWhite).pixel_width, 40u);  // under 40 counts as 40
  // Fractions of a pixel are dropped, so tiny width changes within one pixel share a key.
  EXPECT_EQ(shaped_label_key(text, 100.7f, 1, kWhite).pixel_width, 100u);
  // The size is kept in tenths of a pixel: 14 × 1.25 = 17.5, stored as 175.
  EXPECT_EQ(shaped_label_key(text, 100, 1.25f, kWhite).font_size_tenths, 175u);
  EXPECT_NE(shaped_label_key(text, 100, 1, kWhite), shaped_label_key(text + " ", 100, 1, kWhite));
  EXPECT_NE(shaped_label_key(text, 100, 1, kWhite), shaped_label_key(text, 100, 1, kBlack));
}

TEST(ShapedLabel, RequestWordsLinesAndStraightColours) {
  // The double space must not produce an empty word, so four words remain.
  TitleTextRequest r = shaped_label_request("\xD7\xA9 one  two\n\nthree", Color{100, 50, 0, 128}, 40, 1);
  ASSERT_EQ(r.words.size(), 4u);
  EXPECT_EQ(r.words[1], (TitleWord{"one", 0}));
  EXPECT_EQ(r.words[2], (TitleWord{"two", 0}));
  EXPECT_EQ(r.words[3], (TitleWord{"three", 2}));  // the blank line adds no words
  EXPECT_FLOAT_EQ(r.colors[0][0], 199.0f / 255);   // 100 × 255 / 128 + 0.5, fraction dropped
  // Green goes the same way: 50 × 255 / 128 + 0.5 is about 100.1, cut to 100.
  EXPECT_FLOAT_EQ(r.colors[0][1], 100.0f / 255);
  EXPECT_FLOAT_EQ(r.colors[0][3], 128.0f / 255);
  EXPECT_EQ(r.colors[2], r.colors[0]);
  EXPECT_FLOAT_EQ(r.max_width, 40);
  EXPECT_EQ(r.padding, 1);
  EXPECT_FALSE(r.shadow);
  EXPECT_TRUE(r.subtitle_lines.empty());
}

TEST(ShapedLabel, NoBitmapLeavesThePlaceEmptyAndTriesAgain) {
  Harness h;
  int calls = 0;
  set_title_text_renderer(h.ctx(), [&](const TitleTextRequest&) {
    ++calls;
    return std::optional<TextBitmap>();
  });
  for (int i = 0; i < 2; ++i) {
    auto f = h.frame([&](Ui& ui) { shaped_label(ui, "\xD7\xA9", kWhite); });
    EXPECT_TRUE(f.shapes.empty());
  }
  // A failed render is not cached, so each of the two frames asks again. Caching it would leave
  // the label blank even after the renderer could deliver.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(h.textures().all().empty());
}

}  // namespace
}  // namespace cw::ui
