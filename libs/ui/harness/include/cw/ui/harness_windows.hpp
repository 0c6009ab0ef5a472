// The harness's extra OS windows: serves WindowFrame::show_window with one
// headless context per window id, each with its own input, and closes the
// windows a frame did not show.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cw/ui/harness.hpp"
#include "cw/ui/window.hpp"

namespace cw::ui::testing {

class HarnessWindows {
 public:
  struct Window {
    OsWindowOptions options;  // as last shown
    std::unique_ptr<Harness> harness;
    FrameRecord last;
    OsWindowFrame state;  // as the content left it in the last frame
    Vec2 position;        // where the window is (the first show's options, then moves)
    int frames = 0;
    bool shown = false;
  };

  // Gives `frame` a host for this frame's extra windows.
  void serve(WindowFrame& frame);
  // After the main frame: closes the windows it did not show.
  void end_frame();
  [[nodiscard]] Window* find(std::uint64_t id);
  [[nodiscard]] std::size_t open_count() const { return windows_.size(); }
  // Ids closed so far, in order.
  [[nodiscard]] const std::vector<std::uint64_t>& closed() const { return closed_; }

 private:
  std::map<std::uint64_t, Window> windows_;
  std::vector<std::uint64_t> closed_;
};

}  // namespace cw::ui::testing
