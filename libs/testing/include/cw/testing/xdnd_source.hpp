// A drag source speaking XDND version 5, for tests of drops on a window:
//
//   cw::testing::XdndSource drag("file:///tmp/a.mp4\r\n");
//   ASSERT_TRUE(drag.ready());
//   auto status = drag.move_over(window, x, y);  // Enter once, then Position
//   ... drag.drop() or drag.leave() ...
//
// It owns XdndSelection on its own connection and answers the target's
// conversions with `data` as `type`, sends to the target's XdndProxy when it
// has a valid one, and waits for each answer within a generous bound, so a
// target that never answers fails the test instead of hanging it. Needs
// Xlib (link X11).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cw::testing {

class XdndSource {
 public:
  struct Answer {
    bool accepted = false;
    Atom action = None;
  };

  explicit XdndSource(std::string data, std::string type = "text/uri-list")
      : data_(std::move(data)), display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    type_ = XInternAtom(display_, type.c_str(), False);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("XdndSelection"), window_, CurrentTime);
    XSync(display_, False);
  }
  ~XdndSource() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  [[nodiscard]] bool ready() const { return display_ != nullptr; }
  // How many times the target asked for the data.
  [[nodiscard]] int conversions() const { return conversions_; }

  // The drag moved to (x, y) on the screen over `target`: XdndEnter the
  // first time, then XdndPosition; the target's XdndStatus, none when it
  // is not XDND-aware or did not answer.
  std::optional<Answer> move_over(unsigned long target, int x, int y) {
    if (target_ != target) {
      target_ = target;
      to_ = recipient(target);
      if (to_ == None) return std::nullopt;
      send(atom("XdndEnter"), {static_cast<long>(window_), 5L << 24, static_cast<long>(type_), 0, 0});
    }
    status_.reset();
    send(atom("XdndPosition"), {static_cast<long>(window_), 0, (static_cast<long>(x) << 16) | (y & 0xffff),
                                CurrentTime, static_cast<long>(atom("XdndActionCopy"))});
    pump([&] { return status_.has_value(); });
    return status_;
  }
  void leave() {
    send(atom("XdndLeave"), {static_cast<long>(window_), 0, 0, 0, 0});
    XSync(display_, False);
    target_ = 0;
  }
  // Drops and waits for XdndFinished: whether the target took the drop.
  std::optional<bool> drop() {
    finished_.reset();
    send(atom("XdndDrop"), {static_cast<long>(window_), 0, CurrentTime, 0, 0});
    pump([&] { return finished_.has_value(); });
    target_ = 0;
    return finished_;
  }

 private:
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Where messages for `target` go: its XdndProxy when that names itself
  // as proxy too, else the target; None when neither is XDND-aware.
  Window recipient(unsigned long target) {
    const auto proxy = window_property(target, atom("XdndProxy"), XA_WINDOW);
    Window to = target;
    if (proxy && window_property(*proxy, atom("XdndProxy"), XA_WINDOW) == proxy) to = *proxy;
    const auto version = window_property(to, atom("XdndAware"), XA_ATOM);
    return version && *version >= 3 ? to : None;
  }
  std::optional<unsigned long> window_property(unsigned long w, Atom property, Atom type) {
    Atom got = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> out;
    if (XGetWindowProperty(display_, w, property, 0, 1, False, type, &got, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1 && format == 32)
      out = static_cast<unsigned long>(*reinterpret_cast<const long*>(data));
    if (data != nullptr) XFree(data);
    return out;
  }

  void send(Atom type, std::vector<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display_;
    e.xclient.window = target_;  // the target, also when a proxy receives it
    e.xclient.message_type = type;
    e.xclient.format = 32;
    for (std::size_t i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(display_, to_, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Serves the target until `done` (or the bound passes).
  void pump(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
      if (XPending(display_) == 0) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, 100);
        continue;
      }
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
        status_ = Answer{(e.xclient.data.l[1] & 1) != 0, static_cast<Atom>(e.xclient.data.l[4])};
      } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
        finished_ = (e.xclient.data.l[1] & 1) != 0;
      } else if (e.type == SelectionRequest) {
        answer(e.xselectionrequest);
      }
    }
  }
  void answer(const XSelectionRequestEvent& r) {
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.display = display_;
    n.xselection.requestor = r.requestor;
    n.xselection.selection = r.selection;
    n.xselection.target = r.target;
    n.xselection.time = r.time;
    n.xselection.property = None;
    if (r.target == type_ && r.property != None) {
      ++conversions_;
      XChangeProperty(display_, r.requestor, r.property, type_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
      n.xselection.property = r.property;
    }
    XSendEvent(display_, r.requestor, False, NoEventMask, &n);
    XFlush(display_);
  }

  std::string data_;
  Display* display_ = nullptr;
  Atom type_ = None;
  Window window_ = 0;
  unsigned long target_ = 0;
  Window to_ = None;
  std::optional<Answer> status_;
  std::optional<bool> finished_;
  int conversions_ = 0;
};

}  // namespace cw::testing
