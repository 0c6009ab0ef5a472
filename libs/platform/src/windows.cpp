#include "cw/platform/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "cw/core/unicode.hpp"
#include "cw/platform/displays.hpp"
#include "cw/platform/x11.hpp"
#include "x11_resources.hpp"

namespace cw::platform {

namespace {

struct Atoms {
  Atom client_list_stacking, current_desktop, wm_desktop, wm_state, net_wm_state, hidden, skip_taskbar,
      window_type, type_normal, frame_extents, wm_pid, wm_name, utf8_string, icccm_wm_state, moveresize;
  explicit Atoms(Display* d)
      : client_list_stacking(x11::atom(d, "_NET_CLIENT_LIST_STACKING")),
        current_desktop(x11::atom(d, "_NET_CURRENT_DESKTOP")),
        wm_desktop(x11::atom(d, "_NET_WM_DESKTOP")),
        wm_state(x11::atom(d, "_NET_WM_STATE")),
        net_wm_state(wm_state),
        hidden(x11::atom(d, "_NET_WM_STATE_HIDDEN")),
        skip_taskbar(x11::atom(d, "_NET_WM_STATE_SKIP_TASKBAR")),
        window_type(x11::atom(d, "_NET_WM_WINDOW_TYPE")),
        type_normal(x11::atom(d, "_NET_WM_WINDOW_TYPE_NORMAL")),
        frame_extents(x11::atom(d, "_NET_FRAME_EXTENTS")),
        wm_pid(x11::atom(d, "_NET_WM_PID")),
        wm_name(x11::atom(d, "_NET_WM_NAME")),
        utf8_string(x11::atom(d, "UTF8_STRING")),
        icccm_wm_state(x11::atom(d, "WM_STATE")),
        moveresize(x11::atom(d, "_NET_MOVERESIZE_WINDOW")) {}
};

bool contains(const std::vector<unsigned long>& list, unsigned long item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Latin-1 bytes (the type STRING of ICCCM) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) unicode::append_utf8(out, c);
  return out;
}

std::string window_title(Display* d, const Atoms& atoms, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, atoms.wm_name, 0, x11::max_property_units, False, atoms.utf8_string, &type,
                         &format, &count, &remaining, &data) == Success &&
      data != nullptr && type == atoms.utf8_string && format == 8)
    title = unicode::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), count));
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  data = nullptr;
  if (XGetWindowProperty(d, w, XA_WM_NAME, 0, x11::max_property_units, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 8) {
    std::string_view bytes(reinterpret_cast<const char*>(data), count);
    title = type == XA_STRING ? latin1_to_utf8(bytes) : unicode::to_valid_utf8(bytes);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// The client area in root coordinates, grown by the window manager's frame.
std::optional<Rect> frame_of(Display* d, const Atoms& atoms, Window w) {
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, w, root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
  auto extents = x11::long_property(d, w, atoms.frame_extents, XA_CARDINAL, 4);
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  if (extents.size() == 4) {
    left = static_cast<double>(extents[0]);
    right = static_cast<double>(extents[1]);
    top = static_cast<double>(extents[2]);
    bottom = static_cast<double>(extents[3]);
  }
  return Rect{root_x - left, root_y - top, width + left + right, height + top + bottom};
}

std::optional<std::array<double, 4>> extents_of(Display* d, const Atoms& atoms, Window w) {
  auto extents = x11::long_property(d, w, atoms.frame_extents, XA_CARDINAL, 4);
  if (extents.size() != 4) return std::array<double, 4>{0, 0, 0, 0};
  return std::array<double, 4>{static_cast<double>(extents[0]), static_cast<double>(extents[1]),
                               static_cast<double>(extents[2]), static_cast<double>(extents[3])};
}

std::uint32_t pid_of(Display* d, const Atoms& atoms, Window w) {
  auto pid = x11::long_property(d, w, atoms.wm_pid, XA_CARDINAL, 1);
  return pid.empty() ? 0 : static_cast<std::uint32_t>(pid[0]);
}

bool is_iconic(Display* d, const Atoms& atoms, Window w) {
  auto state = x11::long_property(d, w, atoms.icccm_wm_state, atoms.icccm_wm_state, 2);
  return !state.empty() && state[0] == IconicState;
}

std::vector<WindowCandidate> candidates_on(Display* d) {
  std::vector<WindowCandidate> out;
  Atoms atoms(d);
  Window root = DefaultRootWindow(d);
  auto stacking = x11::long_property(d, root, atoms.client_list_stacking, XA_WINDOW);
  auto current = x11::long_property(d, root, atoms.current_desktop, XA_CARDINAL, 1);
  double scale = scale_from_dpi(x11::xft_dpi(d));
  // Bottom to top in the property; front to back here.
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    Window w = *it;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) continue;  // gone meanwhile
    auto states = x11::long_property(d, w, atoms.net_wm_state, XA_ATOM);
    bool minimized = contains(states, atoms.hidden) || is_iconic(d, atoms, w);
    // Visible: shown, or minimised (an unmapped window that is neither is withdrawn).
    if (attributes.map_state != IsViewable && !minimized) continue;
    // On another desktop: the counterpart of a cloaked window.
    auto desktop = x11::long_property(d, w, atoms.wm_desktop, XA_CARDINAL, 1);
    if (!desktop.empty() && !current.empty() && desktop[0] != 0xFFFFFFFFul && desktop[0] != current[0])
      continue;
    // Tool and owned windows.
    Window owner = 0;
    if (XGetTransientForHint(d, w, &owner) && owner != 0) continue;
    if (contains(states, atoms.skip_taskbar)) continue;
    auto types = x11::long_property(d, w, atoms.window_type, XA_ATOM);
    if (!types.empty() && types[0] != atoms.type_normal) continue;
    std::string title = window_title(d, atoms, w);
    if (title.empty()) continue;
    auto frame = frame_of(d, atoms, w);
    if (!frame || frame->width < 2 || frame->height < 2) continue;
    WindowCandidate c;
    c.title = std::move(title);
    c.pid = pid_of(d, atoms, w);
    c.app_name = c.pid != 0 ? process_image_name(static_cast<pid_t>(c.pid)) : std::string();
    c.handle = w;
    c.x = frame->x;
    c.y = frame->y;
    c.width = frame->width;
    c.height = frame->height;
    c.scale = scale;
    c.is_minimized = minimized;
    out.push_back(std::move(c));
  }
  return out;
}

double round_half_away(double v) {
  return std::round(v);
}

long saturate_long(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<long>(std::clamp(v, lo, hi));
}

// The minimum, ignoring a NaN operand.
double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

}  // namespace

std::string image_stem(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::string(name);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string process_image_name(pid_t pid) {
  if (pid <= 0) return {};
  char target[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  return image_stem(unicode::to_valid_utf8(std::string_view(target, static_cast<std::size_t>(n))));
}

std::vector<WindowCandidate> list_window_candidates() {
  auto connection = X11Connection::open();
  if (!connection) return {};
  return candidates_on(connection->get());
}

std::vector<WindowInfo> windows_from_candidates(const std::vector<WindowCandidate>& candidates,
                                                bool skip_minimized, std::uint32_t own_pid) {
  std::vector<WindowInfo> out;
  for (const auto& c : candidates) {
    if (c.pid == own_pid) continue;
    if (skip_minimized && c.is_minimized) continue;
    WindowInfo w;
    w.title = c.title;
    w.app_name = c.app_name;
    w.app_key = unicode::to_lower(c.app_name);
    w.x = c.x / c.scale;
    w.y = c.y / c.scale;
    w.width = c.width / c.scale;
    w.height = c.height / c.scale;
    w.id = static_cast<std::uint32_t>(c.handle);
    w.pid = c.pid;
    w.is_on_screen = !c.is_minimized;
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<WindowInfo> list_windows(bool skip_minimized) {
  return windows_from_candidates(list_window_candidates(), skip_minimized,
                                 static_cast<std::uint32_t>(::getpid()));
}

std::optional<Rect> window_frame(std::uint64_t window) {
  auto connection = X11Connection::open();
  if (!connection) return std::nullopt;
  Display* d = connection->get();
  X11ErrorTrap trap(d);
  Atoms atoms(d);
  auto frame = frame_of(d, atoms, static_cast<Window>(window));
  if (trap.sync() != 0) return std::nullopt;
  return frame;
}

void collect_process_windows(std::uint32_t pid, std::vector<std::uint32_t>& ids) {
  auto connection = X11Connection::open();
  if (!connection) return;
  Display* d = connection->get();
  X11ErrorTrap trap(d);
  Atoms atoms(d);
  auto add = [&](Window w) {
    auto id = static_cast<std::uint32_t>(w);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    Window top = children[i];
    if (pid_of(d, atoms, top) == pid) {
      add(top);
      continue;
    }
    // A managed window sits inside its frame, one level down.
    Window* inner = nullptr;
    unsigned inner_count = 0;
    if (XQueryTree(d, top, &root_return, &parent, &inner, &inner_count)) {
      for (unsigned j = 0; j < inner_count; ++j)
        if (pid_of(d, atoms, inner[j]) == pid) add(inner[j]);
      if (inner != nullptr) XFree(inner);
    }
  }
  if (children != nullptr) XFree(children);
}

bool move_window(std::uint32_t pid, const Rect& current, const Rect& target) {
  auto connection = X11Connection::open();
  if (!connection) return false;
  Display* d = connection->get();
  X11ErrorTrap trap(d);
  auto candidates = candidates_on(d);
  const WindowCandidate* chosen = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& c : candidates) {
    if (c.pid != pid) continue;
    double distance = std::fabs(c.x / c.scale - current.x) + std::fabs(c.y / c.scale - current.y) +
                      std::fabs(c.width / c.scale - current.width) +
                      std::fabs(c.height / c.scale - current.height);
    if (chosen == nullptr || distance < best) {
      chosen = &c;
      best = distance;
    }
  }
  if (chosen == nullptr) return false;
  Atoms atoms(d);
  auto extents = extents_of(d, atoms, static_cast<Window>(chosen->handle));
  if (!extents) return false;
  auto [left, right, top, bottom] = *extents;
  double s = chosen->scale;
  // North-west gravity: x and y place the frame's outer corner; the size is the client's.
  long x = saturate_long(round_half_away(target.x * s));
  long y = saturate_long(round_half_away(target.y * s));
  long width = saturate_long(round_half_away(target.width * s - left - right));
  long height = saturate_long(round_half_away(target.height * s - top - bottom));
  if (width < 1 || height < 1) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(chosen->handle);
  event.xclient.message_type = atoms.moveresize;
  event.xclient.format = 32;
  constexpr long north_west = NorthWestGravity;
  constexpr long all_fields = (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11);
  constexpr long from_pager = 2L << 12;
  event.xclient.data.l[0] = north_west | all_fields | from_pager;
  event.xclient.data.l[1] = x;
  event.xclient.data.l[2] = y;
  event.xclient.data.l[3] = width;
  event.xclient.data.l[4] = height;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  return trap.sync() == 0;
}

Rect fit_rect_to_aspect(const Rect& frame, double ratio, const Rect& area) {
  double k =
      min_ignoring_nan(min_ignoring_nan(area.width / (frame.height * ratio), area.height / frame.height), 1);
  double width = round_half_away(frame.height * ratio * k);
  double height = round_half_away(frame.height * k);
  auto place = [](double centre, double lo, double hi) {
    // The size exceeds the area (fractional area sizes): take its origin.
    if (hi < lo) return round_half_away(lo);
    return round_half_away(std::clamp(centre, lo, hi));
  };
  double x = place(frame.x + frame.width / 2 - width / 2, area.x, area.x + area.width - width);
  double y = place(frame.y + frame.height / 2 - height / 2, area.y, area.y + area.height - height);
  return Rect{x, y, width, height};
}

}  // namespace cw::platform
