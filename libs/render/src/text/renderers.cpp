/*
 * Turns requests for titles, captions and key caps into RGBA bitmaps. Each renderer rejects
 * requests it can't lay out, measures the shaped words, sizes the bitmap from those widths, then
 * composites coverage rows onto it through the detail row functions. A caption is painted back to
 * front, while a title paints its words first and collects their coverage in a mask, from which
 * the shadow is made afterwards. Blurs run on a rectangle cut around the ink instead of the whole
 * canvas. Several scratch buffers belong to the thread and are overwritten by the next use, so a
 * returned row or mask must be consumed before asking for another.
 */
#include "cw/render/text/renderers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "pixel_rows.hpp"
#include "text_cache.hpp"

namespace cw::render {

namespace {

bool finite(float v) {
  return std::isfinite(v);
}

// A fraction from a request (a reveal, an opacity, a colour channel): one
// that is not a number is 0, anything else is clamped into 0..1, so that no
// infinity reaches the float-to-byte conversions.
float fraction(float v) {
  // The NaN test has to come first: a NaN compares false with both bounds, so std::clamp would
  // hand it back.
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

Color fractions(const Color& c) {
  return {fraction(c.r), fraction(c.g), fraction(c.b), fraction(c.a)};
}

// A pixel coordinate clamped to 0..limit; one that is not a number is 0.
std::uint32_t pixel_index(float v, std::uint32_t limit) {
  // Negative values and NaN both fail v >= 0. The minimum is taken before the cast because
  // converting a float that is out of range is undefined. The limit itself can be returned, so the
  // result can serve as an exclusive end: with limit 200, 250 gives 200.
  return v >= 0 ? static_cast<std::uint32_t>(std::min(v, static_cast<float>(limit))) : 0;
}

// A rectangle of pixels, right and bottom exclusive.
struct Rect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool empty() const { return x1 == x0 || y1 == y0; }
  void add(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
    // The first rectangle replaces the default one. Merging with it would stretch the result to
    // the canvas corner at (0, 0).
    if (empty()) {
      *this = {left, top, right, bottom};
      return;
    }
    x0 = std::min(x0, left), y0 = std::min(y0, top), x1 = std::max(x1, right), y1 = std::max(y1, bottom);
  }
};

// Where `passes` box blurs of radius r over a canvas that is 0 outside `ink`
// give what they give on the whole canvas. Before the ink the running sums
// of a pass are exactly 0, so a pass that starts where every value within
// (passes × r + 1) of its start is 0 runs the same sums; after the ink they
// carry only rounding residue, and one more radius keeps that residue where
// the next pass reads it. Past that the whole canvas holds residue of a size
// (under 1e-4) that moves no 8-bit result.
Rect blur_area(const Rect& ink, std::uint32_t r, std::uint32_t passes, std::uint32_t width,
               std::uint32_t height) {
  // Two passes of radius 3 give lead 7 and tail 9, so ink in columns 20..30 of a canvas 100 wide
  // yields columns 13..39. The sums are 64-bit so that a large radius can't wrap, and start()
  // compares before it subtracts for the same reason.
  const std::uint64_t lead = std::uint64_t{passes} * r + 1, tail = std::uint64_t{passes + 1} * r;
  auto start = [&](std::uint32_t v) { return v > lead ? static_cast<std::uint32_t>(v - lead) : 0u; };
  auto end = [&](std::uint32_t v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v + tail, limit));
  };
  return {start(ink.x0), start(ink.y0), end(ink.x1, width), end(ink.y1, height)};
}

// A zeroed mask of the area's size, reused by the thread.
Coverage& region_mask(const Rect& area) {
  // The next call on the same thread overwrites the mask, so there can be one region in use at a
  // time. Its touched rectangle is not reset here; box_blur works from width, height and values
  // alone.
  thread_local Coverage mask;
  mask.width = area.x1 - area.x0;
  mask.height = area.y1 - area.y0;
  mask.values.assign(std::size_t{mask.width} * mask.height, 0.0f);
  return mask;
}

// A rounded box's coverage along row `row` from column c0, n columns.
const float* box_row(std::uint32_t row, std::uint32_t c0, std::uint32_t n, float cx, float cy, float hw,
                     float hh, float radius) {
  // The buffer grows but never shrinks, so entries past n may be left from an earlier row. The
  // returned pointer holds until the next call on this thread.
  thread_local std::vector<float> values;
  if (values.size() < n) values.resize(n);
  float* out = values.data();
  // Columns and rows are below 2^24 (bitmap sides are far smaller), where a
  // signed conversion gives the same float as the unsigned one and
  // vectorises.
  const float py = static_cast<float>(static_cast<std::int32_t>(row)) + 0.5f;
  const auto first = static_cast<std::int32_t>(c0);
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(n); ++k)
    out[k] = rounded_box_coverage_at(static_cast<float>(first + k) + 0.5f, py, cx, cy, hw, hh, radius);
  return out;
}

// Caption words' coverage with their reveal, kept from the pass that finds the joint ink rectangle
// to the pass that writes the mask. Holding the shared pointers keeps each coverage alive whatever
// the cache does meanwhile.
thread_local std::vector<std::pair<std::shared_ptr<const detail::TextCoverage>, float>> shadow_covers;

}  // namespace

// Draws one piece of text into a box cut from the canvas around it, sharp straight from the cached
// coverage, or blurred through a scratch copy. When the canvas has a shadow mask, the same rows
// also go into the mask, for the caller to blur later.
void draw_text_pass(TextCanvas& canvas, const FontSet& set, std::string_view text, float pen_x,
                    float baseline_y, const Color& color, float opacity, float blur) {
  // Positions and blur that are not numbers would reach float-to-integer
  // conversions below.
  if (!(opacity > 0) || !finite(pen_x) || !finite(baseline_y)) return;
  opacity = std::min(opacity, 1.0f);
  const Color colour = fractions(color);
  TextBitmap& bitmap = canvas.bitmap;
  // A blur wider than the canvas blurs as much as one as wide.
  const float widest = static_cast<float>(std::max(bitmap.width, bitmap.height));
  // A blur that is not finite draws sharp text, and a negative one is clamped to 0. A blur of 5
  // gives 2.5, which rounds to r = 3.
  const float r = finite(blur) ? std::clamp(std::round(blur * 0.5f), 0.0f, widest) : 0.0f;
  // Each of the three box blurs spreads ink by r pixels, hence 3r, with 2 pixels to spare: r = 3
  // gives a margin of 11.
  const float m = 3 * r + 2;
  // The box starts on a whole pixel, so the pen keeps its fraction when left is subtracted below.
  // Clamping to 0 doesn't move the text either, since the pen is taken relative to the clamped
  // edge.
  const float left = std::max(std::floor(pen_x) - m, 0.0f);
  const float top = std::max(std::floor(baseline_y - ascent(set)) - m, 0.0f);
  const float advance = shape_text(set, text).advance;
  const float bw =
      std::max(std::min(std::ceil(advance) + 2 * m + 2, static_cast<float>(bitmap.width) - left), 0.0f);
  const float bh = std::max(
      std::min(std::ceil(line_height(set)) + 2 * m + 2, static_cast<float>(bitmap.height) - top), 0.0f);
  // This must precede the casts. It drops text beyond the right or bottom edge, where the size
  // came out as 0, and the negated form also catches NaN. Passing it means left and top lie inside
  // the bitmap.
  if (!(bw >= 1) || !(bh >= 1)) return;
  const auto box_width = static_cast<std::uint32_t>(bw), box_height = static_cast<std::uint32_t>(bh);
  const auto cover = detail::text_coverage(set, text, pen_x - left, baseline_y - top, box_width, box_height);
  if (cover->empty()) return;
  const auto l = static_cast<std::uint32_t>(left), t = static_cast<std::uint32_t>(top);
  // One row of coverage at canvas pixel (x, y): a = coverage × opacity ×
  // alpha. max(mask, a) leaves the mask as it is where a is not above 0.
  auto pass_row = [&](std::uint32_t x, std::uint32_t y, const float* values, std::uint32_t n) {
    // The index uses the bitmap's width, so the mask must have the bitmap's size.
    if (Coverage* mask = canvas.shadow_mask) {
      float* __restrict dst = &mask->values[std::size_t{y} * bitmap.width + x];
      for (std::uint32_t k = 0; k < n; ++k) dst[k] = std::max(dst[k], values[k] * opacity * colour.a);
      // The touched rectangle is what later tells the shadow step which part of the mask to blur.
      mask->touch(x, y, x + n, y + 1);
    }
    detail::blend_row(&bitmap.pixels[(std::size_t{y} * bitmap.width + x) * 4], values, n, colour, opacity);
  };
  if (r > 0) {
    // The cached coverage is shared and const, so the blur works on a copy. The assign also wipes
    // the previous word from the buffer.
    thread_local Coverage box;
    box.width = box_width, box.height = box_height;
    box.values.assign(std::size_t{box_width} * box_height, 0.0f);
    for (std::uint32_t y = cover->y0; y < cover->y1; ++y)
      std::copy_n(cover->row(y), cover->width(), &box.values[std::size_t{y} * box_width + cover->x0]);
    for (int i = 0; i < 3; ++i) box_blur(box, static_cast<std::uint32_t>(r));
    // After blurring, ink may lie outside the cover's rectangle, so the whole box is drawn, not
    // just the rows and columns the glyphs filled.
    for (std::uint32_t row = 0; row < box_height; ++row)
      pass_row(l, t + row, &box.values[std::size_t{row} * box_width], box_width);
  } else {
    for (std::uint32_t y = cover->y0; y < cover->y1; ++y)
      pass_row(l + cover->x0, t + y, cover->row(y), cover->width());
  }
}

// Wraps the words into lines, measures the subtitle lines, makes a bitmap for the widest line plus
// padding, then draws the words, the subtitles and last the shadow. Gives nothing when there is no
// text, no font face, a size below 2 or not finite, or a bitmap that can't be made.
std::optional<TextBitmap> render_title_text(const TitleTextRequest& q) {
  if ((q.words.empty() && q.subtitle_lines.empty()) || !finite(q.size) || q.size < 2) return std::nullopt;
  const float c = q.size;
  const FontSet main = font_set(q.font, c);
  if (main.faces.empty()) return std::nullopt;
  const FontSet sub = font_set(q.font, 0.42f * c);
  const float sp = space_advance(main);
  // NaN needs its own case: std::max would return it, and since comparisons with it are false, no
  // line would wrap by width. The wrap width is at least twice the size, so size 50 with a maximum
  // of 60 wraps at 100.
  const float wrap = std::isnan(q.max_width) ? 2 * c : std::max(q.max_width, 2 * c);

  struct Placed {
    std::size_t word;
    // Offset from the start of the line in reading order, before mirroring, alignment and padding.
    float x, advance;
  };
  struct Line {
    std::vector<Placed> words;
    float width = 0;
    // The request's line value for the words in this line; a word with a different value starts a
    // new one.
    std::uint64_t key = 0;
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < q.words.size(); ++i) {
    const float u = shape_text(main, q.words[i].text).advance;
    if (lines.empty() || lines.back().words.empty() || q.words[i].line != lines.back().key ||
        lines.back().width + sp + u > wrap) {
      lines.push_back(Line{{{i, 0, u}}, u, q.words[i].line});
      continue;
    }
    Line& line = lines.back();
    const float x = line.width + sp;
    line.words.push_back({i, x, u});
    line.width = x + u;
  }
  std::vector<float> sub_widths;
  // Subtitle lines are not wrapped, so one of them can make the bitmap wider than the wrap width.
  for (const std::string& s : q.subtitle_lines) sub_widths.push_back(shape_text(sub, s).advance);
  float e = 0;
  for (const Line& l : lines) e = std::max(e, l.width);
  for (float w : sub_widths) e = std::max(e, w);
  // A NaN padding passes through std::max and on into the width, which new_text_bitmap then
  // refuses.
  const float f = std::max(q.padding, 0.0f);
  const float gap = !lines.empty() && !q.subtitle_lines.empty() ? 0.3f * c : 0.0f;
  const double width = std::max(std::ceil(static_cast<double>(e) + 2 * f), 1.0);
  // Size 100, padding 10, two title lines and one subtitle give 20 + 224 + 30 + 56.7 = 330.7, so
  // 331 rows. The drawing below advances y by the same factors; they have to change together.
  const double height =
      std::max(std::ceil(2.0 * f + lines.size() * 1.12 * c + gap + q.subtitle_lines.size() * 0.567 * c), 1.0);
  auto bitmap = new_text_bitmap(width, height);
  if (!bitmap) return std::nullopt;
  std::optional<Coverage> mask;
  if (q.shadow) mask.emplace(bitmap->width, bitmap->height);
  TextCanvas canvas{*bitmap, mask ? &*mask : nullptr};

  std::vector<std::string> texts;
  for (const TitleWord& w : q.words) texts.push_back(w.text);
  // Direction is decided once from the title words, by the first letter found, and applies to
  // every title line. The subtitles have no say in it.
  const bool rtl = is_right_to_left(texts);
  auto offset_of = [&](float line_width) {
    switch (q.align) {
      case TextAlign::Left:
        return 0.0f;
      case TextAlign::Center:
        return (e - line_width) * 0.5f;
      case TextAlign::Right:
        return e - line_width;
    }
    return 0.0f;
  };
  float y = f;
  for (const Line& line : lines) {
    // Centres the font's line height in the 1.12 c row, then goes down by the ascent. A font
    // taller than the row gives a negative half difference and overhangs equally above and below.
    const float baseline = y + (1.12f * c - line_height(main)) * 0.5f + ascent(main);
    for (const Placed& p : line.words) {
      const TitleWord& w = q.words[p.word];
      const float x0 = rtl ? line.width - p.x - p.advance : p.x;
      // Indices above 2 use the third colour, which is also the one for the subtitles.
      const Color& colour = q.colors[std::min<std::size_t>(w.color_index, 2)];
      draw_text_pass(canvas, main, w.text, x0 + offset_of(line.width) + f, baseline, colour, w.opacity,
                     w.blur);
    }
    y += 1.12f * c;
  }
  y = f + static_cast<float>(lines.size()) * 1.12f * c + gap;
  for (std::size_t i = 0; i < q.subtitle_lines.size(); ++i) {
    const float baseline = y + (0.567f * c - line_height(sub)) * 0.5f + ascent(sub);
    draw_text_pass(canvas, sub, q.subtitle_lines[i], offset_of(sub_widths[i]) + f, baseline, q.colors[2],
                   q.subtitle_opacity, 0);
    y += 0.567f * c;
  }
  // The shadow: where the mask stays 0, ((1 − a) × 0 + a) × 255 gives the
  // alpha back, so only the part the blurred words reach is visited.
  if (mask && !(mask->x1 == mask->x0 || mask->y1 == mask->y0)) {
    // At least 1, so small titles still get a blurred shadow: size 100 gives 6, size 5 would round
    // to 0 and gives 1.
    const auto r = static_cast<std::uint32_t>(std::max(std::round(0.06f * c), 1.0f));
    const std::uint32_t W = bitmap->width;
    // The 2 is the number of box_blur calls below; another pass there without raising it would cut
    // the shadow off at the edge of the area.
    const Rect area = blur_area({mask->x0, mask->y0, mask->x1, mask->y1}, r, 2, W, bitmap->height);
    Coverage& region = region_mask(area);
    for (std::uint32_t row = area.y0; row < area.y1; ++row)
      std::copy_n(&mask->values[std::size_t{row} * W + area.x0], region.width,
                  &region.values[std::size_t{row - area.y0} * region.width]);
    box_blur(region, r);
    box_blur(region, r);
    for (std::uint32_t row = area.y0; row < area.y1; ++row)
      detail::title_shadow_row(&bitmap->pixels[(std::size_t{row} * W + area.x0) * 4],
                               &region.values[std::size_t{row - area.y0} * region.width], region.width);
  }
  return bitmap;
}

// Lays the shown words out on a single line, shrunk if too wide, and paints background, shadow,
// highlight boxes and words in that order. A shown word with a reveal of 0 isn't drawn but keeps
// its place, so the others don't move as it appears.
std::optional<TextBitmap> render_caption_text(const CaptionTextRequest& q) {
  // The shown words, with a reveal of 0..1 (not a number: 0) and a finite
  // offset (otherwise 0: the word at rest).
  std::vector<CaptionWord> shown_words;
  for (const CaptionWord& w : q.words)
    if (w.shown) {
      shown_words.push_back(w);
      shown_words.back().reveal = fraction(w.reveal);
      if (!finite(w.offset)) shown_words.back().offset = 0;
    }
  // These point into shown_words, so they are taken once that vector has stopped growing; a
  // reallocation would leave them dangling.
  std::vector<const CaptionWord*> shown;
  for (const CaptionWord& w : shown_words) shown.push_back(&w);
  const Color text_color = fractions(q.text_color), highlight_color = fractions(q.highlight_color),
              background_color = fractions(q.background_color);
  if (shown.empty() || !finite(q.size) || q.size < 2 || std::isnan(q.max_width)) return std::nullopt;
  std::vector<std::string> texts;
  for (const CaptionWord* w : shown) texts.push_back(w->text);
  const bool rtl = is_right_to_left(texts);
  // From here on, index i counts from left to right. Both vectors are reversed because shown[i]
  // and texts[i] must stay the same word.
  if (rtl) {
    std::reverse(shown.begin(), shown.end());
    std::reverse(texts.begin(), texts.end());
  }
  const bool grow = q.grow && !rtl;
  float v = q.size;
  FontSet set = font_set(q.font, v);
  if (set.faces.empty()) return std::nullopt;
  WordWidths m = measure_words(texts, set);
  // The 0.9 v is the side padding, 0.45 v at each end. Size 100 with words totalling 1000 and a
  // maximum of 600 scales by (600 − 90) / 1000 to size 51. Scaling stops at a fifth of the size,
  // so a very long caption can still exceed the maximum.
  if (m.total > 0 && m.total + 0.9f * v > q.max_width) {
    v = v * std::max((q.max_width - 0.9f * v) / m.total, 0.2f);
    // The set carries its own size, so it must follow v before measuring again; the word positions
    // below are built from the new widths.
    set.size = v;
    m = measure_words(texts, set);
  }
  const float line = line_height(set);
  // The background box: the text line with 0.28 v above and below it. The bitmap adds 0.35 v
  // beneath the box.
  const float bh = 0.56f * v + line;
  auto bitmap = new_text_bitmap(std::max(std::ceil(static_cast<double>(m.total) + 0.9 * v), 1.0),
                                std::max(std::ceil(0.35 * v + bh), 1.0));
  if (!bitmap) return std::nullopt;
  const std::uint32_t W = bitmap->width, H = bitmap->height;

  std::vector<float> xs(shown.size());
  float right_edge = 0.45f * v;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Adds the same gaps as measure_words, including none between two CJK characters, so the last
    // word ends 0.45 v before the right edge, up to rounding.
    xs[i] = i == 0 ? 0.45f * v : xs[i - 1] + m.widths[i - 1] + word_gap(set, texts[i - 1], texts[i]);
    // Ends at the last word revealed at all, with its full width: a growing background takes in
    // the whole word as soon as its reveal is above 0.
    if (shown[i]->reveal > 0) right_edge = xs[i] + m.widths[i];
  }
  if (background_color.a > 0) {
    const float bw = grow ? right_edge + 0.45f * v : static_cast<float>(W);
    const float radius = std::min(0.22f * bh, 0.35f * v);
    for (std::uint32_t row = 0; row < H; ++row)
      detail::fill_row(&bitmap->pixels[std::size_t{row} * W * 4],
                       box_row(row, 0, W, bw / 2, bh / 2, bw / 2, bh / 2, radius), W, background_color);
  }
  const float baseline = 0.28f * v + ascent(set);
  if (q.shadow) {
    // The words drawn lower for the shadow; the mask is their maximum.
    shadow_covers.clear();
    Rect ink;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!(shown[i]->reveal > 0)) continue;
      auto cover = detail::text_coverage(set, texts[i], xs[i],
                                         baseline + shown[i]->offset * 0.33f * v + 0.04f * v, W, H);
      if (cover->empty()) continue;
      ink.add(cover->x0, cover->y0, cover->x1, cover->y1);
      shadow_covers.push_back({std::move(cover), shown[i]->reveal});
    }
    if (!ink.empty()) {
      const auto r = static_cast<std::uint32_t>(std::max(std::round(0.07f * v), 1.0f));
      // The area contains the ink rectangle, so the unsigned differences from area.x0 and area.y0
      // below can't wrap. Its pass count of 2 has to match the two blurs.
      const Rect area = blur_area(ink, r, 2, W, H);
      Coverage& mask = region_mask(area);
      for (const auto& [cover, reveal] : shadow_covers)
        for (std::uint32_t y = cover->y0; y < cover->y1; ++y) {
          const float* __restrict src = cover->row(y);
          float* __restrict dst = &mask.values[std::size_t{y - area.y0} * mask.width + (cover->x0 - area.x0)];
          for (std::uint32_t x = 0; x < cover->width(); ++x) dst[x] = std::max(dst[x], src[x] * reveal);
        }
      box_blur(mask, r);
      box_blur(mask, r);
      // Where nothing was drawn yet (no background), every pixel is 0 and
      // only its alpha changes.
      const bool blank = !(background_color.a > 0);
      for (std::uint32_t y = area.y0; y < area.y1; ++y) {
        const float* row = &mask.values[std::size_t{y - area.y0} * mask.width];
        std::uint8_t* p = &bitmap->pixels[(std::size_t{y} * W + area.x0) * 4];
        if (blank)
          detail::darken_blank_row(p, row, mask.width);
        else
          detail::darken_row(p, row, mask.width);
      }
    }
    // Lets go of the coverages now, instead of holding them until this thread's next shadowed
    // caption.
    shadow_covers.clear();
  }
  if (q.highlight_box) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const CaptionWord& w = *shown[i];
      if (!w.highlighted || !(w.reveal > 0)) continue;
      const float top = baseline - ascent(set) + w.offset * 0.33f * v;
      const float left = xs[i] - 0.16f * v, right = xs[i] + m.widths[i] + 0.16f * v;
      const float y0 = top - 0.02f * v, y1 = top + line + 0.02f * v;
      // Rounded outwards so that partly covered edge pixels are included: 10.4 to 50.2 becomes
      // columns 10..51. box_row still gets the exact, unclamped edges, so a box cut off by the
      // canvas keeps its shape.
      const auto c0 = pixel_index(std::floor(left), W), c1 = pixel_index(std::ceil(right), W);
      const auto r0 = pixel_index(std::floor(y0), H), r1 = pixel_index(std::ceil(y1), H);
      // The column count is an unsigned difference, so a box wholly off to one side must be
      // skipped. An empty range of rows simply ends the loop.
      if (c1 <= c0) continue;
      for (std::uint32_t row = r0; row < r1; ++row)
        detail::blend_row(&bitmap->pixels[(std::size_t{row} * W + c0) * 4],
                          box_row(row, c0, c1 - c0, (left + right) / 2, (y0 + y1) / 2, (right - left) / 2,
                                  (y1 - y0) / 2, 0.18f * v),
                          c1 - c0, highlight_color, w.reveal);
    }
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const CaptionWord& w = *shown[i];
    if (!(w.reveal > 0)) continue;
    const auto cover = detail::text_coverage(set, texts[i], xs[i], baseline + w.offset * 0.33f * v, W, H);
    // With highlight boxes on, the highlight colour is already behind the word, so the word itself
    // keeps the text colour.
    const Color& colour = w.highlighted && !q.highlight_box ? highlight_color : text_color;
    for (std::uint32_t y = cover->y0; y < cover->y1; ++y)
      detail::blend_row(&bitmap->pixels[(std::size_t{y} * W + cover->x0) * 4], cover->row(y), cover->width(),
                        colour, w.reveal);
  }
  return bitmap;
}

// Sizes a row of caps of height a. Each is as wide as its label plus 0.6 a, but at least a, which
// makes short labels square. With a = 100 and labels 30 and 90 wide, the caps are 100 and 150, the
// gap is 16 and the total is 2 × 16 + 16 + 250 = 298.
KeyCapLayout layout_key_caps(const std::vector<const FontFace*>& faces, const std::vector<std::string>& keys,
                             float a) {
  KeyCapLayout layout;
  layout.label_set = FontSet{faces, 0.52f * a};
  layout.gap = 0.16f * a;
  float sum = 0;
  for (const std::string& key : keys) {
    layout.widths.push_back(std::max(shape_text(layout.label_set, key).advance + 0.6f * a, a));
    sum += layout.widths.back();
  }
  // The empty case is tested because size() − 1 is unsigned and would wrap to a huge count.
  layout.total_width =
      2 * layout.gap + static_cast<float>(keys.empty() ? 0 : keys.size() - 1) * layout.gap + sum;
  return layout;
}

// Draws a pill holding one cap per key, with the label centred on each. The order is pill, caps,
// labels, since each is blended over what is already there.
std::optional<TextBitmap> render_text_layer(const TextLayerRequest& q) {
  if (q.keys.empty() || !finite(q.size) || q.size < 4 || std::isnan(q.max_width)) return std::nullopt;
  const std::vector<const FontFace*>& faces = held_faces(q.font);
  if (faces.empty()) return std::nullopt;
  float a = q.size;
  KeyCapLayout layout = layout_key_caps(faces, q.keys, a);
  if (layout.total_width > q.max_width) {
    // The layout is made of multiples of a, so one rescale is enough: a total of 298 against a
    // maximum of 149 halves a. The factor stops at 0.2, below which the row stays wider than the
    // maximum.
    a = a * std::max(q.max_width / layout.total_width, 0.2f);
    layout = layout_key_caps(faces, q.keys, a);
  }
  const float gap = layout.gap;
  float sum = 0;
  for (float w : layout.widths) sum += w;
  auto bitmap = new_text_bitmap(std::ceil((static_cast<double>(q.keys.size()) + 1) * gap + sum),
                                std::ceil(2.0 * gap + a));
  if (!bitmap) return std::nullopt;
  const std::uint32_t W = bitmap->width, H = bitmap->height;
  std::vector<float> xs;
  for (std::size_t i = 0; i < q.keys.size(); ++i)
    xs.push_back(i == 0 ? gap : xs[i - 1] + layout.widths[i - 1] + gap);
  // The cap's corner radius plus the gap around it, which gives pill and cap corners a common
  // centre and an even border.
  const float pill_radius = std::min(gap + 0.22f * a, static_cast<float>(H) * 0.5f);
  // Row by row: the pill, then each cap, so that every pixel is blended in
  // the same order as one pixel at a time. A colour alpha of 1 leaves a
  // coverage × 1 × 1 product as it was.
  const Color cap_colour{q.text_color.r, q.text_color.g, q.text_color.b, 1.0f};
  for (std::uint32_t row = 0; row < H; ++row) {
    // The lowest tenth of a cap is filled at half the strength. With a = 100 and a gap of 16, that
    // starts at row 106, whose centre 106.5 is past 106.
    const float fill = static_cast<float>(row) + 0.5f > gap + 0.9f * a ? 0.08f : 0.16f;
    std::uint8_t* p = &bitmap->pixels[std::size_t{row} * W * 4];
    detail::blend_row(p,
                      box_row(row, 0, W, static_cast<float>(W) / 2, static_cast<float>(H) / 2,
                              static_cast<float>(W) / 2, static_cast<float>(H) / 2, pill_radius),
                      W, q.background_color, 1.0f);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const float w = layout.widths[i];
      detail::blend_row(p, box_row(row, 0, W, xs[i] + w / 2, gap + a / 2, w / 2, a / 2, 0.22f * a), W,
                        cap_colour, fill);
    }
  }
  const float baseline =
      gap + (a - line_height(layout.label_set)) * 0.5f + ascent(layout.label_set) - 0.03f * a;
  // Labels that do not overlap are each the canvas's values where they lie.
  std::vector<std::shared_ptr<const detail::TextCoverage>> labels;
  bool apart = true;
  for (std::size_t i = 0; i < q.keys.size(); ++i) {
    const float advance = detail::shaped_text(layout.label_set, q.keys[i])->advance;
    auto label = detail::text_coverage(layout.label_set, q.keys[i],
                                       xs[i] + (layout.widths[i] - advance) * 0.5f, baseline, W, H);
    if (label->empty()) continue;
    // Right and bottom are exclusive, so labels that merely touch still count as apart.
    for (const auto& other : labels)
      if (label->x0 < other->x1 && other->x0 < label->x1 && label->y0 < other->y1 && other->y0 < label->y1)
        apart = false;
    labels.push_back(std::move(label));
  }
  if (apart) {
    for (const auto& label : labels)
      for (std::uint32_t y = label->y0; y < label->y1; ++y)
        detail::blend_row(&bitmap->pixels[(std::size_t{y} * W + label->x0) * 4], label->row(y),
                          label->width(), q.text_color, 1.0f);
    return bitmap;
  }
  // Overlapping labels are first summed into one coverage, clamped at 1, and blended once.
  // Blending them one by one would apply the colour twice where they meet.
  Coverage coverage(W, H);
  for (std::size_t i = 0; i < q.keys.size(); ++i) {
    const float advance = detail::shaped_text(layout.label_set, q.keys[i])->advance;
    draw_text_coverage(layout.label_set, q.keys[i], xs[i] + (layout.widths[i] - advance) * 0.5f, baseline,
                       coverage);
  }
  for (std::uint32_t y = coverage.y0; y < coverage.y1; ++y)
    detail::blend_row(&bitmap->pixels[(std::size_t{y} * W + coverage.x0) * 4],
                      &coverage.values[std::size_t{y} * W + coverage.x0], coverage.x1 - coverage.x0,
                      q.text_color, 1.0f);
  return bitmap;
}

}  // namespace cw::render
