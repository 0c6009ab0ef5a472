#include "press_times.hpp"

#include <deque>

// Last: Xlibint's macros (min, max) clash with the standard headers.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace cw::ui::press_times {
namespace {

struct Note {
  Window window = 0;
  unsigned button = 0;
  Time time = 0;
};

// Read on the display's reading thread only (see the header).
std::deque<Note>& notes() {
  static std::deque<Note> n;
  return n;
}

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent original = nullptr;

Bool convert(Display* display, XEvent* event, xEvent* wire) {
  const Bool kept = original(display, event, wire);
  if (kept && event->type == ButtonPress) {
    auto& n = notes();
    n.push_back({event->xbutton.window, event->xbutton.button, event->xbutton.time});
    if (n.size() > 64) n.pop_front();  // presses on windows nobody asks about
  }
  return kept;
}

}  // namespace

void watch(void* display) {
  if (display == nullptr || original != nullptr) return;
  // XESetWireToEvent takes the display's lock itself.
  original = XESetWireToEvent(static_cast<Display*>(display), ButtonPress, convert);
}

std::optional<std::uint32_t> take(unsigned long window, unsigned button) {
  auto& n = notes();
  for (auto it = n.begin(); it != n.end(); ++it)
    if (it->window == window && it->button == button) {
      const auto t = static_cast<std::uint32_t>(it->time);
      n.erase(n.begin(), it + 1);
      return t;
    }
  return std::nullopt;
}

}  // namespace cw::ui::press_times
