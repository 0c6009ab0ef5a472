// The input hook on the X server of scripts/test-services, driven by XTest,
// and on a server of the test's own without the RECORD extension.
// clang-format off
#include <gtest/gtest.h>
#include "cw/core/process.hpp"
#include "cw/recording/capture/input_hook.hpp"
#include "cw/testing/services.hpp"
#include "private_xvfb.hpp"
// Xlib's macros (None, Status, …) after everything that uses those names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace cw::recording {
namespace {

using Kind = InputHookEvent::Kind;

struct Hooked {
  Receiver<InputHookEvent> events;
  Receiver<bool> verdict;
  InputHook hook;
};

Hooked start_hook(std::string display = {}) {
  auto [event_tx, event_rx] = make_channel<InputHookEvent>();
  auto [verdict_tx, verdict_rx] = make_channel<bool>(1);
  auto hook =
      InputHook::start([tx = std::move(event_tx)](const InputHookEvent& e) mutable { (void)tx.send(e); },
                       std::move(verdict_tx), std::move(display));
  return {std::move(event_rx), std::move(verdict_rx), std::move(hook)};
}

bool verdict_of(Receiver<bool>& verdict) {
  auto got = verdict.recv_for(std::chrono::seconds(5));
  auto* value = received(got);
  EXPECT_NE(value, nullptr) << "no verdict";
  return value != nullptr && *value;
}

// The next event that is not pointer motion (or nothing after 5 s).
std::optional<InputHookEvent> next_event(Receiver<InputHookEvent>& events) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto got = events.recv_until(deadline);
    auto* e = received(got);
    if (e == nullptr) return std::nullopt;
    if (e->kind != Kind::Motion) return *e;
  }
}

// Sends XTest input; puts the pointer back where it was when it goes, so
// the desktop tests after this one find it as they left it.
struct Injector {
  Display* display = XOpenDisplay(nullptr);
  int start_x = 0;
  int start_y = 0;
  Injector() {
    if (!display) return;
    Window root_return = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &start_x, &start_y, &wx, &wy,
                  &mask);
  }
  ~Injector() {
    if (!display) return;
    move(start_x, start_y);
    XCloseDisplay(display);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
    XSync(display, False);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(display, b, down, CurrentTime);
    XSync(display, False);
  }
  // An unmanaged window at (x, y), mapped on top.
  Window pad(int x, int y, unsigned w, unsigned h) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
  }
  void move(int x, int y) {
    XTestFakeMotionEvent(display, 0, x, y, CurrentTime);
    XSync(display, False);
  }
};

TEST(InputHook, XTestEventsArrive) {
  CW_REQUIRE_X11();
  auto hooked = start_hook();
  ASSERT_FALSE(verdict_of(hooked.verdict));
  Injector inject;
  ASSERT_NE(inject.display, nullptr);

  inject.key(XK_Shift_L, true);
  inject.key(XK_a, true);
  inject.key(XK_a, false);
  inject.key(XK_Shift_L, false);
  inject.key(XK_Shift_R, true);
  inject.key(XK_Shift_R, false);
  inject.key(XK_a, true);
  inject.key(XK_a, false);
  // Clicks land on a window of the test's own (a right click on the desktop
  // would open the window manager's menu, which grabs the pointer).
  const Window pad = inject.pad(100, 300, 100, 100);
  inject.move(120, 340);
  inject.button(1, true);
  inject.button(1, false);
  inject.button(3, true);
  inject.button(3, false);

  struct Expected {
    Kind kind;
    std::string key_name;
    std::string text;
    std::uint32_t button;
  };
  const std::vector<Expected> expected = {
      {Kind::KeyDown, "Shift_L", "", 0}, {Kind::KeyDown, "A", "A", 0},      {Kind::KeyUp, "A", "", 0},
      {Kind::KeyUp, "Shift_L", "", 0},   {Kind::KeyDown, "Shift_R", "", 0}, {Kind::KeyUp, "Shift_R", "", 0},
      {Kind::KeyDown, "a", "a", 0},      {Kind::KeyUp, "a", "", 0},         {Kind::ButtonDown, "", "", 1},
      {Kind::ButtonUp, "", "", 1},       {Kind::ButtonDown, "", "", 3},     {Kind::ButtonUp, "", "", 3},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto e = next_event(hooked.events);
    ASSERT_TRUE(e) << "event " << i << " did not arrive";
    EXPECT_EQ(e->kind, expected[i].kind) << i;
    EXPECT_EQ(e->key_name, expected[i].key_name) << i;
    EXPECT_EQ(e->text, expected[i].text) << i;
    EXPECT_EQ(e->button, expected[i].button) << i;
    if (e->kind == Kind::ButtonDown) {
      EXPECT_EQ(e->root_x, 120);
      EXPECT_EQ(e->root_y, 340);
    }
  }
  XDestroyWindow(inject.display, pad);
  XSync(inject.display, False);
  hooked.hook.stop();
}

TEST(InputHook, StopEndsItAndASecondStartGetsEachEventOnce) {
  CW_REQUIRE_X11();
  {
    auto first = start_hook();
    ASSERT_FALSE(verdict_of(first.verdict));
    first.hook.stop();  // joins the hook thread
    first.hook.stop();
  }
  auto second = start_hook();
  ASSERT_FALSE(verdict_of(second.verdict));
  Injector inject;
  inject.key(XK_b, true);
  inject.key(XK_b, false);
  inject.key(XK_c, true);
  inject.key(XK_c, false);
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    auto e = next_event(second.events);
    ASSERT_TRUE(e);
    names.push_back(e->key_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b", "b", "c", "c"}));
  second.hook.stop();
  // Nothing was left behind (a copy of an event would follow the last one).
  auto extra = second.events.try_recv();
  auto* e = received(extra);
  EXPECT_TRUE(e == nullptr || e->kind == Kind::Motion);
}

TEST(InputHook, AServerWithoutRecordFailsAtOnce) {
  // A server of this test's own, without RECORD.
  auto xvfb = testing_xvfb::start_private_xvfb({"-extension", "RECORD"});
  ASSERT_TRUE(xvfb.server);
  ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
  auto hooked = start_hook(xvfb.display);
  EXPECT_TRUE(verdict_of(hooked.verdict));
  hooked.hook.stop();
  xvfb.server->kill();
  (void)xvfb.server->wait();
}

}  // namespace
}  // namespace cw::recording
