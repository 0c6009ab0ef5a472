/*
 * Turns SVG text into PNG bytes, or into a media item of a project. A module opened at run time
 * does the drawing and hands back raw pixels, which are encoded here; for a media item the PNG
 * then passes through a short-lived file in a temporary folder. That folder, the font folder and
 * the module's entry are function-local statics: each is set up once, on first use, and a failure
 * is kept for the life of the process just as a success is.
 */
#include "assistant/host/svg.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "assistant/host/files.hpp"
#include "assistant/host/svg_draw/svg_draw.h"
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
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real folder name.
    std::string pattern = (base / "clipwright-svg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
  }();
  return folder;
}

// Writes all the bytes to a file it creates itself, or returns false. A name already taken, even
// by a symbolic link, makes the open fail, and a partly written file is left for the caller to
// remove.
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
  // Closed before the result is worked out, so the descriptor is released after a short write too;
  // an error from close also counts as failure.
  const bool closed = ::close(fd) == 0;
  return done == bytes.size() && closed;
}

// The held Inter SemiBold and Montserrat ExtraBold written into the private
// folder, for the SVG drawing's font configuration; empty when there is no
// folder.
const std::string& held_font_folder() {
  static const std::string dir = []() -> std::string {
    const auto& temp = private_temp_folder();
    if (!temp) return {};
    const fs::path fonts = *temp / "fonts";
    std::error_code ec;
    fs::create_directory(fonts, ec);
    // Goes up only for a font that has bytes: if just the second kind does, its file is
    // held-0.ttf.
    int n = 0;
    for (render::FontKind kind : {render::FontKind::SansSerif, render::FontKind::Heavy}) {
      const auto held = render::held_font_bytes(kind);
      // The first face covers Basic Latin and Latin-1.
      if (!held.empty())
        write_new_file(fonts / fmt::format("held-{}.ttf", n++),
                       std::span(held.front().bytes, held.front().size));
    }
    return fonts.string();
  }();
  return dir;
}

// The drawing module's entry, opened once; the loader's words when it does
// not open.
std::expected<CwSvgDraw, std::string> svg_draw_entry() {
  static const std::expected<CwSvgDraw, std::string> entry = []() -> std::expected<CwSvgDraw, std::string> {
    // RTLD_NOW makes an unresolved function show up here as an error instead of in the middle of a
    // drawing.
    void* module = ::dlopen(CW_SVG_DRAW_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
      const char* why = ::dlerror();
      return std::unexpected(std::string(why != nullptr ? why : CW_SVG_DRAW_MODULE));
    }
    auto* draw = reinterpret_cast<CwSvgDraw>(::dlsym(module, "cw_svg_draw"));
    if (draw == nullptr) return std::unexpected(std::string("no cw_svg_draw in ") + CW_SVG_DRAW_MODULE);
    return draw;
  }();
  return entry;
}

}  // namespace

std::expected<SvgPng, std::string> render_svg_png(std::string_view svg, double target) {
  if (svg.size() > kMaxSvgBytes)
    return std::unexpected(fmt::format("the SVG is too large ({} KB; at most 400 KB)", svg.size() / 1000));
  const auto draw = svg_draw_entry();
  if (!draw) return std::unexpected("could not draw the SVG: " + draw.error());
  CwSvgImage drawn;
  // The entry resets drawn before anything else, and only CW_SVG_DRAWN comes with pixels, so the
  // early returns below have nothing to free.
  switch ((*draw)(svg.data(), svg.size(), target, held_font_folder().c_str(), &drawn)) {
    case CW_SVG_DRAWN:
      break;
    case CW_SVG_NO_SIZE:
      return std::unexpected("the SVG has no size: give it a viewBox or a width and height");
    case CW_SVG_TOO_LARGE:
      return std::unexpected("the SVG is too large to draw");
    default:
      return std::unexpected("that is not SVG that can be drawn: " + std::string(drawn.message));
  }
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> rgba(drawn.rgba, &std::free);
  const std::uint32_t pw = drawn.width, ph = drawn.height;
  auto png = image::encode_png({pw, ph, std::span<const std::uint8_t>(rgba.get(), std::size_t{pw} * ph * 4)});
  if (!png) return std::unexpected("could not write the image: " + png.error().to_string());
  return SvgPng{std::move(*png), pw, ph};
}

// The same text gives the same name. Bytes are taken as unsigned, so those above 127 are not
// sign-extended into the hash; empty text leaves the start value and gives card-84222325.png.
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
  // At this target an 800 × 400 drawing is doubled to 1600 × 800, while one of 5000 × 2500 is
  // brought down to 4096 × 2048.
  auto drawn = render_svg_png(svg, 1600);
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  const auto& folder = private_temp_folder();
  if (!folder) return std::unexpected(std::string("could not write the image: no temporary folder"));
  const fs::path file = *folder / svg_card_name(svg);
  // A file left by an earlier drawing of the same text is replaced.
  ::unlink(file.c_str());
  if (!write_new_file(file, drawn->png)) {
    // The reason is read before the unlink, which may set errno itself.
    const std::string why = std::generic_category().message(errno);
    ::unlink(file.c_str());
    return std::unexpected("could not write the image: " + why);
  }
  auto item = media_item_for_file(project_folder, file);
  ::unlink(file.c_str());
  return item;
}

}  // namespace cw::studio
