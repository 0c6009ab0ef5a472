// Cursors GLFW 3.3 has no shape for (grab and the two diagonal resizes),
// made from the X cursor theme's pictures. The toolkit's backend sets the
// cursors GLFW has; while the frame wants one of these the runner sets it
// instead and keeps the backend from changing it.
#pragma once

#include <array>

#include "cw/ui/context.hpp"

struct GLFWcursor;
struct GLFWwindow;

namespace cw::ui {

class ThemeCursors {
 public:
  ThemeCursors() = default;
  ~ThemeCursors();
  ThemeCursors(const ThemeCursors&) = delete;
  ThemeCursors& operator=(const ThemeCursors&) = delete;

  // Shows `icon` on `window` when it is one of these and the theme has a
  // picture for it; whether it did (otherwise the backend's cursor stands).
  bool apply(GLFWwindow* window, CursorIcon icon);

 private:
  GLFWcursor* cursor_for(CursorIcon icon);

  static constexpr std::size_t kinds = 3;
  std::array<GLFWcursor*, kinds> made_{};
  std::array<bool, kinds> tried_{};
  GLFWcursor* shown_ = nullptr;
};

}  // namespace cw::ui
