// Apart from the window runner: headless users show its errors too.
#include "cw/ui/window.hpp"

namespace cw::ui {

std::string WindowError::to_string() const {
  struct Display {
    std::string operator()(const NoWindowSystem& e) const {
      return "cannot open the window system (is an X server on DISPLAY?): " + e.detail;
    }
    std::string operator()(const WindowFailed& e) const { return "cannot create the window: " + e.detail; }
    std::string operator()(const SharedContextFailed& e) const {
      return "cannot create a shared GL context: " + e.detail;
    }
  };
  return std::visit(Display{}, value);
}

}  // namespace cw::ui
