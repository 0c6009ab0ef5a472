/*
 * Draws text that needs shaping as images from a renderer installed per context, and hands other
 * text to the ordinary label. shaped_label looks up the text, pixel width, size and colour in a
 * cache kept in the context's memory; a miss builds a request, runs the renderer and uploads its
 * bitmap as a texture. Drawing stamps the entry with the frame number, and a frame-end hook frees
 * entries whose stamp is older than the current one.
 */
#include "cw/ui/shaped_label.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "cw/core/unicode.hpp"

namespace cw::ui {
namespace {

// The first three ranges join into U+0590 to U+109F, Hebrew through Myanmar. The last takes in the
// Hebrew and Arabic presentation forms, and also the variation selectors, so a symbol followed by
// U+FE0F counts too.
bool shaping_range(char32_t c) {
  return (c >= 0x0590 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0xFB1D && c <= 0xFEFF);
}

bool rtl_range(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Fraction dropped, negative values give 0, values beyond the range the largest.
std::uint32_t saturate_u32(double v) {
  // Written as a negation so that NaN lands here as well; casting it to an integer would be
  // undefined.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Borrows the text, so a lookup on every frame allocates no string; an owning key is built only
// when an entry is stored.
struct KeyView {
  std::string_view text;
  std::uint32_t pixel_width;
  std::uint32_t font_size_tenths;
  std::uint32_t color;
};

// Finding by KeyView needs is_transparent on both this and KeyEq. Equal keys must hash alike in
// either form, so the owning key is hashed through a view; a field added to the key belongs in
// both structs.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(const KeyView& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    for (std::uint32_t v : {k.pixel_width, k.font_size_tenths, k.color}) h = h * 0x9e3779b97f4a7c15ull ^ v;
    return h;
  }
  std::size_t operator()(const ShapedLabelKey& k) const {
    return (*this)(KeyView{k.text, k.pixel_width, k.font_size_tenths, k.color});
  }
};

struct KeyEq {
  using is_transparent = void;
  static KeyView view(const ShapedLabelKey& k) {
    return {k.text, k.pixel_width, k.font_size_tenths, k.color};
  }
  static const KeyView& view(const KeyView& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const KeyView x = view(a);
    const KeyView y = view(b);
    return x.text == y.text && x.pixel_width == y.pixel_width && x.font_size_tenths == y.font_size_tenths &&
           x.color == y.color;
  }
};

struct Entry {
  TextureId texture = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Frame of the last draw; sweep drops the entry once this falls behind.
  std::uint64_t drawn_frame = 0;
};

// Per-context state: the renderer and the textures by key.
struct Cache {
  TitleTextRenderer renderer;
  std::unordered_map<ShapedLabelKey, Entry, KeyHash, KeyEq> entries;

  void sweep(Context& ctx) {
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second.drawn_frame < ctx.frame_number()) {
        if (ctx.textures() != nullptr) ctx.textures()->free(it->second.texture);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
};

constexpr std::string_view kCacheKey = "shaped-label-cache";

Cache& cache_of(Context& ctx) {
  if (auto* c = ctx.memory_get<std::shared_ptr<Cache>>(kCacheKey)) return **c;
  auto c = std::make_shared<Cache>();
  ctx.memory_put(kCacheKey, c);
  Context* ctx_ptr = &ctx;
  std::weak_ptr<Cache> weak = c;
  // Registered only when the cache is created, so there is one hook per cache. It holds a weak
  // pointer, so it neither keeps the cache alive nor touches one already gone.
  ctx.add_frame_end_hook([ctx_ptr, weak] {
    if (auto live = weak.lock()) live->sweep(*ctx_ptr);
  });
  return *c;
}

constexpr float kLabelSize = 14;
constexpr float kMinLabelWidth = 40;

}  // namespace

bool needs_shaping(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    // ASCII lies below every shaping range, so it is skipped without decoding.
    if (static_cast<unsigned char>(rest.front()) < 0x80) {
      rest.remove_prefix(1);
      continue;
    }
    if (shaping_range(unicode::pop_front(rest))) return true;
  }
  return false;
}

// The first letter decides; digits, spaces and punctuation before it are passed over. "12"
// followed by Hebrew gives true, "a" followed by Hebrew false, and text without letters false.
bool is_right_to_left(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    char32_t c = unicode::pop_front(rest);
    const bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (ascii_letter) return false;
    if (c >= 0xAA && unicode::is_alphabetic(c)) return rtl_range(c);
  }
  return false;
}

// Must compute the same numbers as the view in shaped_label, or the two would name different
// entries. A width of 30 at 2 pixels per point is raised to 40 and gives 80 pixels, with a size of
// 280 tenths.
ShapedLabelKey shaped_label_key(std::string_view text, float available_width, float pixels_per_point,
                                Color color) {
  const double label_w = std::max(static_cast<double>(available_width), static_cast<double>(kMinLabelWidth));
  return {std::string(text), saturate_u32(label_w * pixels_per_point),
          saturate_u32(static_cast<double>(kLabelSize) * pixels_per_point * 10), color.to_u32()};
}

TitleTextRequest shaped_label_request(std::string_view text, Color color, float label_width,
                                      float pixels_per_point) {
  TitleTextRequest req;
  std::uint32_t line = 0;
  std::string_view rest = text;
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    std::string word;
    std::string_view w = l;
    while (!w.empty()) {
      auto d = unicode::decode_first(w);
      if (unicode::is_white_space(d.scalar)) {
        if (!word.empty()) req.words.push_back({std::move(word), line});
        // A moved-from string has unspecified contents, so it is emptied before the next word.
        word.clear();
      } else {
        word.append(w.substr(0, d.length));
      }
      w.remove_prefix(d.length);
    }
    if (!word.empty()) req.words.push_back({std::move(word), line});
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
    ++line;
  }
  const Color s = unmultiplied(color);
  const std::array<float, 4> straight{s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
  req.colors = {straight, straight, straight};
  req.size = kLabelSize * pixels_per_point;
  req.max_width = label_width * pixels_per_point;
  req.padding = 1;
  req.shadow = false;
  req.align = is_right_to_left(text) ? TitleAlign::Right : TitleAlign::Left;
  req.font = TitleFont::SansSerif;
  return req;
}

// Entries already cached keep their textures while they go on being drawn; the new renderer serves
// later misses.
void set_title_text_renderer(Context& ctx, TitleTextRenderer renderer) {
  cache_of(ctx).renderer = std::move(renderer);
}

std::size_t shaped_label_textures(Context& ctx) {
  return cache_of(ctx).entries.size();
}

void shaped_label(Ui& ui, std::string_view text, Color color) {
  Context& ctx = ui.ctx();
  Cache& cache = cache_of(ctx);
  if (!needs_shaping(text) || !cache.renderer) {
    ui.label(text, kLabelSize, color);
    return;
  }
  const float ppp = ctx.pixels_per_point();
  const float label_w = std::max(ui.available_size().x, kMinLabelWidth);
  const KeyView view{text, saturate_u32(static_cast<double>(label_w) * ppp),
                     saturate_u32(static_cast<double>(kLabelSize) * ppp * 10), color.to_u32()};
  auto it = cache.entries.find(view);
  if (it == cache.entries.end()) {
    if (ctx.textures() == nullptr) return;
    std::optional<TextBitmap> bmp = cache.renderer(shaped_label_request(text, color, label_w, ppp));
    // Four bytes a pixel: 100 by 20 must come with 8000. Widening to size_t first keeps the
    // product out of 32-bit arithmetic where size_t is larger.
    if (!bmp || bmp->width == 0 || bmp->height == 0 ||
        bmp->rgba.size() != std::size_t{bmp->width} * bmp->height * 4)
      return;  // nothing stored: the next frame tries again
    Entry e;
    e.texture = ctx.textures()->create("shaped_text", static_cast<int>(bmp->width),
                                       static_cast<int>(bmp->height), bmp->rgba, {.linear = true});
    e.width = bmp->width;
    e.height = bmp->height;
    it = cache.entries
             .emplace(ShapedLabelKey{std::string(text), view.pixel_width, view.font_size_tenths, view.color},
                      e)
             .first;
  }
  Entry& e = it->second;
  // Needed on hits and misses alike; without it the sweep would free a texture still in use.
  e.drawn_frame = ctx.frame_number();
  // Bitmap pixels back to points: 300 pixels at 1.5 per point are drawn 200 wide.
  const Vec2 image{static_cast<float>(e.width) / ppp, static_cast<float>(e.height) / ppp};
  const bool rtl = is_right_to_left(text);
  ui.scope(
      Layout{rtl ? Direction::RightToLeft : Direction::LeftToRight, Align::Min},
      [&](Ui& row) {
        Response r = row.allocate_exact_size(image, Sense::Hover);
        row.painter().image(e.texture, r.rect);
        row.hover_text(r, text);
      },
      label_w);
}

}  // namespace cw::ui
