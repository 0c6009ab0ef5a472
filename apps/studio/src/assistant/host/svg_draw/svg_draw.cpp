// The SVG drawing module: librsvg draws into a cairo surface, its text laid
// out by Pango over a font configuration of its own.
#include "svg_draw.h"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "svg_size.hpp"

namespace {

// The fonts SVG text is drawn with: the system's, those of `font_dir` (the
// held ones), and the generic families. Only the SVG drawing uses this
// configuration; the first call's folder holds for the process.
FcConfig* svg_font_config(const char* font_dir) {
  static FcConfig* const config = [font_dir]() -> FcConfig* {
    FcConfig* c = FcConfigCreate();
    const std::string dir =
        font_dir != nullptr && *font_dir != 0 ? "<dir>" + std::string(font_dir) + "</dir>" : std::string();
    // Every Montserrat face (the held one's family is "Montserrat Thin")
    // also answers to "Montserrat", at any weight. The generic families
    // first: the system's own rules come after and add theirs behind these.
    const std::string xml = R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>)" + dir + R"(
  <match target="scan">
    <test name="family" compare="contains"><string>Montserrat</string></test>
    <edit name="family" mode="append_last"><string>Montserrat</string></edit>
  </match>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Inter</family></prefer></alias>
  <alias binding="strong"><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias binding="strong"><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias binding="strong"><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>)";
    FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
    FcConfigBuildFonts(c);
    return c;
  }();
  return config;
}

// Each thread's font map over that configuration (a font map is not shared
// between threads).
PangoFontMap* svg_font_map(const char* font_dir) {
  thread_local struct Map {
    PangoFontMap* map = nullptr;
    explicit Map(const char* dir) {
      map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
      if (map != nullptr) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), svg_font_config(dir));
    }
    ~Map() {
      if (map != nullptr) g_object_unref(map);
    }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
  } map(font_dir);
  return map.map;
}

// The thread's default font map is this one while it lives: the SVG
// renderer draws its text with the default.
class FontMapScope {
 public:
  explicit FontMapScope(PangoFontMap* map) {
    old_ = pango_cairo_font_map_get_default();
    if (old_ != nullptr) g_object_ref(old_);
    if (map != nullptr) pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
  }
  ~FontMapScope() {
    pango_cairo_font_map_set_default(old_ != nullptr ? PANGO_CAIRO_FONT_MAP(old_) : nullptr);
    if (old_ != nullptr) g_object_unref(old_);
  }
  FontMapScope(const FontMapScope&) = delete;
  FontMapScope& operator=(const FontMapScope&) = delete;

 private:
  PangoFontMap* old_ = nullptr;
};

template <typename T>
struct GUnref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

int not_svg(GError* error, CwSvgImage* out) {
  const char* text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  std::snprintf(out->message, sizeof out->message, "%s", text);
  if (error != nullptr) g_error_free(error);
  return CW_SVG_NOT_SVG;
}

// Straight colour of a premultiplied channel c at alpha a, by table.
const std::array<std::uint8_t, 256 * 256>& unpremultiplied() {
  static const auto table = [] {
    std::array<std::uint8_t, 256 * 256> t{};
    for (std::uint32_t a = 1; a < 256; ++a)
      for (std::uint32_t c = 0; c < 256; ++c)
        t[a * 256 + c] = static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
    return t;
  }();
  return table;
}

// Cairo's premultiplied native-endian ARGB as straight RGBA bytes.
std::uint8_t* straight_rgba(cairo_surface_t* surface, std::uint32_t w, std::uint32_t h) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto& table = unpremultiplied();
  auto* out = static_cast<std::uint8_t*>(std::malloc(std::size_t{w} * h * 4));
  if (out == nullptr) return nullptr;
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(stride) * y);
    std::uint8_t* o = out + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, o += 4) {
      const std::uint32_t px = row[x];
      const std::uint8_t* t = table.data() + (px >> 24) * 256;
      o[0] = t[(px >> 16) & 0xff];
      o[1] = t[(px >> 8) & 0xff];
      o[2] = t[px & 0xff];
      o[3] = static_cast<std::uint8_t>(px >> 24);
    }
  }
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int cw_svg_draw(const char* svg, size_t size, double target,
                                                                  const char* font_dir, CwSvgImage* out) {
  *out = CwSvgImage{};
  PangoFontMap* map = svg_font_map(font_dir);
  const FontMapScope scope(map);

  // No base file: the renderer then loads nothing the text refers to.
  std::unique_ptr<GInputStream, GUnref<GInputStream>> stream(
      g_memory_input_stream_new_from_data(svg, static_cast<gssize>(size), nullptr));
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GUnref<RsvgHandle>> handle(
      rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
  if (!handle) return not_svg(error, out);
  // Text that names no family is drawn in Inter.
  constexpr std::string_view css = "svg { font-family: Inter; }";
  if (!rsvg_handle_set_stylesheet(handle.get(), reinterpret_cast<const guint8*>(css.data()), css.size(),
                                  &error))
    return not_svg(error, out);

  double w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h)) {
    gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
    RsvgLength lw, lh;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (has_box) {
      w = box.width;
      h = box.height;
    }
  }
  // As the reader's single-precision size.
  w = static_cast<float>(w);
  h = static_cast<float>(h);
  if (!(w >= 1) || !(h >= 1)) return CW_SVG_NO_SIZE;

  const double scale = cw::studio::svg_scale(w, h, target);
  const auto [pw, ph] = cw::studio::svg_pixel_size(w, h, target);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return CW_SVG_TOO_LARGE;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  const RsvgRectangle viewport{0, 0, w, h};
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error) != FALSE;
  cairo_destroy(cr);
  if (!drawn) {
    cairo_surface_destroy(surface);
    return not_svg(error, out);
  }
  out->rgba = straight_rgba(surface, pw, ph);
  cairo_surface_destroy(surface);
  if (out->rgba == nullptr) return CW_SVG_TOO_LARGE;
  out->width = pw;
  out->height = ph;
  return CW_SVG_DRAWN;
}
