// The hints of the program's extra windows on X11 (the camera bubble and
// the picking overlays) and bringing another window to the front.
//
// Threads: any thread; activate_window uses its own connection to DISPLAY.
#pragma once

#include <cstdint>

namespace cw::platform {

struct ExtraWindowHints {
  bool above = true;
  bool skip_taskbar = true;
  bool take_focus = false;  // false: mapped without the focus (_NET_WM_USER_TIME 0)
  bool decorated = false;   // the window manager's frame and title bar
};

// Sets, before the window is mapped: the decorations (_MOTIF_WM_HINTS), the
// _NET_WM_STATE of `hints` (_ABOVE, _SKIP_TASKBAR) and, without focus,
// _NET_WM_USER_TIME 0. `display` owns the window (an Xlib Display*).
bool set_extra_window_hints(void* display, std::uint64_t window, const ExtraWindowHints& hints);

// Asks the window manager to raise and focus `window` (_NET_ACTIVE_WINDOW,
// as a pager, which also restores a minimised window). False when DISPLAY
// cannot be reached or the request was refused.
bool activate_window(std::uint64_t window);

}  // namespace cw::platform
