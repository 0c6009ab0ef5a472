#include "assistant/host/svg.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "assistant/host/files.hpp"
#include "cw/image/image.hpp"
#include "cw/render/text/fonts.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// A folder of this process's own under the system's temporary folder.
const std::optional<fs::path>& private_temp_folder() {
  static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "clipwright-svg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
  }();
  return folder;
}

bool write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return done == bytes.size() && closed;
}

// The fonts SVG text is drawn with: the system's, the held Inter SemiBold
// and Montserrat ExtraBold written into the private folder, and the generic
// families. Only the SVG drawing uses this configuration.
FcConfig* svg_font_config() {
  static FcConfig* const config = []() -> FcConfig* {
    FcConfig* c = FcConfigCreate();
    std::string dir;
    if (const auto& temp = private_temp_folder()) {
      const fs::path fonts = *temp / "fonts";
      std::error_code ec;
      fs::create_directory(fonts, ec);
      int n = 0;
      for (render::FontKind kind : {render::FontKind::SansSerif, render::FontKind::Heavy}) {
        const auto held = render::held_font_bytes(kind);
        // The first face covers Basic Latin and Latin-1.
        if (!held.empty())
          write_new_file(fonts / fmt::format("held-{}.ttf", n++),
                         std::span(held.front().bytes, held.front().size));
      }
      dir = "<dir>" + fonts.string() + "</dir>";
    }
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
PangoFontMap* svg_font_map() {
  thread_local struct Map {
    PangoFontMap* map = nullptr;
    Map() {
      map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
      if (map != nullptr) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), svg_font_config());
    }
    ~Map() {
      if (map != nullptr) g_object_unref(map);
    }
  } map;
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

std::string take_message(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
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
std::vector<std::uint8_t> straight_rgba(cairo_surface_t* surface, std::uint32_t w, std::uint32_t h) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto& table = unpremultiplied();
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(stride) * y);
    std::uint8_t* o = out.data() + std::size_t{y} * w * 4;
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

std::pair<std::uint32_t, std::uint32_t> svg_pixel_size(double w, double h, double target) {
  const double m = std::max(w, h);
  const double scale = std::min(4096 / m, std::max(target / m, 1.0));
  auto side = [&](double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v * scale))); };
  return {side(w), side(h)};
}

std::expected<SvgPng, std::string> render_svg_png(std::string_view svg, double target) {
  if (svg.size() > kMaxSvgBytes)
    return std::unexpected(fmt::format("the SVG is too large ({} KB; at most 400 KB)", svg.size() / 1000));
  PangoFontMap* map = svg_font_map();
  const FontMapScope scope(map);

  // No base file: the renderer then loads nothing the text refers to.
  std::unique_ptr<GInputStream, GUnref<GInputStream>> stream(
      g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr));
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GUnref<RsvgHandle>> handle(
      rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
  if (!handle) return std::unexpected("that is not SVG that can be drawn: " + take_message(error));
  // Text that names no family is drawn in Inter.
  constexpr std::string_view css = "svg { font-family: Inter; }";
  if (!rsvg_handle_set_stylesheet(handle.get(), reinterpret_cast<const guint8*>(css.data()), css.size(),
                                  &error))
    return std::unexpected("that is not SVG that can be drawn: " + take_message(error));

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
  if (!(w >= 1) || !(h >= 1))
    return std::unexpected("the SVG has no size: give it a viewBox or a width and height");

  const double m = std::max(w, h);
  const double scale = std::min(4096 / m, std::max(target / m, 1.0));
  const auto [pw, ph] = svg_pixel_size(w, h, target);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected("the SVG is too large to draw");
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  const RsvgRectangle viewport{0, 0, w, h};
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error) != FALSE;
  cairo_destroy(cr);
  if (!drawn) {
    cairo_surface_destroy(surface);
    return std::unexpected("that is not SVG that can be drawn: " + take_message(error));
  }
  const std::vector<std::uint8_t> rgba = straight_rgba(surface, pw, ph);
  cairo_surface_destroy(surface);
  auto png = image::encode_png({pw, ph, rgba});
  if (!png) return std::unexpected("could not write the image: " + png.error().to_string());
  return SvgPng{std::move(*png), pw, ph};
}

std::string svg_card_name(std::string_view svg) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : svg) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("card-{:08x}.png", static_cast<std::uint32_t>(hash));
}

std::expected<project::MediaItem, std::string> svg_overlay_item(const fs::path& project_folder,
                                                                std::string_view svg) {
  auto drawn = render_svg_png(svg, 1600);
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  const auto& folder = private_temp_folder();
  if (!folder) return std::unexpected(std::string("could not write the image: no temporary folder"));
  const fs::path file = *folder / svg_card_name(svg);
  // A file left by an earlier drawing of the same text is replaced.
  ::unlink(file.c_str());
  if (!write_new_file(file, drawn->png)) {
    const std::string why = std::generic_category().message(errno);
    ::unlink(file.c_str());
    return std::unexpected("could not write the image: " + why);
  }
  auto item = media_item_for_file(project_folder, file);
  ::unlink(file.c_str());
  return item;
}

}  // namespace cw::studio
