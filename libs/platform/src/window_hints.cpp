#include "cw/platform/window_hints.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "cw/platform/x11.hpp"

namespace cw::platform {

bool set_extra_window_hints(void* display, std::uint64_t window, const ExtraWindowHints& hints) {
  auto* d = static_cast<Display*>(display);
  if (d == nullptr) return false;
  X11ErrorTrap trap(d);
  const auto w = static_cast<Window>(window);
  // flags: decorations given; decorations: none, or all.
  const long motif[5] = {2, 0, hints.decorated ? 1 : 0, 0, 0};
  const Atom motif_atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, motif_atom, motif_atom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  std::vector<Atom> state;
  if (hints.above) state.push_back(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
  if (hints.skip_taskbar) state.push_back(XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False));
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state.data()), static_cast<int>(state.size()));
  if (!hints.take_focus) {
    const long zero = 0;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&zero), 1);
  }
  XFlush(d);
  return trap.sync() == 0;
}

bool activate_window(std::uint64_t window) {
  auto conn = X11Connection::open();
  if (!conn) return false;
  Display* d = conn->get();
  X11ErrorTrap trap(d);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(window);
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: a pager, which window managers obey
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
  return trap.sync() == 0;
}

}  // namespace cw::platform
