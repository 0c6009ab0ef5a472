/*
 * Reads cursor images and the pointer position from the X server and the cursor theme. The free
 * functions open a connection for the one call, while the watcher keeps its own, on which it has
 * asked for cursor change events. A caller can poll `take_change` for a new serial and then fetch
 * the image with `current`. Both image sources go through the same conversion from premultiplied
 * ARGB to straight RGBA bytes.
 */
#include "cw/platform/cursors.hpp"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "cw/platform/x11.hpp"

namespace cw::platform {

// Divides each colour by its alpha with rounding. With alpha 128 a stored 64 becomes (64 * 255 +
// 64) / 128 = 128.
std::vector<std::uint8_t> unpremultiply_argb(std::span<const std::uint32_t> argb) {
  std::vector<std::uint8_t> out(argb.size() * 4, 0);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const std::uint32_t p = argb[i];
    const std::uint32_t a = p >> 24;
    // Fully transparent pixels stay all zero, which also avoids dividing by zero.
    if (a == 0) continue;
    auto straight = [a](std::uint32_t c) {
      // A colour larger than its alpha, which proper premultiplied data does not have, would pass
      // 255 and wrap in the byte without the cap.
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    out[i * 4 + 0] = straight((p >> 16) & 0xff);
    out[i * 4 + 1] = straight((p >> 8) & 0xff);
    out[i * 4 + 2] = straight(p & 0xff);
    out[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

// Names are tried in the caller's order and the first one the theme library can load wins; nothing
// when none loads or there is no display.
std::optional<CursorPixels> load_theme_cursor(std::span<const std::string_view> names) {
  auto connection = X11Connection::open();
  if (!connection) return std::nullopt;
  const char* theme = XcursorGetTheme(connection->get());
  const int size = XcursorGetDefaultSize(connection->get());
  for (std::string_view name : names) {
    // Xcursor needs a terminated string, which a string_view does not promise.
    const std::string text(name);
    XcursorImage* image = XcursorLibraryLoadImage(text.c_str(), theme, size);
    if (image == nullptr) continue;
    CursorPixels pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.hot_x = image->xhot;
    pixels.hot_y = image->yhot;
    pixels.rgba = unpremultiply_argb(
        std::span<const std::uint32_t>(image->pixels, std::size_t{image->width} * image->height));
    // The pixels were copied into `rgba` above, so the image can go.
    XcursorImageDestroy(image);
    return pixels;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> pointer_position() {
  auto connection = X11Connection::open();
  if (!connection) return std::nullopt;
  Display* display = connection->get();
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int win_x = 0;
  int win_y = 0;
  unsigned mask = 0;
  // False when the pointer is on another screen than this root window. The position comes in
  // unscaled pixels of the root window.
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask)) {
    return std::nullopt;
  }
  return std::pair<double, double>{root_x, root_y};
}

struct CursorWatcher::Impl {
  X11Connection connection;
  // The server assigns extension event numbers at run time; XFixes events count from this base.
  int event_base = 0;
};

CursorWatcher::CursorWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CursorWatcher::CursorWatcher(CursorWatcher&&) noexcept = default;
CursorWatcher& CursorWatcher::operator=(CursorWatcher&&) noexcept = default;
// Defined here, like the moves, because destroying the unique_ptr needs the complete Impl.
CursorWatcher::~CursorWatcher() = default;

Result<CursorWatcher> CursorWatcher::open() {
  auto connection = X11Connection::open();
  if (!connection) return std::unexpected(Error::unavailable("no X display (DISPLAY)"));
  Display* display = connection->get();
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) {
    return std::unexpected(Error::unavailable("the X server has no XFIXES extension"));
  }
  int major = 0;
  int minor = 0;
  XFixesQueryVersion(display, &major, &minor);
  if (major < 2) return std::unexpected(Error::unavailable("the X server's XFIXES is older than 2.0"));
  XFixesSelectCursorInput(display, DefaultRootWindow(display), XFixesDisplayCursorNotifyMask);
  // Sends the buffered selection now, so changes are reported from here on rather than from some
  // later request.
  XFlush(display);
  auto impl = std::make_unique<Impl>(Impl{std::move(*connection), event_base});
  return CursorWatcher(std::move(impl));
}

// Needs a watcher that was not moved from. The serial belongs to the image returned with it, and
// can be compared with the one from `take_change`.
std::optional<std::pair<std::uint64_t, CursorPixels>> CursorWatcher::current() {
  Display* display = impl_->connection.get();
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return std::nullopt;
  // Xlib hands the 32-bit pixels out in longs.
  const std::size_t count = std::size_t{image->width} * image->height;
  std::vector<std::uint32_t> argb(count);
  for (std::size_t i = 0; i < count; ++i) argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
  CursorPixels pixels;
  pixels.width = image->width;
  pixels.height = image->height;
  pixels.hot_x = image->xhot;
  pixels.hot_y = image->yhot;
  pixels.rgba = unpremultiply_argb(argb);
  // Read before XFree, which releases the image that holds it.
  const std::uint64_t serial = image->cursor_serial;
  XFree(image);
  return std::pair{serial, std::move(pixels)};
}

// Empties the event queue without waiting and keeps the last serial, so several changes between
// two calls count as one. Nothing means no change since the last call.
std::optional<std::uint64_t> CursorWatcher::take_change() {
  Display* display = impl_->connection.get();
  std::optional<std::uint64_t> serial;
  // XPending reads what the socket already holds; it sends nothing.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == impl_->event_base + XFixesCursorNotify) {
      serial = reinterpret_cast<XFixesCursorNotifyEvent*>(&event)->cursor_serial;
    }
  }
  return serial;
}

}  // namespace cw::platform
