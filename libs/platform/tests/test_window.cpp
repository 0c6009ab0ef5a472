// A window for the desktop tests, driven by its arguments:
//
//   cw_test_window [--title T] [--type normal|dialog|utility|toolbar|splash]
//                  [--owner WINDOW] [--state normal|minimized|skip-taskbar]
//                  [--desktop N] [--size WxH] [--position X,Y] [--fill RRGGBB]
//                  [--animate FPS] [--colors yes] [--pid PID] [--cursor NAME]
//
// Once the window manager manages it (it is in the client list and has its
// WM_STATE, unless it went to another desktop; a shown window is also mapped
// and drawn), it prints one line
//   ready <window id> <client x> <client y> <client width> <client height>
// (root coordinates) and keeps running until its standard input ends.
// --animate redraws a moving bar and a frame counter at FPS frames per
// second; with --colors yes each frame also fills the window with the next
// colour of a vivid cycle (red, green, blue, yellow, magenta, cyan), so every
// picture of a recording shows which frame it is. --pid claims another
// process's id in _NET_WM_PID.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Options {
  std::string title = "cw test window";
  std::string type = "normal";
  unsigned long owner = 0;
  std::string state = "normal";
  long desktop = -1;
  unsigned width = 320;
  unsigned height = 240;
  int x = 100;
  int y = 100;
  bool positioned = false;
  unsigned long fill = 0x3366cc;
  int animate_fps = 0;
  bool colors = false;
  long pid = -1;
  std::string cursor;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "cw_test_window: %s\n", why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc) usage("every option takes a value");
    const char* v = argv[++i];
    if (a == "--title") {
      o.title = v;
    } else if (a == "--type") {
      o.type = v;
    } else if (a == "--owner") {
      o.owner = std::strtoul(v, nullptr, 0);
    } else if (a == "--state") {
      o.state = v;
    } else if (a == "--desktop") {
      o.desktop = std::strtol(v, nullptr, 10);
    } else if (a == "--size") {
      if (std::sscanf(v, "%ux%u", &o.width, &o.height) != 2) usage("--size WxH");
    } else if (a == "--position") {
      if (std::sscanf(v, "%d,%d", &o.x, &o.y) != 2) usage("--position X,Y");
      o.positioned = true;
    } else if (a == "--fill") {
      o.fill = std::strtoul(v, nullptr, 16);
    } else if (a == "--animate") {
      o.animate_fps = std::atoi(v);
    } else if (a == "--colors") {
      o.colors = std::string_view(v) == "yes";
    } else if (a == "--pid") {
      o.pid = std::strtol(v, nullptr, 10);
    } else if (a == "--cursor") {
      o.cursor = v;
    } else {
      usage("unknown option");
    }
  }
  return o;
}

Atom atom(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

bool in_client_list(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), atom(d, "_NET_CLIENT_LIST_STACKING"), 0, 65536, False,
                         XA_WINDOW, &type, &format, &count, &rest, &data) == Success &&
      data != nullptr) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || items[i] == w;
  }
  if (data != nullptr) XFree(data);
  return found;
}

bool has_wm_state(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  Atom wm_state = atom(d, "WM_STATE");
  bool found = XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &type, &format, &count, &rest,
                                  &data) == Success &&
               type == wm_state && count >= 1;
  if (data != nullptr) XFree(data);
  return found;
}

unsigned long pixel_of(Display* d, unsigned long rgb) {
  XColor color{};
  color.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257);
  color.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257);
  color.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &color);
  return color.pixel;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) usage("cannot open the display (DISPLAY)");
  int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  unsigned long fill = pixel_of(d, o.fill);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = fill;
  attributes.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask;
  Window w = XCreateWindow(d, root, o.x, o.y, o.width, o.height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XSelectInput(d, root, PropertyChangeMask);

  Atom utf8 = atom(d, "UTF8_STRING");
  XChangeProperty(d, w, atom(d, "_NET_WM_NAME"), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(o.title.data()), static_cast<int>(o.title.size()));
  XChangeProperty(d, w, XA_WM_NAME, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(o.title.data()), static_cast<int>(o.title.size()));
  long pid = o.pid >= 0 ? o.pid : static_cast<long>(::getpid());
  XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  std::string type_name = "_NET_WM_WINDOW_TYPE_";
  for (char c : o.type) type_name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Atom type = atom(d, type_name.c_str());
  XChangeProperty(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  if (o.owner != 0) XSetTransientForHint(d, w, o.owner);
  if (o.state == "skip-taskbar") {
    Atom skip = atom(d, "_NET_WM_STATE_SKIP_TASKBAR");
    XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&skip), 1);
  }
  if (o.desktop >= 0)
    XChangeProperty(d, w, atom(d, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&o.desktop), 1);
  XWMHints hints{};
  hints.flags = StateHint | InputHint;
  hints.input = True;
  hints.initial_state = o.state == "minimized" ? IconicState : NormalState;
  XSetWMHints(d, w, &hints);
  XSizeHints size{};
  size.flags = PSize | (o.positioned ? (PPosition | USPosition) : 0);
  size.x = o.x;
  size.y = o.y;
  size.width = static_cast<int>(o.width);
  size.height = static_cast<int>(o.height);
  XSetWMNormalHints(d, w, &size);
  if (!o.cursor.empty()) {
    // Cursor font names ("xterm", "hand2", …) by their glyph.
    static const std::pair<const char*, unsigned> glyphs[] = {
        {"xterm", XC_xterm}, {"hand2", XC_hand2}, {"crosshair", XC_crosshair},
        {"watch", XC_watch}, {"fleur", XC_fleur}, {"left_ptr", XC_left_ptr}};
    for (auto [name, glyph] : glyphs)
      if (o.cursor == name) XDefineCursor(d, w, XCreateFontCursor(d, glyph));
  }
  XMapWindow(d, w);
  XFlush(d);

  GC gc = XCreateGC(d, w, 0, nullptr);
  unsigned long bar = pixel_of(d, 0xffffff ^ o.fill);
  bool shown = o.state != "minimized" && o.desktop < 0;
  bool mapped = false;
  bool ready = false;
  long frame = 0;
  static const unsigned long cycle[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff};
  unsigned long cycle_pixels[6];
  for (int i = 0; i < 6; ++i) cycle_pixels[i] = pixel_of(d, cycle[i]);
  auto draw = [&] {
    XSetForeground(d, gc, o.colors ? cycle_pixels[frame % 6] : fill);
    XFillRectangle(d, w, gc, 0, 0, o.width, o.height);
    if (o.animate_fps > 0 && !o.colors) {
      // A bar sweeping across and a counter of frames drawn.
      XSetForeground(d, gc, bar);
      int span = static_cast<int>(o.width) - 20;
      int position = span > 0 ? static_cast<int>((frame * 7) % span) : 0;
      XFillRectangle(d, w, gc, position, 0, 20, o.height);
      std::string counter = std::to_string(frame);
      XDrawString(d, w, gc, 10, 20, counter.data(), static_cast<int>(counter.size()));
    }
  };
  auto report_when_ready = [&] {
    // A window on another desktop is managed without a WM_STATE.
    bool managed = in_client_list(d, w) && (o.desktop >= 0 || has_wm_state(d, w));
    if (ready || !managed || (shown && !mapped)) return;
    draw();
    XSync(d, False);
    Window child = 0;
    int cx = 0;
    int cy = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &cx, &cy, &child);
    std::printf("ready %lu %d %d %u %u\n", w, cx, cy, o.width, o.height);
    std::fflush(stdout);
    ready = true;
  };

  auto period = std::chrono::nanoseconds(o.animate_fps > 0 ? 1'000'000'000 / o.animate_fps : 0);
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == MapNotify && event.xmap.window == w) mapped = true;
      if (event.type == Expose && event.xexpose.count == 0 && mapped) draw();
    }
    report_when_ready();
    XFlush(d);
    // Replies read meanwhile may have brought events into Xlib's queue.
    if (XEventsQueued(d, QueuedAlready) > 0) continue;
    int timeout = -1;
    if (o.animate_fps > 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0) continue;
    if (fds[1].revents != 0) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;  // our runner is gone
    }
    if (o.animate_fps > 0 && std::chrono::steady_clock::now() >= next) {
      ++frame;
      if (mapped) draw();
      next += period;
    }
  }
  XCloseDisplay(d);
  return 0;
}
