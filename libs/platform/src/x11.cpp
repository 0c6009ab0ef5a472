/*
 * Opens and closes X display connections and turns X protocol errors, which by default would end
 * the process, into a process-wide count and a per-thread code. An error reaches the handler when
 * a thread reads it from the connection, so X11ErrorTrap brackets a group of requests with XSync
 * calls and then looks at the code its own thread holds.
 */
#include "cw/platform/x11.hpp"

#include <X11/Xlib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace cw::platform {

namespace {

std::atomic<std::uint64_t> error_count{0};
// The first error code since the innermost trap of this thread began.
thread_local int trapped_error = 0;

int on_x_error(Display* display, XErrorEvent* event) {
  error_count.fetch_add(1, std::memory_order_relaxed);
  // Later errors leave the first code in place: if 3 and then 9 arrive, sync() returns 3.
  if (trapped_error == 0) trapped_error = event->error_code;
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  spdlog::debug("X error {} ({}) on request {}.{} for resource 0x{:x}", static_cast<int>(event->error_code),
                text, static_cast<int>(event->request_code), static_cast<int>(event->minor_code),
                event->resourceid);
  return 0;
}

}  // namespace

void install_x11_error_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // XInitThreads has to come before other Xlib calls, which is why open() runs this function
    // first.
    XInitThreads();
    XSetErrorHandler(on_x_error);
  });
}

std::uint64_t x11_error_count() {
  return error_count.load(std::memory_order_relaxed);
}

std::optional<X11Connection> X11Connection::open() {
  install_x11_error_handlers();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return std::nullopt;
  return X11Connection(display);
}

X11Connection& X11Connection::operator=(X11Connection&& other) noexcept {
  if (this != &other) {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = other.display_;
    other.display_ = nullptr;
  }
  return *this;
}

X11Connection::~X11Connection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

X11ErrorTrap::X11ErrorTrap(_XDisplay* display) : display_(display), saved_(trapped_error) {
  // Errors of requests sent before the trap belong to whoever sent them.
  XSync(display_, False);
  trapped_error = 0;
}

X11ErrorTrap::~X11ErrorTrap() {
  // Hands the enclosing trap its code back, so nested traps must end in the reverse order of their
  // start.
  trapped_error = saved_;
}

int X11ErrorTrap::sync() {
  XSync(display_, False);
  return trapped_error;
}

}  // namespace cw::platform
