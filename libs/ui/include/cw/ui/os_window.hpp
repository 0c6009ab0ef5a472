// Extra OS windows: a window shown by a fixed id for as long as frames of
// the main window ask for it, its content drawn within that frame on a
// context of its own (its own input, the shared textures).
//
// Threads: UI thread, inside the main window's frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cw/ui/layout.hpp"

namespace cw::ui {

struct OsWindowOptions {
  std::string title;
  Vec2 position;  // outer position, on the first show
  Vec2 size;      // inner size
  bool decorated = false;
  bool transparent = true;
  bool focus_on_show = false;  // overlays take the keyboard; the bubble does not
  bool above = true;
  // The window's shape: a rounded square of this side and radius, centred
  // (the window system then neither draws nor takes input outside it).
  std::optional<float> rounded_side;
  float rounded_radius = 0;
};

// What an extra window's content sees and asks for in its frame.
struct OsWindowFrame {
  bool close_requested = false;
  std::optional<Vec2> position;  // outer position as the window system reports it
  std::uint64_t native_window = 0;
  bool start_move = false;  // set by the content: the window system moves the window with the pointer
};

using OsWindowContent = FunctionRef<void(Ui&, OsWindowFrame&)>;
// Shows the window `id` this frame and draws it (the runner, or the harness).
using OsWindowHost =
    std::function<void(std::uint64_t id, const OsWindowOptions& options, OsWindowContent content)>;

// One frame of `ctx` drawn while another context's frame is under way; the
// toolkit's current context is put back afterwards.
FrameOutput run_nested_frame(Context& ctx, const FrameInput& input, FunctionRef<void(Ui&)> draw);

}  // namespace cw::ui
