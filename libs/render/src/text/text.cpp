#include "cw/render/text/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "cw/core/unicode.hpp"
#include "pixel_rows.hpp"
#include "text_cache.hpp"

namespace cw::render {

namespace {

bool is_rtl_letter(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

char32_t first_char(std::string_view s) {
  return unicode::decode_first(s).scalar;
}
char32_t last_char(std::string_view s) {
  return unicode::decode_last(s).scalar;
}

struct Run {
  const FontFace* face;
  std::size_t begin, end;  // byte offsets
};

const FontFace* face_for(const FontSet& set, char32_t c) {
  for (const FontFace* f : set.faces)
    if (f->glyph_index(c) != 0) return f;
  if (const FontFace* f = fallback_font_families(c)) return f;
  return set.faces.front();
}

template <typename F>
void for_each_run(const FontSet& set, std::string_view text, F&& f) {
  std::size_t at = 0;
  std::optional<Run> run;
  while (at < text.size()) {
    const unicode::Decoded d = unicode::decode_first(text.substr(at));
    const std::size_t length = std::max<std::size_t>(d.length, 1);
    const char32_t c = d.scalar;
    if (run && (run->face->glyph_index(c) != 0 || c == 0x200C || c == 0x200D)) {
      run->end = at + length;
    } else {
      if (run) f(*run);
      run = Run{face_for(set, c), at, at + length};
    }
    at += length;
  }
  if (run) f(*run);
}

// The glyph rasteriser: FreeType's smooth rasteriser (non-zero, coverage the
// absolute running sum, clamped), one library per thread.
FT_Library raster_library() {
  thread_local struct Library {
    FT_Library library = nullptr;
    Library() { FT_Init_FreeType(&library); }
    ~Library() {
      if (library) FT_Done_FreeType(library);
    }
  } instance;
  return instance.library;
}

// An outline collected from the shaper's draw callbacks, already in raster
// pixels (26.6 fixed point, y up as FreeType wants).
struct OutlineBuilder {
  float scale = 1, px = 0, py = 0;  // font units to pixels; pen point
  float left = 0, top = 0, height = 0;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  float x_min = INFINITY, y_min = INFINITY, x_max = -INFINITY, y_max = -INFINITY;  // font units
  bool measuring = true;

  void point(float u, float v, char tag) {
    if (measuring) {
      x_min = std::min(x_min, u), x_max = std::max(x_max, u);
      y_min = std::min(y_min, v), y_max = std::max(y_max, v);
      return;
    }
    const float rx = u * scale + px - left;
    const float ry_down = py - top - v * scale;
    points.push_back({static_cast<FT_Pos>(std::lround(rx * 64)),
                      static_cast<FT_Pos>(std::lround((height - ry_down) * 64))});
    tags.push_back(tag);
  }
  void close() {
    if (!measuring && !points.empty() &&
        (contours.empty() || contours.back() != static_cast<short>(points.size() - 1)))
      contours.push_back(static_cast<short>(points.size() - 1));
  }
};

hb_draw_funcs_t* draw_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          auto* b = static_cast<OutlineBuilder*>(data);
          b->close();
          b->point(x, y, FT_CURVE_TAG_ON);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          static_cast<OutlineBuilder*>(data)->point(x, y, FT_CURVE_TAG_ON);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          auto* b = static_cast<OutlineBuilder*>(data);
          b->point(cx, cy, FT_CURVE_TAG_CONIC);
          b->point(x, y, FT_CURVE_TAG_ON);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
           float x, float y, void*) {
          auto* b = static_cast<OutlineBuilder*>(data);
          b->point(c1x, c1y, FT_CURVE_TAG_CUBIC);
          b->point(c2x, c2y, FT_CURVE_TAG_CUBIC);
          b->point(x, y, FT_CURVE_TAG_ON);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
          static_cast<OutlineBuilder*>(data)->close();
        },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// A glyph's raster where it meets a canvas of width × height: its place on
// the canvas and its 8-bit coverage (in a buffer of the thread's, valid until
// the next glyph).
struct GlyphRaster {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  const unsigned char* gray = nullptr;
};

std::optional<GlyphRaster> rasterise_glyph(const PositionedGlyph& g, float s, float px, float py,
                                           std::uint32_t canvas_width, std::uint32_t canvas_height) {
  thread_local OutlineBuilder b;
  b.points.clear(), b.tags.clear(), b.contours.clear();
  b.x_min = b.y_min = INFINITY, b.x_max = b.y_max = -INFINITY;
  b.measuring = true;
  hb_font_get_glyph_shape(g.face->shaper_font(), g.glyph, draw_funcs(), &b);
  if (!(b.x_min <= b.x_max)) return std::nullopt;  // no outline: a space
  const float ix = std::trunc(px), iy = std::trunc(py);
  const float fx = px - ix, fy = py - iy;
  const double left = ix + std::floor(fx + b.x_min * s), top = iy + std::floor(fy - b.y_max * s);
  const double right = ix + std::ceil(fx + b.x_max * s), bottom = iy + std::ceil(fy - b.y_min * s);
  // Only the part inside the canvas is rasterised: a glyph far outside (or a
  // huge one) costs nothing.
  const double cl = std::max(left, 0.0), ct = std::max(top, 0.0);
  const double cr = std::min(right, static_cast<double>(canvas_width));
  const double cb = std::min(bottom, static_cast<double>(canvas_height));
  if (!(cr > cl && cb > ct)) return std::nullopt;
  const auto w = static_cast<unsigned>(cr - cl), h = static_cast<unsigned>(cb - ct);
  b.measuring = false;
  b.scale = s, b.px = px, b.py = py;
  b.left = static_cast<float>(cl), b.top = static_cast<float>(ct), b.height = static_cast<float>(h);
  hb_font_get_glyph_shape(g.face->shaper_font(), g.glyph, draw_funcs(), &b);
  b.close();
  // FreeType's outline counts are 16-bit: a glyph past that is not drawn.
  if (b.points.empty() || b.points.size() > 32767 || b.contours.size() > 32767) return std::nullopt;
  FT_Outline outline{};
  outline.n_points = static_cast<short>(b.points.size());
  outline.n_contours = static_cast<short>(b.contours.size());
  outline.points = b.points.data();
  outline.tags = b.tags.data();
  outline.contours = b.contours.data();
  outline.flags = FT_OUTLINE_NONE;
  thread_local std::vector<unsigned char> gray;
  gray.assign(std::size_t{w} * h, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = h;
  bitmap.width = w;
  bitmap.pitch = static_cast<int>(w);
  bitmap.buffer = gray.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(raster_library(), &outline, &bitmap) != 0) return std::nullopt;
  return GlyphRaster{static_cast<std::uint32_t>(cl), static_cast<std::uint32_t>(ct), w, h, gray.data()};
}

// dst = min(dst + coverage, 1) over one raster row. Adding a zero leaves a
// value in 0..1 as it was, so no test is needed and the loop vectorises.
void add_coverage(float* __restrict dst, const unsigned char* __restrict src, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) dst[k] = std::min(dst[k] + static_cast<float>(src[k]) / 255.0f, 1.0f);
}

// The glyphs of `shaped` drawn at pen (pen_x, baseline_y), one after the
// other, on a canvas of width × height; `f` gets each raster.
template <typename F>
void for_each_raster(const FontSet& set, const ShapedText& shaped, float pen_x, float baseline_y,
                     std::uint32_t width, std::uint32_t height, F&& f) {
  for (const PositionedGlyph& g : shaped.glyphs)
    if (auto raster = rasterise_glyph(g, face_scale(set, *g.face), pen_x + g.x, baseline_y + g.y, width, height))
      f(*raster);
}

template <typename T>
void append_bytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void append_set(std::string& key, const FontSet& set) {
  append_bytes(key, set.size);
  append_bytes(key, set.faces.size());
  for (const FontFace* f : set.faces) append_bytes(key, f);
}

ShapedText shape_uncached(const FontSet& set, std::string_view text) {
  ShapedText out;
  if (set.faces.empty()) return out;
  hb_buffer_t* buffer = hb_buffer_create();
  for_each_run(set, text, [&](const Run& run) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(run.begin),
                       static_cast<int>(run.end - run.begin));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(run.face->shaper_font(), buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    const float s = face_scale(set, *run.face);
    for (unsigned i = 0; i < n; ++i) {
      out.glyphs.push_back({run.face, out.advance + static_cast<float>(pos[i].x_offset) * s,
                            -(static_cast<float>(pos[i].y_offset) * s),
                            static_cast<std::uint16_t>(info[i].codepoint)});
      out.advance += static_cast<float>(pos[i].x_advance) * s;
    }
  });
  hb_buffer_destroy(buffer);
  return out;
}

}  // namespace

std::optional<TextBitmap> new_text_bitmap(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 ||
      std::ceil(width) > max_text_bitmap_side || std::ceil(height) > max_text_bitmap_side) {
    spdlog::warn("text bitmap of {} x {} pixels not made: each side must be a number up to {}", width, height,
                 max_text_bitmap_side);
    return std::nullopt;
  }
  TextBitmap b;
  b.width = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(width)), 1);
  b.height = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(height)), 1);
  b.pixels.assign(std::size_t{b.width} * b.height * 4, 0);
  return b;
}

bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60);
}

std::size_t run_count(const FontSet& set, std::string_view text) {
  std::size_t n = 0;
  for_each_run(set, text, [&](const Run&) { ++n; });
  return n;
}

namespace detail {

std::shared_ptr<const ShapedText> shaped_text(const FontSet& set, std::string_view text) {
  // Per thread; a few thousand words.
  thread_local BoundedCache<ShapedText> cache(1u << 20);
  thread_local std::string key;
  key.clear();
  append_set(key, set);
  key.append(text);
  return cache.get(
      key, [&] { return shape_uncached(set, text); },
      [](const ShapedText& t) { return t.glyphs.size() * sizeof(PositionedGlyph); });
}

std::shared_ptr<const TextCoverage> text_coverage(const FontSet& set, std::string_view text, float pen_x,
                                                  float baseline_y, std::uint32_t width,
                                                  std::uint32_t height) {
  // Per thread; the words of a few captions at 4K.
  thread_local BoundedCache<TextCoverage> cache(4u << 20);
  thread_local std::string key;
  key.clear();
  append_set(key, set);
  append_bytes(key, pen_x);
  append_bytes(key, baseline_y);
  append_bytes(key, width);
  append_bytes(key, height);
  key.append(text);
  auto make = [&] {
    TextCoverage out;
    if (set.faces.empty()) return out;
    const auto shaped = shaped_text(set, text);
    // The rectangle first, then the rasters again into it: drawing a glyph
    // costs far less than keeping every raster of a long text.
    bool any = false;
    for_each_raster(set, *shaped, pen_x, baseline_y, width, height, [&](const GlyphRaster& r) {
      if (!any) {
        out.x0 = r.left, out.y0 = r.top, out.x1 = r.left + r.width, out.y1 = r.top + r.height;
        any = true;
        return;
      }
      out.x0 = std::min(out.x0, r.left), out.y0 = std::min(out.y0, r.top);
      out.x1 = std::max(out.x1, r.left + r.width), out.y1 = std::max(out.y1, r.top + r.height);
    });
    if (!any) return out;
    out.values.assign(std::size_t{out.width()} * (out.y1 - out.y0), 0.0f);
    for_each_raster(set, *shaped, pen_x, baseline_y, width, height, [&](const GlyphRaster& r) {
      for (std::uint32_t row = 0; row < r.height; ++row)
        add_coverage(out.values.data() + std::size_t{r.top + row - out.y0} * out.width() + (r.left - out.x0),
                     r.gray + std::size_t{row} * r.width, r.width);
    });
    return out;
  };
  return cache.get(key, make, [](const TextCoverage& c) { return c.values.size() * sizeof(float); });
}

}  // namespace detail

ShapedText shape_text(const FontSet& set, std::string_view text) {
  return *detail::shaped_text(set, text);
}

float word_gap(const FontSet& set, std::string_view previous, std::string_view next) {
  if (!previous.empty() && !next.empty() && is_cjk(last_char(previous)) && is_cjk(first_char(next)))
    return 0.0f;
  return space_advance(set);
}

WordWidths measure_words(std::span<const std::string> words, const FontSet& set) {
  WordWidths out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    out.widths.push_back(detail::shaped_text(set, words[i])->advance);
    out.total += out.widths.back();
    if (i > 0) out.total += word_gap(set, words[i - 1], words[i]);
  }
  return out;
}

void draw_text_coverage(const FontSet& set, std::string_view text, float pen_x, float baseline_y,
                        Coverage& canvas) {
  if (set.faces.empty()) return;
  const auto shaped = detail::shaped_text(set, text);
  for_each_raster(set, *shaped, pen_x, baseline_y, canvas.width, canvas.height, [&](const GlyphRaster& r) {
    canvas.touch(r.left, r.top, r.left + r.width, r.top + r.height);
    for (std::uint32_t row = 0; row < r.height; ++row)
      add_coverage(&canvas.values[std::size_t{r.top + row} * canvas.width + r.left], r.gray + std::size_t{row} * r.width,
                   r.width);
  });
}

namespace {

// A running window of radius r over w columns, split into the spans where a
// column enters the window, where one leaves it, both or neither, so the
// inner loops carry no tests: run(from, to, adds, takes).
template <class Run>
void window_runs(std::int64_t w, std::int64_t r, Run run) {
  using yes = std::true_type;
  using no = std::false_type;
  // Columns below `adds` take a value in; columns from `takes` on let one go.
  const std::int64_t adds = std::max<std::int64_t>(w - r - 1, 0), takes = std::min(r, w);
  if (adds <= takes) {
    run(0, adds, yes{}, no{});
    run(adds, takes, no{}, no{});
    run(takes, w, no{}, yes{});
  } else {
    run(0, takes, yes{}, no{});
    run(takes, adds, yes{}, yes{});
    run(adds, w, no{}, yes{});
  }
}

// The horizontal pass over G rows at once: each row runs its own sum with
// exactly the single-row arithmetic (start with the first r + 1 values,
// then per column: out = sum / (2r + 1), add the value entering on the
// right, take away the one leaving on the left); G independent sums keep
// the processor busy where one sum would wait on itself.
template <int G>
void horizontal_rows(const float* __restrict in, float* __restrict out, std::int64_t w, std::int64_t r,
                     float k) {
  float sum[G];
  for (int g = 0; g < G; ++g) sum[g] = 0;
  for (std::int64_t x = 0; x <= std::min(r, w - 1); ++x)
    for (int g = 0; g < G; ++g) sum[g] += in[g * w + x];
  auto run = [&](std::int64_t from, std::int64_t to, auto add, auto take) {
    for (std::int64_t x = from; x < to; ++x) {
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        out[g * w + x] = sum[g] * k;
        if constexpr (decltype(add)::value) sum[g] += in[g * w + x + r + 1];
        if constexpr (decltype(take)::value) sum[g] -= in[g * w + x - r];
      }
    }
  };
  window_runs(w, r, run);
}

// The same pass over S strips of four rows, each strip's sums in the lanes
// of one vector: a strip is turned into columns of four (one vector per
// column), the sums run along them, and the results are turned back into
// rows. Lane j does what horizontal_rows does for row j.
inline void transpose(detail::F4& a, detail::F4& b, detail::F4& c, detail::F4& d) {
  const detail::F4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const detail::F4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5), b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5), d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

template <int S>
void horizontal_strips(const float* __restrict in, float* __restrict out, std::int64_t w, std::int64_t r, float k) {
  using detail::F4;
  thread_local std::vector<F4> columns, results;
  columns.resize(static_cast<std::size_t>(S * w));
  results.resize(static_cast<std::size_t>(S * w));
  F4* __restrict cols = columns.data();
  F4* __restrict res = results.data();
  for (int s = 0; s < S; ++s) {
    const float* rows = in + 4 * s * w;
    F4* strip = cols + s * w;
    std::int64_t x = 0;
    for (; x + 4 <= w; x += 4) {
      F4 a = detail::load4(rows + x), b = detail::load4(rows + w + x), c = detail::load4(rows + 2 * w + x),
         d = detail::load4(rows + 3 * w + x);
      transpose(a, b, c, d);
      strip[x] = a, strip[x + 1] = b, strip[x + 2] = c, strip[x + 3] = d;
    }
    for (; x < w; ++x) strip[x] = F4{rows[x], rows[w + x], rows[2 * w + x], rows[3 * w + x]};
  }
  F4 sum[S];
  for (int s = 0; s < S; ++s) sum[s] = F4{};
  for (std::int64_t x = 0; x <= std::min(r, w - 1); ++x)
    for (int s = 0; s < S; ++s) sum[s] += cols[s * w + x];
  auto run = [&](std::int64_t from, std::int64_t to, auto add, auto take) {
    for (std::int64_t x = from; x < to; ++x)
      for (int s = 0; s < S; ++s) {
        res[s * w + x] = sum[s] * k;
        if constexpr (decltype(add)::value) sum[s] += cols[s * w + x + r + 1];
        if constexpr (decltype(take)::value) sum[s] -= cols[s * w + x - r];
      }
  };
  window_runs(w, r, run);
  for (int s = 0; s < S; ++s) {
    float* rows = out + 4 * s * w;
    const F4* strip = res + s * w;
    std::int64_t x = 0;
    for (; x + 4 <= w; x += 4) {
      F4 a = strip[x], b = strip[x + 1], c = strip[x + 2], d = strip[x + 3];
      transpose(a, b, c, d);
      std::memcpy(rows + x, &a, sizeof a), std::memcpy(rows + w + x, &b, sizeof b);
      std::memcpy(rows + 2 * w + x, &c, sizeof c), std::memcpy(rows + 3 * w + x, &d, sizeof d);
    }
    for (; x < w; ++x)
      for (int j = 0; j < 4; ++j) rows[j * w + x] = strip[x][j];
  }
}

}  // namespace

void box_blur(Coverage& c, std::uint32_t r) {
  if (c.width == 0 || c.height == 0) return;
  const float k = 1.0f / static_cast<float>(2 * r + 1);
  const auto w = static_cast<std::int64_t>(c.width), h = static_cast<std::int64_t>(c.height);
  const auto ri = static_cast<std::int64_t>(r);
  // Running sums: linear in the canvas whatever the radius. Outside the
  // canvas counts as empty. The horizontal pass runs ahead of the vertical
  // one in blocks of 16 rows, into a ring that holds the rows the vertical
  // sums still need (2r + 2) and one block more: the canvas's rows are read
  // before the vertical pass writes over them, and the temporary rows stay
  // few however tall the canvas.
  constexpr std::int64_t block = 16;
  std::int64_t ring_rows = (2 * ri + 2 + block - 1 + block - 1) / block * block;
  if (ring_rows >= h) ring_rows = h;  // rows at their own places
  thread_local std::vector<float> ring, sums;
  ring.resize(static_cast<std::size_t>(ring_rows * w));
  auto ring_row = [&](std::int64_t y) { return &ring[static_cast<std::size_t>(y % ring_rows * w)]; };
  std::int64_t done = 0;
  auto horizontal_until = [&](std::int64_t y) {
    while (done <= y) {
      const float* in = &c.values[static_cast<std::size_t>(done * w)];
      float* out = ring_row(done);
      if (h - done >= 16) {
        horizontal_strips<4>(in, out, w, ri, k), done += 16;
      } else if (h - done >= 8) {
        horizontal_strips<2>(in, out, w, ri, k), done += 8;
      } else if (h - done >= 4) {
        horizontal_strips<1>(in, out, w, ri, k), done += 4;
      } else {
        horizontal_rows<1>(in, out, w, ri, k), done += 1;
      }
    }
  };
  // The vertical pass runs one sum per column, a whole row of them at once.
  sums.assign(static_cast<std::size_t>(w), 0.0f);
  horizontal_until(std::min(ri, h - 1));
  for (std::int64_t y = 0; y <= std::min(ri, h - 1); ++y) {
    const float* t = ring_row(y);
    for (std::int64_t x = 0; x < w; ++x) sums[static_cast<std::size_t>(x)] += t[x];
  }
  for (std::int64_t y = 0; y < h; ++y) {
    const float* add = nullptr;
    if (y + ri + 1 < h) {
      horizontal_until(y + ri + 1);
      add = ring_row(y + ri + 1);
    }
    const float* sub = y - ri >= 0 ? ring_row(y - ri) : nullptr;
    detail::vertical_row(&c.values[static_cast<std::size_t>(y * w)], sums.data(), add, sub, w, k);
  }
}

bool is_right_to_left(std::span<const std::string> texts) {
  for (const std::string& text : texts) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const char32_t c = unicode::pop_front(rest);
      const bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (ascii_letter || (c >= 0xAA && unicode::is_alphabetic(c))) return is_rtl_letter(c);
    }
  }
  return false;
}

}  // namespace cw::render
