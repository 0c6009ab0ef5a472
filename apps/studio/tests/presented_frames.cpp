/*
 * Counts the full-window pictures an X window shows by listening to the server's damage events on
 * a separate connection. The constructor subscribes, and each call to count drains the events that
 * have arrived and adds to a running total. If the display or the damage extension is not
 * available, the damage handle stays zero, ok returns false and count returns 0.
 */
#include "presented_frames.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace cw::studio::testing {

struct PresentedFrames::Connection {
  Display* display = nullptr;
  int event_base = 0;
  Damage damage = 0;
  std::uint64_t frames = 0;
};

PresentedFrames::PresentedFrames(const std::string& window) : c_(std::make_unique<Connection>()) {
  c_->display = XOpenDisplay(nullptr);
  if (c_->display == nullptr) return;
  int error_base = 0;
  if (!XDamageQueryExtension(c_->display, &c_->event_base, &error_base)) return;
  // Raw rectangles are reported for each drawing operation, with no need to clear the damage
  // between reports. The id is parsed as a decimal number.
  c_->damage =
      XDamageCreate(c_->display, static_cast<Drawable>(std::stoul(window)), XDamageReportRawRectangles);
  // The round trip makes the server handle the subscription before the constructor returns, so
  // drawing after that point is counted.
  XSync(c_->display, False);
}

PresentedFrames::~PresentedFrames() {
  // The damage goes with the connection (or went with the window).
  if (c_->display != nullptr) XCloseDisplay(c_->display);
}

bool PresentedFrames::ok() const {
  return c_->damage != 0;
}

std::uint64_t PresentedFrames::count() {
  if (c_->damage == 0) return 0;
  // Waits until the server has handled all earlier requests, so the events it sent up to then are
  // in the local queue before the loop empties it.
  XSync(c_->display, False);
  while (XPending(c_->display) > 0) {
    XEvent event;
    XNextEvent(c_->display, &event);
    if (event.type != c_->event_base + XDamageNotify) continue;
    const auto* d = reinterpret_cast<const XDamageNotifyEvent*>(&event);
    // Damage to a part of the window, say 200x100 in an 800x600 one, is not a whole frame and is
    // left out.
    if (d->area.x == 0 && d->area.y == 0 && d->area.width == d->geometry.width &&
        d->area.height == d->geometry.height)
      ++c_->frames;
  }
  return c_->frames;
}

}  // namespace cw::studio::testing
