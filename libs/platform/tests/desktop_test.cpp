// Monitors, windows and pixels of a real X server (Xvfb with openbox, from
// scripts/test-services). These tests change the desktop (monitors, Xft.dpi)
// and hold the desktop lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "cw/platform/displays.hpp"
#include "cw/platform/pixels.hpp"
#include "cw/platform/windows.hpp"
#include "cw/platform/x11.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace cw::platform {
namespace {

// Sets the root window's resources for one test and puts the old ones back.
class RootResources {
 public:
  // Needs a running server, since the connection is used unchecked; the tests call
  // CW_REQUIRE_X11() first. The old text is read before the new one is set, so that the destructor
  // can restore it.
  explicit RootResources(const std::string& text) : connection_(X11Connection::open()) {
    Display* d = connection_->get();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 262,144 bytes of the old text are kept.
    if (XGetWindowProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type,
                           &format, &count, &rest, &data) == Success &&
        data != nullptr)
      old_ = std::string(reinterpret_cast<char*>(data), count);
    if (data != nullptr) XFree(data);
    set(text);
  }
  ~RootResources() {
    if (old_) {
      set(*old_);
    } else {
      // There was no property before, so it is removed; an empty one would be a different state.
      XDeleteProperty(connection_->get(), DefaultRootWindow(connection_->get()), XA_RESOURCE_MANAGER);
      XSync(connection_->get(), False);
    }
  }

 private:
  void set(const std::string& text) {
    Display* d = connection_->get();
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // The code under test may read over another connection, so the server must have handled the
    // change before the test goes on.
    XSync(d, False);
  }
  std::optional<X11Connection> connection_;
  // Empty when the root window had no such property.
  std::optional<std::string> old_;
};

// Two user monitors side by side, the right one primary, held for one test.
class SplitMonitors {
 public:
  // Splits the 1920 pixel wide screen into two halves of 960. Like RootResources, it needs a
  // server to be there.
  SplitMonitors() : connection_(X11Connection::open()) {
    Display* d = connection_->get();
    Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
    // Copied out here because the resources are freed on the next line.
    RROutput output = resources->noutput > 0 ? resources->outputs[0] : None;
    XRRFreeScreenResources(resources);
    add("cw-left", 0, 0, false, None);
    // The right monitor takes over the screen's output, so Xvfb's own monitor goes away.
    add("cw-right", 960, 0, true, output);
    XSync(d, False);
  }
  ~SplitMonitors() {
    Display* d = connection_->get();
    // Monitors belong to the server and would outlive this connection, so they are deleted by
    // name.
    for (Atom name : names_) XRRDeleteMonitor(d, DefaultRootWindow(d), name);
    XSync(d, False);
  }

 private:
  void add(const char* name, int x, int y, bool primary, RROutput output) {
    Display* d = connection_->get();
    // The count reserves room for the outputs array, so it must be 1 whenever outputs[0] is
    // written below.
    XRRMonitorInfo* m = XRRAllocateMonitor(d, output != None ? 1 : 0);
    m->name = XInternAtom(d, name, False);
    m->primary = primary;
    m->automatic = False;
    m->x = x;
    m->y = y;
    m->width = 960;
    m->height = 1080;
    // The size in millimetres matches 96 dpi: 960 / 96 * 25.4 = 254, and 1080 / 96 * 25.4 =
    // 285.75, rounded to 286.
    m->mwidth = 254;
    m->mheight = 286;
    if (output != None) m->outputs[0] = output;
    XRRSetMonitor(d, DefaultRootWindow(d), m);
    XRRFreeMonitors(m);
    names_.push_back(XInternAtom(d, name, False));
  }
  std::optional<X11Connection> connection_;
  std::vector<Atom> names_;
};

TEST(Desktop, XvfbsOwnMonitorBecomesThePrimaryDisplay) {
  CW_REQUIRE_X11();
  RootResources resources("");  // no Xft.dpi
  auto monitors = list_monitors();
  ASSERT_EQ(monitors.size(), 1u);
  // The server marks no monitor as primary, yet the display list below must report its single
  // entry as primary.
  EXPECT_FALSE(monitors[0].is_primary);
  EXPECT_EQ(monitors[0].number, 1u);
  EXPECT_DOUBLE_EQ(monitors[0].refresh_rate, 60);
  auto displays = list_displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0], (DisplayInfo{"Display 1", 0, 0, 1920, 1080, 1.0, 60, 1, true}));
  // The point lies left of the screen and must still get a scale.
  EXPECT_DOUBLE_EQ(scale_factor_at(-10.4, 20.5), 1.0);
}

TEST(Desktop, UserMonitorsAtXftDpi144) {
  CW_REQUIRE_X11();
  // The first line shares the "Xft." prefix and must be skipped. A tab follows the colon, and 144
  // / 96 gives the scale of 1.5 expected below.
  RootResources resources("Xft.antialias:\t1\nXft.dpi:\t144\n");
  SplitMonitors split;
  // The server lists the primary monitor first, so it is number 1.
  auto monitors = list_monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].device_name, "cw-right");
  EXPECT_EQ(monitors[0].number, 1u);
  EXPECT_TRUE(monitors[0].is_primary);
  EXPECT_EQ(monitors[1].device_name, "cw-left");
  auto displays = list_displays();
  ASSERT_EQ(displays.size(), 2u);
  // Bounds are divided by the scale: the right monitor starts at 960 / 1.5 = 640 and measures 640
  // by 1080 / 1.5 = 720.
  EXPECT_EQ(displays[0], (DisplayInfo{"Display 1 (primary)", 640, 0, 640, 720, 1.5, 60, 1, true}));
  EXPECT_EQ(displays[1], (DisplayInfo{"Display 2", 0, 0, 640, 720, 1.5, 60, 2, false}));
  EXPECT_DOUBLE_EQ(scale_factor_at(0, 0), 1.5);
}

using testing::TestWindow;

// Narrows the list to the given processes, so other windows on the desktop cannot disturb the
// counts. The front to back order is kept.
std::vector<WindowInfo> windows_of(const std::set<std::uint32_t>& pids, bool skip_minimized) {
  std::vector<WindowInfo> out;
  for (auto& w : list_windows(skip_minimized))
    if (pids.contains(w.pid)) out.push_back(w);
  return out;
}

// The pointer leads into the given vector, so that vector must outlive it and stay unchanged. Null
// means that no window has the title.
const WindowInfo* find_title(const std::vector<WindowInfo>& windows, const std::string& title) {
  for (const auto& w : windows)
    if (w.title == title) return &w;
  return nullptr;
}

TEST(Desktop, WindowsFrontToBackWithoutToolOwnedHiddenOrOwnWindows) {
  CW_REQUIRE_X11();
  RootResources resources("");
  // A copy of the program under a name with capitals shows the name rules.
  testing::TempFolder folder;
  auto renamed = folder / "Note.Taker.bin";
  std::filesystem::copy_file(CW_TEST_WINDOW, renamed);
  // The copy must be executable, as it is started as a program below.
  std::filesystem::permissions(renamed, std::filesystem::perms::owner_all);

  // The order of creation sets the stacking order checked later. This window also comes first
  // because the "Owned" one needs its id.
  TestWindow back({"--title", "Back"});
  ASSERT_TRUE(back.ready()) << back.failure();
  const std::string utf8_title = "Zürich — 東京 ✓";
  TestWindow front({"--title", utf8_title, "--size", "400x300"});
  ASSERT_TRUE(front.ready()) << front.failure();
  // Keeps the windows open until the test ends; closed ones would be missing from the list for the
  // wrong reason.
  std::vector<std::unique_ptr<TestWindow>> left_out;
  // Each entry gives one reason to be left out: type, owner, state, desktop, empty title, or the
  // test's own process id.
  const std::vector<std::vector<std::string>> excluded = {
      {"--title", "Dialog", "--type", "dialog"},
      {"--title", "Utility", "--type", "utility"},
      {"--title", "Owned", "--owner", std::to_string(back.id())},
      {"--title", "Skip taskbar", "--state", "skip-taskbar"},
      {"--title", "Elsewhere", "--desktop", "2"},
      {"--title", ""},
      {"--title", "Mine", "--pid", std::to_string(::getpid())},
  };
  // The set also takes in the processes of the excluded windows and the test itself, so a window
  // listed by mistake raises the count below.
  std::set<std::uint32_t> pids = {static_cast<std::uint32_t>(back.pid()),
                                  static_cast<std::uint32_t>(front.pid()),
                                  static_cast<std::uint32_t>(::getpid())};
  for (const auto& args : excluded) {
    left_out.push_back(std::make_unique<TestWindow>(args));
    ASSERT_TRUE(left_out.back()->ready()) << left_out.back()->failure();
    pids.insert(static_cast<std::uint32_t>(left_out.back()->pid()));
  }
  TestWindow minimised({"--title", "Minimised", "--state", "minimized"});
  ASSERT_TRUE(minimised.ready()) << minimised.failure();
  pids.insert(static_cast<std::uint32_t>(minimised.pid()));
  testing::TestWindow named({"--title", "Named"}, renamed);
  ASSERT_TRUE(named.ready()) << named.failure();
  pids.insert(static_cast<std::uint32_t>(named.pid()));

  auto all = windows_of(pids, false);
  std::vector<std::string> titles;
  for (const auto& w : all) titles.push_back(w.title);
  // Front to back: the newest shown window is on top.
  auto at = [&](const std::string& title) {
    return std::find(titles.begin(), titles.end(), title) - titles.begin();
  };
  // The four are Back, the UTF-8 title, Minimised and Named.
  ASSERT_EQ(titles.size(), 4u) << ::testing::PrintToString(titles);
  EXPECT_LT(at("Named"), at(utf8_title));
  EXPECT_LT(at(utf8_title), at("Back"));
  // at() gives the list's size, 4, for a title it does not find, so this only checks that the
  // window is listed. Its place in the order is left open.
  EXPECT_LT(at("Minimised"), 4);

  const WindowInfo* f = find_title(all, utf8_title);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->id, static_cast<std::uint32_t>(front.id()));
  EXPECT_EQ(f->app_name, "cw_test_window");
  EXPECT_EQ(f->app_key, "cw_test_window");
  EXPECT_TRUE(f->is_on_screen);
  // The frame holds the client area and the window manager's decoration.
  const auto& client = front.client();
  EXPECT_LE(f->x, client.x);
  EXPECT_LE(f->y, client.y);
  EXPECT_GE(f->x + f->width, client.x + client.width);
  // Strictly greater, unlike the width: the decoration must add height, while the sides may have
  // no border.
  EXPECT_GT(f->height, client.height);
  auto frame = window_frame(front.id());
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, (Rect{f->x, f->y, f->width, f->height}));

  const WindowInfo* n = find_title(all, "Named");
  ASSERT_NE(n, nullptr);
  // The name loses its last extension but keeps the inner dot and the capitals; the key is the
  // same name in lower case.
  EXPECT_EQ(n->app_name, "Note.Taker");
  EXPECT_EQ(n->app_key, "note.taker");
  const WindowInfo* m = find_title(all, "Minimised");
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->is_on_screen);

  auto shown = windows_of(pids, true);
  // The four from before without the minimised one.
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(find_title(shown, "Minimised"), nullptr);

  // The program's own windows are found by its process id.
  std::vector<std::uint32_t> own;
  collect_process_windows(static_cast<std::uint32_t>(front.pid()), own);
  EXPECT_EQ(own, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(front.id())}));
}

TEST(Desktop, MoveWindowLandsTheFrame) {
  CW_REQUIRE_X11();
  RootResources resources("");
  TestWindow a({"--title", "Mover A", "--position", "40,40"});
  ASSERT_TRUE(a.ready()) << a.failure();
  auto frame = window_frame(a.id());
  ASSERT_TRUE(frame.has_value());

  // Watch the client and its frame for the window manager's answer.
  auto watch = X11Connection::open();
  Display* d = watch->get();
  Window client = a.id();
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The parent is the window manager's frame if it has put the client into one, and otherwise the
  // root.
  ASSERT_TRUE(XQueryTree(d, client, &root, &parent, &children, &count));
  if (children != nullptr) XFree(children);
  XSelectInput(d, client, StructureNotifyMask);
  if (parent != root) XSelectInput(d, parent, StructureNotifyMask);
  // The server must know of these event selections before the move. An event missed here could
  // leave XNextEvent waiting for ever.
  XSync(d, False);

  const Rect target{200, 150, 640, 360};
  // Must fail without moving anything, because the next call still uses the old frame to find the
  // window.
  EXPECT_FALSE(move_window(999999, *frame, target));  // no window of that process
  ASSERT_TRUE(move_window(static_cast<std::uint32_t>(a.pid()), *frame, target));
  // Each configure event is a moment to look again; no sleeps.
  while (window_frame(a.id()) != std::optional<Rect>(target)) {
    XEvent event;
    XNextEvent(d, &event);
  }
  EXPECT_EQ(window_frame(a.id()), std::optional<Rect>(target));
}

TEST(Desktop, CaptureScreenRectGivesTheFill) {
  CW_REQUIRE_X11();
  TestWindow w({"--title", "Orange", "--fill", "ff8000", "--position", "300,200", "--size", "200x120"});
  ASSERT_TRUE(w.ready()) << w.failure();
  const auto& c = w.client();
  // Stays 10 pixels inside the client area, so neither the decoration nor the desktop around it
  // gets into the image.
  auto image = capture_screen_rect(c.x + 10, c.y + 10, 30, 20);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 30u);
  EXPECT_EQ(image->height, 20u);
  ASSERT_EQ(image->pixels.size(), 30u * 20 * 4);
  // Four bytes per pixel in the order red, green, blue, alpha: ff8000 gives 255, 128, 0, and the
  // alpha is full.
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    ASSERT_EQ(image->pixels[i], 255) << i;
    ASSERT_EQ(image->pixels[i + 1], 128) << i;
    ASSERT_EQ(image->pixels[i + 2], 0) << i;
    ASSERT_EQ(image->pixels[i + 3], 255) << i;
  }
  // An empty rectangle and ones that leave the 1920 by 1080 screen give no image, not a clipped
  // one: 1900 + 100 = 2000 is past the right edge, and -5 is before the left one.
  EXPECT_FALSE(capture_screen_rect(c.x, c.y, 0, 20).has_value());
  EXPECT_FALSE(capture_screen_rect(1900, 1000, 100, 100).has_value());
  EXPECT_FALSE(capture_screen_rect(-5, 0, 10, 10).has_value());
}

TEST(Desktop, AnXErrorIsRecordedNotFatal) {
  CW_REQUIRE_X11();
  // The count covers the whole process and earlier tests may have raised it, so only the growth is
  // checked.
  auto before = x11_error_count();
  EXPECT_FALSE(window_frame(0x7fffff01).has_value());  // no such window
  EXPECT_GT(x11_error_count(), before);
  // The program is still here, and the next requests work.
  EXPECT_FALSE(list_monitors().empty());
}

}  // namespace
}  // namespace cw::platform
