#include "theme_cursors.hpp"

#include <GLFW/glfw3.h>

#include <optional>
#include <span>
#include <string_view>

#include "cw/platform/cursors.hpp"

namespace cw::ui {
namespace {

// The slot of an icon this class makes, and the theme's names for it: the
// freedesktop name first, then the core cursor a plain theme (whiteglass)
// holds.
struct Made {
  std::size_t slot;
  std::array<std::string_view, 2> names;
};

std::optional<Made> made_for(CursorIcon icon) {
  switch (icon) {
    case CursorIcon::Grab:
      return Made{0, {"grab", "hand1"}};
    case CursorIcon::ResizeNwSe:
      return Made{1, {"nwse-resize", "bottom_right_corner"}};
    case CursorIcon::ResizeNeSw:
      return Made{2, {"nesw-resize", "bottom_left_corner"}};
    default:
      return std::nullopt;
  }
}

}  // namespace

ThemeCursors::~ThemeCursors() {
  for (GLFWcursor* c : made_)
    if (c != nullptr) glfwDestroyCursor(c);
}

GLFWcursor* ThemeCursors::cursor_for(CursorIcon icon) {
  const auto made = made_for(icon);
  if (!made) return nullptr;
  // A theme without the picture is asked once.
  if (!tried_[made->slot]) {
    tried_[made->slot] = true;
    if (auto pixels = platform::load_theme_cursor(std::span<const std::string_view>(made->names))) {
      GLFWimage image{static_cast<int>(pixels->width), static_cast<int>(pixels->height), pixels->rgba.data()};
      made_[made->slot] =
          glfwCreateCursor(&image, static_cast<int>(pixels->hot_x), static_cast<int>(pixels->hot_y));
    }
  }
  return made_[made->slot];
}

bool ThemeCursors::apply(GLFWwindow* window, CursorIcon icon) {
  GLFWcursor* cursor = cursor_for(icon);
  if (cursor == nullptr) {
    shown_ = nullptr;
    return false;
  }
  if (cursor != shown_) glfwSetCursor(window, cursor);
  shown_ = cursor;
  return true;
}

}  // namespace cw::ui
