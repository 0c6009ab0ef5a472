#include "cw/platform/window_modes.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cw/platform/x11.hpp"

namespace cw::platform {

namespace {

// A rounded rectangle as a list of X rectangles: one per row of the corners'
// arcs plus the middle band, so the union is exact to the pixel.
void add_rounded(std::vector<XRectangle>& out, const RoundedRect& r) {
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  const int radius = std::clamp(r.diameter / 2, 0, std::min(w, h) / 2);
  auto push = [&](int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    out.push_back(XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width),
                             static_cast<unsigned short>(height)});
  };
  for (int i = 0; i < radius; ++i) {
    // Inset of row i from the corner's circle.
    const double dy = radius - i - 0.5;
    const double dx = std::sqrt(std::max(0.0, static_cast<double>(radius) * radius - dy * dy));
    const int inset = radius - static_cast<int>(dx + 0.5);
    push(r.left + inset, r.top + i, w - 2 * inset, 1);
    push(r.left + inset, r.bottom - 1 - i, w - 2 * inset, 1);
  }
  push(r.left, r.top + radius, w, h - 2 * radius);
}

}  // namespace

bool window_shape_supported() {
  auto conn = X11Connection::open();
  if (!conn) return false;
  int event_base = 0, error_base = 0;
  return XShapeQueryExtension(conn->get(), &event_base, &error_base) != 0;
}

bool set_window_region(std::uint64_t window, std::span<const RoundedRect> rects) {
  auto conn = X11Connection::open();
  if (!conn) return false;
  Display* d = conn->get();
  int event_base = 0, error_base = 0;
  if (XShapeQueryExtension(d, &event_base, &error_base) == 0) return false;
  X11ErrorTrap trap(d);
  const auto w = static_cast<Window>(window);
  if (rects.empty()) {
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, None, ShapeSet);
    XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> parts;
    for (const auto& r : rects) add_rounded(parts, r);
    for (int kind : {ShapeBounding, ShapeInput})
      XShapeCombineRectangles(d, w, kind, 0, 0, parts.data(), static_cast<int>(parts.size()), ShapeSet,
                              Unsorted);
  }
  return trap.sync() == 0;
}

bool start_window_move(void* display, std::uint64_t window, int x_root, int y_root) {
  auto* d = static_cast<Display*>(display);
  if (d == nullptr) return false;
  X11ErrorTrap trap(d);
  XUngrabPointer(d, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(window);
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = x_root;
  ev.xclient.data.l[1] = y_root;
  ev.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;  // source: a normal application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
  return trap.sync() == 0;
}

}  // namespace cw::platform
