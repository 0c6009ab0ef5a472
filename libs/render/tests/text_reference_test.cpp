// The fast text paths against the plain method they stand for: the blur's
// strips and lanes against one running sum per row and column, and whole
// caption and title bitmaps (kept words, the shadow blurred only near the
// words, vector row loops) against full-size canvases drawn word by word
// with scalar blending. Equal means the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "cw/render/text/renderers.hpp"

namespace cw::render {
namespace {

// One running sum per row, then one per column: the blur as first written.
void plain_blur(Coverage& c, std::uint32_t r) {
  // Multiplying by the reciprocal and dividing by 2r + 1 can round differently, and the results
  // are compared as bytes, so the form of this arithmetic matters.
  const float k = 1.0f / static_cast<float>(2 * r + 1);
  // Signed, so that x - ri and y - ri can go below zero near the first edge.
  const auto w = static_cast<std::int64_t>(c.width), h = static_cast<std::int64_t>(c.height);
  const auto ri = static_cast<std::int64_t>(r);
  // Holds the result of the row pass. The column pass reads it while overwriting c, so no sum
  // takes in a cell that is already finished.
  std::vector<float> t(c.values.size());
  for (std::int64_t y = 0; y < h; ++y) {
    const float* row = &c.values[static_cast<std::size_t>(y * w)];
    float* out = &t[static_cast<std::size_t>(y * w)];
    float sum = 0;
    // Primes the sum with the window at x = 0, cells 0 to r, cut at the row's end when the radius
    // is wider than the row.
    for (std::int64_t x = 0; x <= std::min(ri, w - 1); ++x) sum += row[x];
    for (std::int64_t x = 0; x < w; ++x) {
      // The divisor stays 2r + 1 at the edges, so values fade there. With r = 1 the row 1, 2, 3
      // gives sums 3, 6, 5 and results 1, 2 and 5/3.
      out[x] = sum * k;
      // The entering cell is added before the leaving one is subtracted. Float sums depend on the
      // order, so swapping these two lines could change the last bits.
      if (x + ri + 1 < w) sum += row[x + ri + 1];
      if (x - ri >= 0) sum -= row[x - ri];
    }
  }
  for (std::int64_t x = 0; x < w; ++x) {
    float sum = 0;
    for (std::int64_t y = 0; y <= std::min(ri, h - 1); ++y) sum += t[static_cast<std::size_t>(y * w + x)];
    for (std::int64_t y = 0; y < h; ++y) {
      c.values[static_cast<std::size_t>(y * w + x)] = sum * k;
      if (y + ri + 1 < h) sum += t[static_cast<std::size_t>((y + ri + 1) * w + x)];
      if (y - ri >= 0) sum -= t[static_cast<std::size_t>((y - ri) * w + x)];
    }
  }
}

TEST(BoxBlur, StripsEqualOneSumPerRowAndTheDirectSums) {
  struct Case {
    std::uint32_t w, h, r;
  };
  // Heights cover strips of 16, 8 and 4 rows and single rows; widths
  // narrower than the radius, rows with no multiple of four, and canvases
  // taller than the rows the blur keeps at once.
  const Case cases[] = {{1, 1, 1}, {3, 2, 5}, {37, 21, 3}, {64, 16, 1}, {130, 45, 7}, {5, 40, 2}, {9, 3, 4}, {21, 203, 2}};
  // A fixed seed, so a failing canvas comes back the same on the next run of the same build.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (const Case& cs : cases) {
    Coverage c(cs.w, cs.h);
    // About three cells in ten are exactly zero; a second number is drawn only for the others.
    for (float& v : c.values) v = value(random) < 0.3f ? 0.0f : value(random);
    // Copied before box_blur overwrites c in place. plain gets the simple blur, while direct keeps
    // the input for the sums below.
    Coverage plain = c, direct = c;
    box_blur(c, cs.r);
    plain_blur(plain, cs.r);
    // Stricter than comparing floats: memcmp even tells 0 from -0.
    EXPECT_EQ(std::memcmp(c.values.data(), plain.values.data(), c.values.size() * sizeof(float)), 0)
        << cs.w << "x" << cs.h << " r " << cs.r;
    // The sums as written: the window clipped to the canvas, divided by 2r + 1.
    const auto r = static_cast<std::int64_t>(cs.r);
    const float k = 1.0f / static_cast<float>(2 * r + 1);
    // Each window is summed afresh in double, with no running total. This catches a mistake that
    // box_blur and plain_blur might share, which the byte comparison would miss.
    std::vector<double> t(c.values.size());
    for (std::int64_t y = 0; y < cs.h; ++y)
      for (std::int64_t x = 0; x < cs.w; ++x) {
        double s = 0;
        for (std::int64_t j = std::max<std::int64_t>(x - r, 0); j <= std::min<std::int64_t>(x + r, cs.w - 1); ++j)
          s += direct.values[static_cast<std::size_t>(y * cs.w + j)];
        t[static_cast<std::size_t>(y * cs.w + x)] = s * k;
      }
    for (std::int64_t y = 0; y < cs.h; ++y)
      for (std::int64_t x = 0; x < cs.w; ++x) {
        double s = 0;
        for (std::int64_t j = std::max<std::int64_t>(y - r, 0); j <= std::min<std::int64_t>(y + r, cs.h - 1); ++j)
          s += t[static_cast<std::size_t>(j * cs.w + x)];
        // Running float sums gather rounding error, so only closeness is asked for here. ASSERT
        // ends the test at the first bad cell instead of reporting thousands.
        ASSERT_NEAR(c.values[static_cast<std::size_t>(y * cs.w + x)], s * k, 1e-5) << x << "," << y;
      }
  }
}

// The caption drawn as the method reads: every word into a full-size
// canvas, the shadow mask blurred over the whole bitmap, pixel by pixel.
std::optional<TextBitmap> plain_caption(const CaptionTextRequest& q) {
  // Words not shown are dropped before measuring and take up no room. A shown word with reveal 0
  // stays in the list and keeps its place, but isn't drawn.
  std::vector<const CaptionWord*> shown;
  for (const CaptionWord& w : q.words)
    if (w.shown) shown.push_back(&w);
  if (shown.empty()) return std::nullopt;
  std::vector<std::string> texts;
  for (const CaptionWord* w : shown) texts.push_back(w->text);
  const bool rtl = is_right_to_left(texts);
  // Both lists are turned round together because they share an index. The pen still moves left to
  // right, which puts the first word at the right end.
  if (rtl) {
    std::reverse(shown.begin(), shown.end());
    std::reverse(texts.begin(), texts.end());
  }
  float v = q.size;
  FontSet set = font_set(q.font, v);
  WordWidths m = measure_words(texts, set);
  // 0.9 v is the padding of both sides. At v = 60 with a total of 900 and a limit of 700, the
  // factor is (700 - 54) / 900 = 0.718 and v becomes about 43. The floor of 0.2 also covers a
  // limit smaller than the padding, where the factor would be negative.
  if (m.total > 0 && m.total + 0.9f * v > q.max_width) {
    v = v * std::max((q.max_width - 0.9f * v) / m.total, 0.2f);
    set.size = v;
    // Measured again at the new size rather than scaled, so the positions come from the widths the
    // text is drawn with.
    m = measure_words(texts, set);
  }
  // bh is the background's height: the line with 0.28 v above and below it, which is why the
  // baseline starts at 0.28 v.
  const float line = line_height(set), bh = 0.56f * v + line;
  // The size is worked out in double, unlike the float test above; close to a whole number, float
  // could round up to a different width.
  auto bitmap = new_text_bitmap(std::max(std::ceil(static_cast<double>(m.total) + 0.9 * v), 1.0),
                                std::max(std::ceil(0.35 * v + bh), 1.0));
  const std::uint32_t W = bitmap->width, H = bitmap->height;
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &bitmap->pixels[(std::size_t{y} * W + x) * 4]; };
  std::vector<float> xs(shown.size());
  // Ends up as the right edge of the last revealed word, or stays at the left padding when no word
  // is revealed.
  float right_edge = 0.45f * v;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    xs[i] = i == 0 ? 0.45f * v : xs[i - 1] + m.widths[i - 1] + word_gap(set, texts[i - 1], texts[i]);
    if (shown[i]->reveal > 0) right_edge = xs[i] + m.widths[i];
  }
  if (q.background_color.a > 0) {
    // A growing background reaches 0.45 v past the last revealed word. Right-to-left captions get
    // the full width, since right_edge is measured from the left and their first word sits at the
    // right.
    const float bw = q.grow && !rtl ? right_edge + 0.45f * v : static_cast<float>(W);
    const float radius = std::min(0.22f * bh, 0.35f * v);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const float cov = rounded_box_coverage(x, y, bw / 2, bh / 2, bw / 2, bh / 2, radius) * q.background_color.a;
        if (!(cov > 0)) continue;
        const Color& c = q.background_color;
        std::uint8_t* p = at(x, y);
        // Stored, not blended, because the background is the first thing drawn. Colour is
        // multiplied by coverage, so the pixels are premultiplied.
        p[0] = round_to_byte(c.r * cov * 255), p[1] = round_to_byte(c.g * cov * 255);
        p[2] = round_to_byte(c.b * cov * 255), p[3] = round_to_byte(cov * 255);
      }
  }
  const float baseline = 0.28f * v + ascent(set);
  if (q.shadow) {
    Coverage mask(W, H);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!(shown[i]->reveal > 0)) continue;
      // A fresh canvas for each word, merged by maximum: where two words overlap, the shadow is as
      // dark as the stronger one and not their sum.
      Coverage word(W, H);
      draw_text_coverage(set, texts[i], xs[i], baseline + shown[i]->offset * 0.33f * v + 0.04f * v, word);
      for (std::size_t k = 0; k < word.values.size(); ++k)
        mask.values[k] = std::max(mask.values[k], word.values[k] * shown[i]->reveal);
    }
    // Rounded, but at least 1: a size of 48.6 gives 3.4 and so 3, while 9.5 gives 0.67 and so 1.
    const auto r = static_cast<std::uint32_t>(std::max(std::round(0.07f * v), 1.0f));
    plain_blur(mask, r);
    plain_blur(mask, r);
    for (std::size_t k = 0; k < mask.values.size(); ++k) {
      // The mask is strengthened, then capped at 0.75: 0.5 gives 0.8 * 0.75 = 0.6, and from 0.625
      // up the shadow is at full strength.
      const float x = std::min(1.6f * mask.values[k], 1.0f) * 0.75f;
      if (!(x > 0)) continue;
      std::uint8_t* p = &bitmap->pixels[k * 4];
      p[3] = round_to_byte(static_cast<float>(p[3]) * (1 - x) + x * 255);
      // Black adds no colour, so the premultiplied channels only shrink while alpha grows towards
      // 255.
      for (int ch = 0; ch < 3; ++ch) p[ch] = round_to_byte(static_cast<float>(p[ch]) * (1 - x));
    }
  }
  // All boxes are drawn before any word, because a box reaches 0.16 v beyond its word and could
  // otherwise cover a neighbour already drawn.
  for (std::size_t i = 0; i < shown.size() && q.highlight_box; ++i) {
    const CaptionWord& w = *shown[i];
    if (!w.highlighted || !(w.reveal > 0)) continue;
    const float top = baseline - ascent(set) + w.offset * 0.33f * v;
    const float left = xs[i] - 0.16f * v, right = xs[i] + m.widths[i] + 0.16f * v;
    const float y0 = top - 0.02f * v, y1 = top + line + 0.02f * v;
    // Floor and ceil limit the box to pixels its edges touch: from 10.4 to 30.2 that is columns 10
    // to 30, and coverage beyond them is dropped.
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x)
        if (x >= std::floor(left) && x < std::ceil(right) && y >= std::floor(y0) && y < std::ceil(y1))
          blend_over(at(x, y), q.highlight_color.r, q.highlight_color.g, q.highlight_color.b,
                     rounded_box_coverage(x, y, (left + right) / 2, (y0 + y1) / 2, (right - left) / 2,
                                          (y1 - y0) / 2, 0.18f * v) *
                         w.reveal * q.highlight_color.a);
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const CaptionWord& w = *shown[i];
    if (!(w.reveal > 0)) continue;
    Coverage word(W, H);
    draw_text_coverage(set, texts[i], xs[i], baseline + w.offset * 0.33f * v, word);
    // A highlighted word takes the highlight colour only when there is no box; on a box of that
    // colour it would vanish, so it keeps the text colour.
    const Color& c = w.highlighted && !q.highlight_box ? q.highlight_color : q.text_color;
    for (std::size_t k = 0; k < word.values.size(); ++k)
      blend_over(&bitmap->pixels[k * 4], c.r, c.g, c.b, word.values[k] * w.reveal * c.a);
  }
  return bitmap;
}

TEST(CaptionText, SameBytesAsThePlainMethod) {
  ASSERT_FALSE(held_faces(FontKind::SansSerif).empty()) << "held fonts missing from the build: run scripts/setup";
  const std::vector<std::string> words{"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"};
  struct Case {
    const char* name;
    float size;
    bool shadow, box, grow;
    Color background;
    int words;  // 0 Latin, 1 Hebrew, 2 CJK and symbols
    // offset and reveal apply to some of the words only, as chosen in the loop below.
    float offset, reveal, max_width;
  };
  const Color none{0, 0, 0, 0}, blue{0.1f, 0.2f, 0.3f, 0.7f};
  const Case cases[] = {
      {"shadow and box", 48.6f, true, true, false, none, 0, 0, 1, 2000},
      {"shadow over a growing background", 31, true, false, true, blue, 0, 0, 0.4f, 2000},
      {"words pushed past the edges", 40, true, true, false, none, 0, 3.0f, 1, 2000},
      {"shrunk, opaque background", 60, true, true, false, {0, 0, 0, 1}, 0, -2.5f, 0.7f, 700},
      {"right to left", 36, true, false, false, blue, 1, 0.5f, 1, 2000},
      {"CJK and symbols, no shadow", 44, false, true, false, none, 2, 0.3f, 1, 2000},
      {"small", 9.5f, true, true, false, blue, 0, 0, 1, 2000},
  };
  for (const Case& cs : cases) {
    CaptionTextRequest q;
    std::vector<std::string> texts = words;
    if (cs.words == 1) texts = {"שלום", "עולם", "טוב"};
    if (cs.words == 2) texts = {"日本", "語", "abc", "a⌘b"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Of the nine Latin words, 1, 4 and 7 are offset and 3 and 7 take the case's reveal, so word
      // 7 has both. Word 1 is the highlighted one.
      CaptionWord w{texts[i], i % 4 == 3 ? cs.reveal : 1.0f, i % 3 == 1 ? cs.offset : 0.0f, true, i == 1};
      // The last word keeps its width but must leave no mark, and a growing background has to stop
      // before it.
      if (i == texts.size() - 1) w.reveal = 0;
      q.words.push_back(w);
    }
    q.text_color = {1, 1, 1, 1};
    q.highlight_color = {1, 0.8f, 0, 0.9f};
    q.background_color = cs.background;
    q.size = cs.size;
    q.max_width = cs.max_width;
    q.highlight_box = cs.box;
    q.shadow = cs.shadow;
    q.grow = cs.grow;
    const auto expected = plain_caption(q);
    for (int pass = 0; pass < 2; ++pass) {  // drawn afresh, then from what the thread kept
      const auto got = render_caption_text(q);
      ASSERT_TRUE(got && expected) << cs.name;
      // Sizes are asserted first because the loop below indexes both pixel arrays with one
      // counter.
      ASSERT_EQ(got->width, expected->width) << cs.name;
      ASSERT_EQ(got->height, expected->height) << cs.name;
      // Counting every differing byte tells a stray pixel from a wholly wrong picture.
      std::size_t differing = 0;
      for (std::size_t k = 0; k < got->pixels.size(); ++k) differing += got->pixels[k] != expected->pixels[k];
      EXPECT_EQ(differing, 0u) << cs.name << ", pass " << pass;
    }
  }
}

// A title's drawing pass as the method reads: a zeroed box, the text drawn
// into it, blurred three times, then pixel by pixel.
void plain_pass(TextBitmap& bitmap, Coverage* mask, const FontSet& set, const std::string& text, float pen_x,
                float baseline_y, const Color& color, float opacity, float blur) {
  if (!(opacity > 0)) return;
  // Three blurs of radius r spread ink by 3r, and 2 more pixels are spare. A blur of 9 gives 4.5,
  // rounded to 5, and a margin of 17.
  const float r = std::max(std::round(blur * 0.5f), 0.0f), m = 3 * r + 2;
  // The box is cut at the bitmap's edge before blurring, so ink beyond the edge doesn't bleed back
  // in. Blurring first and cutting later would give other bytes.
  const float left = std::max(std::floor(pen_x) - m, 0.0f);
  const float top = std::max(std::floor(baseline_y - ascent(set)) - m, 0.0f);
  const float bw = std::max(
      std::min(std::ceil(shape_text(set, text).advance) + 2 * m + 2, static_cast<float>(bitmap.width) - left), 0.0f);
  const float bh =
      std::max(std::min(std::ceil(line_height(set)) + 2 * m + 2, static_cast<float>(bitmap.height) - top), 0.0f);
  // Written as a negated comparison so that NaN is refused as well, before the conversion to
  // unsigned, which is undefined for values it can't hold.
  if (!(bw >= 1) || !(bh >= 1)) return;
  Coverage box(static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh));
  // The pen is moved into the box's own coordinates; the index below adds left and top back.
  draw_text_coverage(set, text, pen_x - left, baseline_y - top, box);
  for (int i = 0; r > 0 && i < 3; ++i) plain_blur(box, static_cast<std::uint32_t>(r));
  for (std::uint32_t row = 0; row < box.height; ++row)
    for (std::uint32_t col = 0; col < box.width; ++col) {
      const float a = box.values[std::size_t{row} * box.width + col] * opacity * color.a;
      if (!(a > 0)) continue;
      const std::size_t at = (std::size_t{static_cast<std::uint32_t>(top)} + row) * bitmap.width +
                             static_cast<std::uint32_t>(left) + col;
      // The mask stores ink after opacity and colour alpha, so a faint word casts a faint shadow.
      if (mask) mask->values[at] = std::max(mask->values[at], a);
      blend_over(&bitmap.pixels[at * 4], color.r, color.g, color.b, a);
    }
}

// A title of one line of words and one subtitle line, left-aligned, as the
// method reads, the shadow mask blurred over the whole bitmap.
std::optional<TextBitmap> plain_title(const TitleTextRequest& q) {
  const float c = q.size, f = q.padding;
  const FontSet main = font_set(q.font, c), sub = font_set(q.font, 0.42f * c);
  float width = 0;
  // Word starts without the padding, which is added when they are drawn. A space goes before each
  // word except the first.
  std::vector<float> xs;
  for (const TitleWord& w : q.words) {
    if (!xs.empty()) width += space_advance(main);
    xs.push_back(width);
    width += shape_text(main, w.text).advance;
  }
  // Reads the first subtitle line unchecked, so the request must hold at least one.
  const float sub_width = shape_text(sub, q.subtitle_lines[0]).advance;
  // Wide enough for the longer of the two lines. The height stacks the title row, a gap and the
  // subtitle row between the paddings: size 60 with padding 6 gives 131.22, so 132.
  auto bitmap = new_text_bitmap(std::max(std::ceil(static_cast<double>(std::max(width, sub_width)) + 2 * f), 1.0),
                                std::max(std::ceil(2.0 * f + 1.12 * c + 0.3 * c + 0.567 * c), 1.0));
  Coverage mask(bitmap->width, bitmap->height);
  // Centres the line in a row of 1.12 c: half the height left over goes above the ascent.
  const float baseline = f + (1.12f * c - line_height(main)) * 0.5f + ascent(main);
  for (std::size_t i = 0; i < q.words.size(); ++i)
    plain_pass(*bitmap, &mask, main, q.words[i].text, xs[i] + f, baseline, q.colors[q.words[i].color_index],
               q.words[i].opacity, q.words[i].blur);
  const float y = f + 1.12f * c + 0.3f * c;
  // The subtitle shares the mask with the words, so one shadow lies under both lines.
  plain_pass(*bitmap, &mask, sub, q.subtitle_lines[0], f, y + (0.567f * c - line_height(sub)) * 0.5f + ascent(sub),
             q.colors[2], q.subtitle_opacity, 0);
  const auto r = static_cast<std::uint32_t>(std::max(std::round(0.06f * c), 1.0f));
  plain_blur(mask, r);
  plain_blur(mask, r);
  // Unlike the caption's, this shadow is added after the text and has to go beneath it: it fills
  // only the share 1 - a that the text leaves open. Alpha 0.5 under a full shadow of 0.6 becomes
  // 0.8. Colour stays as it is because black adds none.
  for (std::size_t i = 0; i < mask.values.size(); ++i) {
    const float a = static_cast<float>(bitmap->pixels[i * 4 + 3]) / 255.0f;
    const float s = std::min(1.4f * mask.values[i], 1.0f) * 0.6f;
    bitmap->pixels[i * 4 + 3] = round_to_byte(((1 - a) * s + a) * 255.0f);
  }
  return bitmap;
}

TEST(TitleText, SameBytesAsThePlainMethod) {
  ASSERT_FALSE(held_faces(FontKind::SansSerif).empty()) << "held fonts missing from the build: run scripts/setup";
  struct Case {
    float size, padding, blur, opacity;
  };
  // Blurred words, a word hanging over the left edge (no padding), faint words.
  const Case cases[] = {{60, 6, 0, 1}, {24, 0, 5, 0.8f}, {150, 15, 9, 0.6f}, {11, 1, 2, 1}};
  // Each request is drawn once by plain_title() and twice by the renderer, and both results must
  // match it byte for byte.
  for (const Case& cs : cases) {
    TitleTextRequest q;
    q.size = cs.size;
    q.padding = cs.padding;
    // Wide enough that no line needs wrapping or shrinking, neither of which plain_title() does.
    q.max_width = 1e6f;
    // plain_title() draws the shadow without looking at this flag, so it has to be on.
    q.shadow = true;
    // The words use entries 0 and 1; the subtitle takes entry 2.
    q.colors = {Color{1, 1, 1, 1}, Color{1, 0, 0, 0.8f}, Color{0.5f, 0.5f, 1, 1}};
    // One sharp word, one with the case's full blur and opacity, and one with half the blur: a
    // blur of 5 gives radii of 3 and 1.
    q.words = {{"Hello", 0, 1, 0, 0}, {"bright", 0, cs.opacity, cs.blur, 1}, {"world", 0, 1, cs.blur * 0.5f, 0}};
    q.subtitle_lines = {"a subtitle line"};
    q.subtitle_opacity = 0.8f;
    const auto expected = plain_title(q);
    // The second pass repeats the same request, so anything kept from the first must give the same
    // bytes.
    for (int pass = 0; pass < 2; ++pass) {
      const auto got = render_title_text(q);
      ASSERT_TRUE(got && expected) << cs.size;
      ASSERT_EQ(got->width, expected->width) << cs.size;
      ASSERT_EQ(got->height, expected->height) << cs.size;
      std::size_t differing = 0;
      for (std::size_t k = 0; k < got->pixels.size(); ++k) differing += got->pixels[k] != expected->pixels[k];
      EXPECT_EQ(differing, 0u) << "size " << cs.size << ", pass " << pass;
    }
  }
}

}  // namespace
}  // namespace cw::render
