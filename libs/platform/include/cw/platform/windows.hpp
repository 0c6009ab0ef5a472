// The top-level windows of the desktop, from the window manager's EWMH
// properties, and moving another program's window.
//
// Order: _NET_CLIENT_LIST_STACKING reversed (front to back). A candidate is a
// client that is viewable or minimised, not on another desktop (the
// counterpart of a cloaked window), not a tool or owned window (transient
// for another, skip-taskbar, or a window type other than normal), with a
// non-empty title and a frame at least 2 x 2 pixels. Its frame is the client
// area grown by _NET_FRAME_EXTENTS; its process is _NET_WM_PID and its
// application name the stem of /proc/<pid>/exe.
//
// Titles and process names are outside input: they are read with bounded
// lengths and decoded as UTF-8 with each invalid sequence replaced.
//
// Each call opens its own connection to DISPLAY; nothing is cached; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/platform/geometry.hpp"

namespace cw::platform {

// One capturable top-level window, in pixels.
struct WindowCandidate {
  std::string title;
  std::string app_name;      // executable's file name without extension; empty when unreadable
  std::uint64_t handle = 0;  // the client window's id
  double x = 0;              // visible frame (client + frame extents)
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;  // of the monitor holding the window
  std::uint32_t pid = 0;
  bool is_minimized = false;
  friend bool operator==(const WindowCandidate&, const WindowCandidate&) = default;
};

// One window of another program that a recording can capture, in points.
struct WindowInfo {
  std::string title;
  std::string app_name;
  std::string app_key;  // app_name in lower case (full Unicode lower-casing)
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t id = 0;  // the low 32 bits of the window id
  std::uint32_t pid = 0;
  bool is_on_screen = true;  // not minimised
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// Every candidate, front to back, the program's own windows included.
std::vector<WindowCandidate> list_window_candidates();
// The candidates of other processes, as points; with `skip_minimized`,
// minimised windows are left out.
std::vector<WindowInfo> list_windows(bool skip_minimized);
// The mapping of list_windows() over given candidates and the program's own pid.
std::vector<WindowInfo> windows_from_candidates(const std::vector<WindowCandidate>& candidates,
                                                bool skip_minimized, std::uint32_t own_pid);

// The visible frame of a window in pixels (client area and frame extents), or nothing.
std::optional<Rect> window_frame(std::uint64_t window);
// The file name without extension of a process's executable, or "".
std::string process_image_name(pid_t pid);
// The stem rule on a path: the last component up to its last "."; the
// whole component when it has no "." or only a leading one; ".." stays "..".
std::string image_stem(std::string_view path);
// Appends to `ids` the low 32 bits of every top-level client of the process.
void collect_process_windows(std::uint32_t pid, std::vector<std::uint32_t>& ids);

// Moves the window of process `pid` whose frame in points is nearest
// `current` so that its visible frame lands on `target` (points), through
// the window manager (_NET_MOVERESIZE_WINDOW). Gives whether a request was
// sent; the window manager applies it asynchronously.
bool move_window(std::uint32_t pid, const Rect& current, const Rect& target);

// A frame with the aspect ratio (width / height), keeping its height unless
// that does not fit the area, centred on the old frame and moved into the
// area. When rounding makes the new size exceed the area, the area's origin
// is taken on that axis.
Rect fit_rect_to_aspect(const Rect& frame, double ratio, const Rect& area);

}  // namespace cw::platform
