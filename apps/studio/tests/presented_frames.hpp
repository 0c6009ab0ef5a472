// The pictures a window puts on the screen, counted from outside: the X
// server's damage reports on it, read on a connection of the test's own.
// Every buffer swap of the program's GL window puts its whole picture, so a
// report of the window's whole area is one frame drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cw::studio::testing {

class PresentedFrames {
 public:
  // `window`: the X window's id as xdotool gives it.
  explicit PresentedFrames(const std::string& window);
  ~PresentedFrames();
  PresentedFrames(const PresentedFrames&) = delete;
  PresentedFrames& operator=(const PresentedFrames&) = delete;

  // Whether the server reports the window's damage.
  [[nodiscard]] bool ok() const;
  // The frames reported since the start.
  std::uint64_t count();

 private:
  struct Connection;
  std::unique_ptr<Connection> c_;
};

}  // namespace cw::studio::testing
