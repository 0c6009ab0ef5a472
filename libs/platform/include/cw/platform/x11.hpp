// Connections to the X display for the platform layer and its users.
//
// Opening a connection installs the program's own X error handlers (once per
// process, replacing Xlib's, which end the program): a protocol error (a
// window that vanished between two requests, a bad property) is recorded for
// the thread that made the request and counted, never fatal. Callers that
// need to know whether their requests failed use an `X11ErrorTrap`.
//
// A connection belongs to one thread at a time. Xlib is initialised for
// threads (XInitThreads) before the first connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace cw::platform {

class X11Connection {
 public:
  // A connection to DISPLAY, or nothing when it is unset or refuses.
  static std::optional<X11Connection> open();

  X11Connection(X11Connection&& other) noexcept : display_(other.display_) { other.display_ = nullptr; }
  X11Connection& operator=(X11Connection&& other) noexcept;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  [[nodiscard]] _XDisplay* get() const { return display_; }

 private:
  explicit X11Connection(_XDisplay* display) : display_(display) {}
  _XDisplay* display_ = nullptr;
};

// Installs the error handlers; idempotent, any thread.
void install_x11_error_handlers();
// How many X protocol errors the handler has seen in this process.
std::uint64_t x11_error_count();

// Collects the protocol errors of this thread's requests from its creation
// on. `sync()` waits for the server to answer everything sent so far and
// gives the first error's code (0 when none came).
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(_XDisplay* display);
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;
  ~X11ErrorTrap();
  int sync();

 private:
  _XDisplay* display_;
  int saved_;
};

}  // namespace cw::platform
